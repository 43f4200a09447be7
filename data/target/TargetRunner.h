// What the target backend asks of one driver: run a statement with its
// values, run a statement of the backend's own, and stop a statement that is
// waiting. One runner per driver (Qt SQL, libsqlite3, libpq, libmariadb); the
// backend chooses them once, when it opens. The runner that owns the
// connection (Qt SQL's, or libmariadb's) also keeps the transactions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Backend.h"

namespace k2 {

// What a runner names in its messages, and what it must keep out of them.
struct RunnerContext {
    std::string target;                // UTF-8 description of the target, no password
    std::vector<std::string> secrets;  // texts that never reach a message
};

class TargetRunner {
public:
    virtual ~TargetRunner() = default;
    // Runs a statement that returns rows; the result is held in memory.
    virtual std::unique_ptr<Cursor> query(const PreparedStatement& statement) = 0;
    // Backend::lookUp: one field of the first row; by default through query().
    virtual bool lookUp(const PreparedStatement& statement, std::string_view gbkField,
                        std::string& text) {
        return Backend::lookUpInCursor(*query(statement), gbkField, text);
    }
    // Runs a statement that returns no rows.
    virtual void execute(const PreparedStatement& statement) = 0;
    // What the engine can do, as Qt SQL's drivers answer hasFeature(): the
    // most values that one statement may carry, for inserts of many rows in
    // one statement (0: the rows go one at a time)...
    virtual std::size_t multiRowParameters() const { return 0; }
    // ...and whether a commit is cheap and rows are safe only after it, so
    // that rows are committed after a short time (a local file), rather than
    // after a number of rows (a server, where each wait costs a round trip).
    virtual bool commitsByTime() const { return false; }
    // Runs a fixed statement of the backend's own (savepoints, transaction
    // control), UTF-8 without parameters; prepared once where the driver can.
    virtual void control(const std::string& sql) = 0;
    // Inside a transaction a runner may send statements that return no rows,
    // and savepoints, without waiting for them; a later statement or flush()
    // then waits for them too, and their failure is a DeferredFailure.
    virtual void deferWrites(bool /*on*/) {}
    // Waits for everything sent ahead; throws DeferredFailure for the first
    // of them that failed.
    virtual void flush() {}
    // Asks the statement under way on this connection to stop. Safe to call
    // from another thread; does nothing when no statement runs.
    virtual void cancel() noexcept {}
};

// The runner that opened the connection: it takes the statements without
// parameters too, and the transactions, which throw DataError saying what
// could not be done.
class ConnectionRunner : public TargetRunner {
public:
    virtual void beginTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Backend::likePrefixServes, from what the engine says of the column.
    virtual bool likePrefixServes(const std::string& /*table*/, const std::string& /*column*/) {
        return false;
    }
    // What the engine can do with the connection, as Qt SQL's drivers
    // answer hasFeature(); by default it can do none of it.
    // The standard savepoint statements (SAVEPOINT, RELEASE SAVEPOINT,
    // ROLLBACK TO SAVEPOINT).
    virtual bool supportsSavepoints() const { return false; }
    // Backend::tryClaim and releaseClaim: a lock of the session; granted
    // where the engine knows none or needs none.
    virtual bool tryClaim() { return true; }
    virtual void releaseClaim() {}
    // The server ends a statement, or its wait for a lock, after `seconds`
    // (more than 0); where the driver's own options do not already.
    virtual void limitStatements(int /*seconds*/) {}

protected:
    // Runs a statement of the runner's own that returns one row with the
    // integer column "claimed": whether it is 1.
    bool claimed(const std::string& utf8Sql);
};

inline bool ConnectionRunner::claimed(const std::string& utf8Sql) {
    PreparedStatement statement;
    statement.text = statement.positional = utf8Sql;  // ASCII: the same in GBK
    return query(statement)->integer(0, "claimed") == 1;
}

}  // namespace k2
