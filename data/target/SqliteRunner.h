// Statements on SQLite through libsqlite3, on the connection that Qt's
// driver opened: each statement is prepared once and each row's values are
// bound straight to it. Qt SQL's positional binding formats a placeholder
// name for every value, which was a large part of a converted row's cost.
// The same transactions and savepoints apply, as it is the same connection.
#pragma once

#include <map>
#include <memory>
#include <string>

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
    // handle stays open while this runner lives.
    SqliteRunner(sqlite3* handle, const RunnerContext& context);

    std::unique_ptr<Cursor> query(const PreparedStatement& statement) override;
    void execute(const PreparedStatement& statement) override;
    void control(const std::string& sql) override;
    void cancel() noexcept override;

    sqlite3* handle() const { return handle_; }

private:
    sqlite3_stmt* prepared(const PreparedStatement& statement);
    SqliteStatement prepare(const std::string& utf8, std::string_view gbkStatement) const;
    void bind(sqlite3_stmt* st, const PreparedStatement& statement) const;
    void step(sqlite3_stmt* st, std::string_view gbkStatement, TargetRows* rows) const;
    [[noreturn]] void fail(std::string_view gbkStatement) const;

    static constexpr size_t kPreparedLimit = 16;

    sqlite3* handle_;
    const RunnerContext& context_;
    std::map<std::string, SqliteStatement> prepared_;  // by positional text
    std::map<std::string, SqliteStatement> control_;   // by text, kept for the connection's life
};

}  // namespace k2
