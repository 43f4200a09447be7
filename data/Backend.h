// What a database engine behind a Connection provides. One implementation per
// kind of connection string: the workbook, the mapping store, the target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/BoundValue.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"

namespace k2 {

// An open result: a fixed number of rows, fields read by name.
// Row indexes are 0-based here; Dataset presents them 1-based.
// Every read of a name the result lacks, or of a value that cannot be
// converted, throws DataError with a message naming field, row and source.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual int rowCount() const = 0;
    virtual bool hasField(std::string_view gbkName) const = 0;
    virtual std::string text(int row, std::string_view gbkName) const = 0;  // GBK
    // text() into `out`, in its memory where the cursor keeps the text.
    virtual void textInto(int row, std::string_view gbkName, std::string& out) const {
        out = text(row, gbkName);
    }
    virtual std::int32_t integer(int row, std::string_view gbkName) const = 0;
    virtual double number(int row, std::string_view gbkName) const = 0;

    // Reads by number, for callers that read the same fields of every row:
    // the number of a field, or -1 where the cursor reads by name only.
    virtual int fieldNumber(std::string_view /*gbkName*/) const { return -1; }
    // textInto(), integer() and number() of a field that fieldNumber numbered.
    virtual void textOfField(int row, int field, std::string& out) const;
    virtual std::int32_t integerOfField(int row, int field) const;
    virtual double numberOfField(int row, int field) const;

    // The fields' names in their order, where the cursor has a fixed set of
    // them (a worksheet's header row); empty otherwise.
    virtual std::vector<std::string> fieldNames() const { return {}; }
    // Lets `gbkName` read the field `existingGbkName` from now on, also where
    // a field of that name exists. False where there is no such field.
    virtual bool matchField(std::string_view /*gbkName*/, std::string_view /*existingGbkName*/) {
        return false;
    }
    // Whether the cell holds a number rather than text (a worksheet's; a
    // database's values are never told apart).
    virtual bool isNumberCell(int /*row*/, int /*field*/) const { return false; }
};

// A statement ready for a backend: the text with each ":name" marker replaced
// by "?", and one value per marker in order of appearance. The Query that
// builds it keeps it, and sets the values in place for each execution.
struct PreparedStatement {
    // The same for as long as the text stays the same, and never used for
    // another text in this process: backends keep what they prepared by it.
    std::uint64_t id = 0;
    std::string text;                // GBK, as the system built it
    std::string positional;          // GBK, markers replaced by "?"
    std::vector<std::string> names;  // GBK, one per marker, as written
    std::vector<BoundValue> values;  // one per marker
    // Only the first row of the result is read: a backend may leave out the
    // others (SQLite then takes no step past it).
    bool firstRowOnly = false;
};

// The failure of a statement that the backend sent ahead without waiting for
// it (PostgreSQL's pipeline), found when a later statement or the commit
// waited. It belongs to the last unit of work that the caller ended (the
// last converted row), not to the one under way. The backend has undone that
// unit back to its savepoint.
class DeferredFailure : public DataError {
public:
    using DataError::DataError;
};

// A PreparedStatement::id that no statement of this process had before.
std::uint64_t newStatementId();

// A commit whose answer never came: the connection was lost, or given up,
// after the commit was sent. The database may have stored the transaction
// or undone it; only looking at its tables tells.
class CommitUnknown : public DataError {
public:
    using DataError::DataError;
    explicit CommitUnknown(const DataError& e) : DataError(e) {}
};

class Backend {
public:
    virtual ~Backend() = default;
    // What this backend is connected to, for messages ("workbook /x/y.xls").
    virtual std::string describe() const = 0;
    // Opens a table by name (the worksheet "Sheet1$").
    virtual std::unique_ptr<Cursor> openTable(const std::string& gbkName);
    // Runs a statement that returns rows.
    virtual std::unique_ptr<Cursor> openQuery(const PreparedStatement& statement);
    // Runs a statement that returns rows and reads one field of its first
    // row into `text` as Cursor::text would (GBK, null gives ""): false when
    // there is no row. An empty name reads no field. For the lookups of every
    // converted row, which need no cursor; by default through openQuery.
    virtual bool lookUp(const PreparedStatement& statement, std::string_view gbkField,
                        std::string& text);
    // lookUp over a cursor that a backend opened for the statement.
    static bool lookUpInCursor(const Cursor& cursor, std::string_view gbkField, std::string& text);
    // Runs a statement that returns no rows.
    virtual void execute(const PreparedStatement& statement);
    // Runs an insert of one row ("insert into t (...) values (...)") for
    // `rows` rows; `values` holds one value per marker for each row, one row
    // after another. Where multiRowParameters() is not 0 the rows go as one
    // statement, which the engine stores whole or refuses whole; by default
    // one execute() per row.
    virtual void executeRows(const PreparedStatement& statement,
                             const std::vector<BoundValue>& values, std::size_t rows);
    // The most values that one statement of executeRows may carry for the
    // rows to go as one statement; 0 where they go one at a time.
    virtual std::size_t multiRowParameters() const { return 0; }
    // Whether a group of rows should be committed after a short time rather
    // than after a number of rows: where a commit costs little and the rows
    // are not safe before it (a local file), but not where each row costs a
    // round trip to a server and a time bound would shrink the groups.
    virtual bool commitsByTime() const { return true; }
    // Waits for the statements that the backend sent ahead without waiting
    // (see DeferredFailure), which it throws for the first of them that
    // failed. Nothing to do where nothing was sent ahead.
    virtual void flush() {}
    virtual void beginTransaction();
    virtual void commit();
    virtual void rollback();
    // Savepoints inside a transaction. A backend without them says so, and
    // callers then commit each unit of work as a transaction of its own.
    virtual bool supportsSavepoints() const { return false; }
    // Whether `column LIKE :p ESCAPE '!'`, with p a prefix's pattern (its
    // wildcards and "!" escaped, trailing blanks left out, "%" after it),
    // holds for every row whose leading characters equal the prefix in the
    // column's collation, and lets the engine read only that range of an
    // index on the column where it would otherwise read the whole table.
    // False where it would not help or cannot be told.
    virtual bool likePrefixServes(const std::string& /*table*/, const std::string& /*column*/) {
        return false;
    }
    // The exclusive claim of a conversion or a clear on this database, held
    // until released or until the connection closes. False while another
    // session holds it. A backend that knows no such claim grants it.
    virtual bool tryClaim() { return true; }
    // Asks a statement that is waiting on this connection to stop; may be
    // called from another thread. Does nothing where the driver cannot.
    virtual void cancel() noexcept {}
    virtual void releaseClaim() {}
    virtual void savepoint(const std::string& name);
    virtual void releaseSavepoint(const std::string& name);
    virtual void rollbackToSavepoint(const std::string& name);
};

// The kinds of connection string. Each subsystem below this layer (the
// workbook, the mapping store, the target) registers the opener of its kind,
// as Qt SQL's drivers register themselves; this layer knows none of them.
enum class BackendKind { Workbook, MappingStore, Target };
// Opens at once and throws DataError on failure.
using BackendOpener = std::unique_ptr<Backend> (*)(const ConnectionString& cs);
void registerBackend(BackendKind kind, BackendOpener opener);

// Chooses the backend that a connection string names and opens it.
std::unique_ptr<Backend> openBackend(const std::string& connectionString);

}  // namespace k2
