// Datasets over a Connection: a table opened by name, and a query built from
// statement lines with ":name" parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Backend.h"
#include "data/BoundValue.h"

namespace k2 {

class Connection;

class Dataset {
public:
    explicit Dataset(Connection* connection = nullptr);
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;
    virtual ~Dataset();

    void setConnection(Connection* connection);
    Connection* connection() const { return connection_; }

    // Opening runs the statement (or reads the table) and stands on the first
    // row. Opening an open dataset changes nothing. A closed connection is
    // opened first with its current string.
    void open();
    void close();
    bool active() const { return cursor_ != nullptr; }

    void first();
    void next();
    bool eof() const;
    bool isEmpty() const;
    int recNo() const;  // 1-based; 0 when empty
    int recordCount() const;

    std::string fieldAsText(std::string_view gbkName) const;  // GBK; null gives ""
    // The same text without a copy: valid until the next read of a field or
    // a move to another row.
    const std::string& fieldText(std::string_view gbkName) const;

    // A field as a caller that reads it in every row keeps it: its name, and
    // its number in the open cursor where that reads by number (-1: by name,
    // which then says what is wrong). Numbered until the dataset closes.
    struct Field {
        std::string name;  // GBK
        int number = -1;
    };
    Field field(std::string gbkName) const;
    // fieldText and fieldAsFloat of such a field; the text stays valid until
    // the dataset moves to another row.
    const std::string& fieldText(const Field& field) const;
    std::int32_t fieldAsInteger(const Field& field) const;
    double fieldAsFloat(const Field& field) const;
    // Cursor::isNumberCell of the current row; false for a field read by name.
    bool fieldIsNumber(const Field& field) const;
    std::int32_t fieldAsInteger(std::string_view gbkName) const;
    double fieldAsFloat(std::string_view gbkName) const;
    bool hasField(std::string_view gbkName) const;
    // The open cursor's field names in order (Cursor::fieldNames).
    std::vector<std::string> fieldNames() const;
    // The text of a field in another row (1-based, as recNo), without moving
    // to it: for a caller that looks ahead. Into `out`.
    void fieldTextAt(int recNo, const Field& field, std::string& out) const;

protected:
    virtual std::unique_ptr<Cursor> openCursor(Backend& backend) = 0;
    virtual std::string describe() const = 0;  // for messages
    const Cursor& current(std::string_view gbkName) const;

private:
    Connection* connection_ = nullptr;
    void forgetRowTexts() const {
        rowTextCount_ = 0;
        ++rowStamp_;
    }

    std::unique_ptr<Cursor> cursor_;
    int rows_ = 0;  // the cursor's row count, fixed while it is open
    int row_ = 0;   // 0-based current row
    // The texts read from the current row, by name as asked for: a row's cell
    // that several rules use is read and converted once. The first
    // rowTextCount_ entries are the current row's; the others keep their
    // memory for the next rows.
    struct RowText {
        std::string name, text;
    };
    mutable std::vector<RowText> rowTexts_;
    mutable std::size_t rowTextCount_ = 0;
    // The same for the fields read by number: each one's text, and the row
    // (by rowStamp_, which every move and every opening counts up) it is of.
    mutable std::vector<std::string> fieldTexts_;
    mutable std::vector<std::uint64_t> fieldTextRows_;
    mutable std::uint64_t rowStamp_ = 1;
};

// A name that a worksheet's column answers to besides its own header: the
// mapping's name for a column that the worksheet names its own way (GBK).
struct ColumnMatch {
    std::string name;    // as the mapping names it
    std::string column;  // the worksheet's header
    bool operator==(const ColumnMatch&) const = default;
};

class Table : public Dataset {
public:
    using Dataset::Dataset;
    void setTableName(std::string gbkName);
    const std::string& tableName() const { return tableName_; }  // GBK
    // Applied each time the table opens; a match whose column the table
    // lacks is left out (the caller checks them against fieldNames()). Other
    // matches than before close the table, so that its next opening has them.
    void setColumnMatches(std::vector<ColumnMatch> matches);
    const std::vector<ColumnMatch>& columnMatches() const { return matches_; }

protected:
    std::unique_ptr<Cursor> openCursor(Backend& backend) override;
    std::string describe() const override;

private:
    std::string tableName_;
    std::vector<ColumnMatch> matches_;
};

class Query : public Dataset {
public:
    using Dataset::Dataset;

    // Changing the text closes an open result and forgets parameter values.
    void clearSql();
    void addSql(std::string_view gbkLine);

    // Sets every marker of that name (matched without regard to ASCII case).
    // A name the statement lacks is a failure.
    void setParam(std::string_view gbkName, BoundValue value);

    // For callers that set the same parameters for every row: the number of
    // the parameter of that name, found once (kNoParam when the statement has
    // none), for setParam until the text changes.
    static constexpr std::size_t kNoParam = static_cast<std::size_t>(-1);
    std::size_t paramSlot(std::string_view gbkName) const;
    void setParam(std::size_t slot, BoundValue value);
    // A text value, copied into the memory of the slot's last text.
    void setParamText(std::size_t slot, std::string_view gbkText);
    // The value last set for the slot's parameter; nullptr before any.
    const BoundValue* paramValue(std::size_t slot) const;

    // Runs a statement that returns no rows.
    void execSql();

    // The values of the statement's markers as last set, in order: one row
    // of an insert for execRows. Every parameter must be set.
    const std::vector<BoundValue>& markerValues() const;
    std::size_t markerCount() const;
    // Runs the statement with these values of its markers instead of those set.
    void execWith(const std::vector<BoundValue>& values);
    // Runs an insert of one row ("insert into t (...) values (...)") for `rows`
    // rows at once (Backend::executeRows): `values` holds markerCount() values
    // per row, one row after another.
    void execRows(const std::vector<BoundValue>& values, std::size_t rows);

    // Run the statement without opening the dataset (it is left closed), for
    // a lookup that needs no more: whether the result has a row, and the
    // text of one field of the first row (fieldAsText's; "" without a row).
    bool exists();
    bool lookUp(std::string_view gbkField, std::string& text);

    // For a lookup that reads only whether there is a row, or the first
    // one: the result may hold only the first row. Until the text changes.
    void setFirstRowOnly(bool on) { statement_.firstRowOnly = on; }

protected:
    std::unique_ptr<Cursor> openCursor(Backend& backend) override;
    std::string describe() const override;

private:
    // The statement with every value set; throws for a parameter without one.
    const PreparedStatement& prepare() const;
    void parseIfNeeded() const;
    std::size_t paramIndex(std::string_view gbkName) const;

    // One parameter name (as first written) and the markers that carry it.
    struct Param {
        std::string name;
        std::vector<std::size_t> markers;
        bool set = false;
    };

    std::string sql_;
    mutable bool parsed_ = false;
    mutable PreparedStatement statement_;  // markers parsed once per text, values set in place
    mutable std::vector<Param> params_;
    mutable std::size_t nextParam_ = 0;  // where the next name is looked for first
};

// Splits a statement into its positional form and the names of its markers.
// Quoted literals ('…', "…") are skipped and "::" is no marker. A name is
// made of ASCII letters, digits, "_" and bytes of 0x80 and above (GBK).
void parseParameterMarkers(std::string_view sql, std::string& positional,
                           std::vector<std::string>& names);

}  // namespace k2
