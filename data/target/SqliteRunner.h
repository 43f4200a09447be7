// Statements on SQLite through libsqlite3, on the connection that Qt's
// driver opened: each statement is prepared once and each row's values are
// bound straight to it. Qt SQL's positional binding formats a placeholder
// name for every value, which was a large part of a converted row's cost.
// The same transactions and savepoints apply, as it is the same connection.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/target/PreparedCache.h"
#include "data/target/TargetCursor.h"
#include "data/target/TargetRunner.h"

struct sqlite3;
struct sqlite3_stmt;

namespace k2 {

struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

class SqliteRunner : public TargetRunner {
public:
    // handle stays open while this runner lives. A statement waits for
    // another connection's lock up to busyTimeoutSeconds (0: without limit),
    // or until cancel().
    SqliteRunner(sqlite3* handle, std::shared_ptr<const RunnerContext> context,
                 int busyTimeoutSeconds);

    std::unique_ptr<Cursor> query(const PreparedStatement& statement) override;
    // Steps to the first row and reads the field from the statement itself:
    // no cursor, no copy of the row.
    bool lookUp(const PreparedStatement& statement, std::string_view gbkField,
                std::string& text) override;
    void execute(const PreparedStatement& statement) override;
    void control(const std::string& sql) override;
    void cancel() noexcept override;
    bool commitsByTime() const override { return true; }

    sqlite3* handle() const { return handle_; }

private:
    // A statement prepared for one PreparedStatement::id.
    struct Prepared {
        std::uint64_t id = 0;
        SqliteStatement statement;
        std::shared_ptr<const std::string> text;  // GBK, for messages
        QStringList columns;
        // The field that lookUp read last, and its column (-1: none such).
        std::string field;
        int fieldColumn = -1;
    };

    Prepared& prepared(const PreparedStatement& statement);
    SqliteStatement prepare(const std::string& utf8, std::string_view gbkStatement) const;
    void bind(sqlite3_stmt* st, const PreparedStatement& statement);
    void step(sqlite3_stmt* st, std::string_view gbkStatement, TargetRows* rows,
              bool firstRowOnly = false) const;
    [[noreturn]] void fail(std::string_view gbkStatement) const;
    // SQLite's busy handler: true to try the lock again.
    static int onBusy(void* runner, int attempts) noexcept;

    // How long each wait for a lock sleeps, in turn; the last repeats.
    static constexpr int kBusySleepsMs[] = {1, 2, 5, 10, 20, 50, 100};

    sqlite3* handle_;
    std::shared_ptr<const RunnerContext> context_;
    PreparedCache<Prepared> prepared_;
    std::map<std::string, SqliteStatement> control_;  // by text, kept for the connection's life
    // The UTF-8 form of the values that are not ASCII, one per parameter:
    // SQLite reads them in place while the statement steps.
    std::vector<std::string> converted_;
    // sqlite3_interrupt does not end the wait for a lock: the busy handler
    // looks at this flag between its sleeps.
    std::atomic<bool> cancelled_{false};
    std::chrono::milliseconds busyLimit_;  // zero: without limit
    std::chrono::steady_clock::time_point busySince_;
};

}  // namespace k2
