// The PostgreSQL target through libpq: the connection and every statement.
// Statements with parameters are prepared once per text; their values go
// apart from the statement.
//
// Inside a transaction, statements without rows and savepoints go ahead in
// libpq's pipeline mode without a wait: the next statement that returns rows
// takes them along, with one sync: a batch of rows that the conversion sends
// (its savepoint and one insert of many rows per table) costs one round trip.
//
// Nothing waits for ever. The connection is nonblocking, and every wait for
// the server has a deadline: Connect Timeout for connecting, Command Timeout
// and a grace for each statement (the server's own statement_timeout answers
// first when the server is reachable). A proxy or a network that keeps the
// connection open but passes nothing defeats both the server's timeout and
// the keepalives; at the deadline the statement is cancelled, and when even
// then no answer comes the connection is given up.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/target/TargetCursor.h"
#include "data/target/TargetProviders.h"
#include "data/target/TargetRunner.h"

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace k2 {

struct PostgresResultClear {
    void operator()(pg_result* result) const noexcept;
};
using PostgresResult = std::unique_ptr<pg_result, PostgresResultClear>;

class PostgresRunner : public ConnectionRunner {
public:
    // Connects within the settings' connect timeout; throws DataError naming
    // the target when it cannot.
    PostgresRunner(const TargetSettings& settings, std::shared_ptr<const RunnerContext> context);
    ~PostgresRunner() override;
    PostgresRunner(const PostgresRunner&) = delete;
    PostgresRunner& operator=(const PostgresRunner&) = delete;

    std::unique_ptr<Cursor> query(const PreparedStatement& statement) override;
    void execute(const PreparedStatement& statement) override;
    // The protocol numbers a statement's parameters in 16 bits.
    std::size_t multiRowParameters() const override { return 65535; }
    void control(const std::string& sql) override;
    void deferWrites(bool on) override;
    void flush() override;
    void cancel() noexcept override;
    void beginTransaction() override;
    void commit() override;
    void rollback() override;
    bool supportsSavepoints() const override { return true; }
    // An advisory lock of the session on a fixed key, which the server keeps
    // per database.
    bool tryClaim() override;
    void releaseClaim() override;
    void limitStatements(int seconds) override;

private:
    using Clock = std::chrono::steady_clock;

    // A statement sent ahead, waiting for its result.
    struct Sent {
        std::shared_ptr<const std::string> text;  // GBK, for messages
        std::string savepoint;                    // the savepoint that it opens, if any
        std::string released;                     // the savepoint that it ends, if any
    };
    // The first statement sent ahead that failed, and why.
    struct Failure {
        std::shared_ptr<const std::string> text;
        std::string why;
        bool late = false;  // it came only after the deadline's cancel request
    };

    // The statement's values as text, and pointers to them for libpq.
    struct Values {
        std::vector<std::string> texts;
        std::vector<const char*> pointers;
    };

    void connect(const TargetSettings& settings);
    [[noreturn]] void failToOpen(const std::string& why) const;
    Values values(const PreparedStatement& statement) const;
    PostgresResult run(const PreparedStatement& statement);
    PostgresResult runText(const std::string& utf8Sql, std::string_view gbkStatement);
    const std::string& prepared(const PreparedStatement& statement);
    void enterPipeline();
    // Syncs the pipeline and reads the results of what was sent ahead, then
    // that of the statement sent last if `last` is given.
    std::optional<Failure> sync(PostgresResult* last, std::string_view gbkLast);
    std::optional<Failure> readSent(std::string_view gbkWaitedFor);
    void recover();
    void transactionStep(const char* sql, const char* what);

    // The waits, each against the deadline of what was sent last.
    void startClock(int seconds);
    short waitForSocket(short events) const;
    void sendOut(std::string_view gbkStatement);
    PostgresResult waitForEnd(std::string_view gbkStatement);
    pg_result* nextResult(std::string_view gbkStatement);
    void outlive(std::string_view gbkStatement);
    [[noreturn]] void giveUp(std::string_view gbkStatement);
    void requireConnection(std::string_view gbkStatement) const;

    [[noreturn]] void failDeferred(const Failure& failure) const;
    std::string message(const pg_result* result) const;
    [[noreturn]] void fail(std::string_view gbkStatement, const std::string& why) const;

    static constexpr size_t kPreparedLimit = 16;

    pg_conn* conn_ = nullptr;
    std::shared_ptr<pg_cancel> cancel_;  // shared with a cancel request still on its way
    std::shared_ptr<const RunnerContext> context_;
    int commandTimeout_;  // seconds; 0: no limit
    std::optional<Clock::time_point> deadline_;
    bool timedOut_ = false;  // the last answer came only after the deadline's cancel
    bool lost_ = false;      // given up at a deadline
    std::map<std::uint64_t, std::string> prepared_;  // server-side names, by statement id
    std::map<std::uint64_t, std::shared_ptr<const std::string>> texts_;  // for messages
    unsigned statements_ = 0;
    bool defer_ = false;
    bool pipeline_ = false;
    std::vector<Sent> sent_;
    std::vector<std::string> savepoints_;  // open on the server, as its results said
};

}  // namespace k2
