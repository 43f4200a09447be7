// Statements with parameters on PostgreSQL through libpq, on the connection
// that Qt's driver opened. Qt's PostgreSQL driver writes every bound value
// into the text of an EXECUTE statement, quoted by itself; here the values go
// apart from the statement, which is prepared once per text.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "data/target/TargetCursor.h"
#include "data/target/TargetRunner.h"

struct pg_conn;
struct pg_result;

namespace k2 {

struct PostgresResultClear {
    void operator()(pg_result* result) const noexcept;
};
using PostgresResult = std::unique_ptr<pg_result, PostgresResultClear>;

class PostgresRunner : public TargetRunner {
public:
    // conn stays open while this runner lives.
    PostgresRunner(pg_conn* conn, std::shared_ptr<const RunnerContext> context);

    std::unique_ptr<Cursor> query(const PreparedStatement& statement) override;
    void execute(const PreparedStatement& statement) override;
    void control(const std::string& sql) override;
    void cancel() noexcept override;

    pg_conn* connection() const { return conn_; }

private:
    PostgresResult run(const PreparedStatement& statement);
    const std::string& prepared(const PreparedStatement& statement);
    std::string message(const pg_result* result) const;
    [[noreturn]] void fail(const PreparedStatement& statement, const std::string& why) const;

    static constexpr size_t kPreparedLimit = 16;

    pg_conn* conn_;
    std::shared_ptr<const RunnerContext> context_;
    std::map<std::uint64_t, std::string> prepared_;  // server-side names, by statement id
    unsigned statements_ = 0;
};

}  // namespace k2
