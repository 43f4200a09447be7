// Statements with parameters on PostgreSQL through libpq, on the connection
// that Qt's driver opened. Qt's PostgreSQL driver writes every bound value
// into the text of an EXECUTE statement, quoted by itself; here the values go
// apart from the statement, which is prepared once per text.
//
// Inside a transaction, statements without rows and savepoints go ahead in
// libpq's pipeline mode without a wait: the next statement that returns rows
// takes them along, with one sync, so that a converted row costs two round
// trips (the duplicate check with the previous row's writes, the numbering
// lookup with the row's savepoint) rather than six.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    void deferWrites(bool on) override;
    void flush() override;
    void cancel() noexcept override;

    pg_conn* connection() const { return conn_; }

private:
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
    };

    // The statement's values as text, and pointers to them for libpq.
    struct Values {
        std::vector<std::string> texts;
        std::vector<const char*> pointers;
    };
    Values values(const PreparedStatement& statement) const;
    PostgresResult run(const PreparedStatement& statement);
    const std::string& prepared(const PreparedStatement& statement);
    void send(const PreparedStatement& statement);
    void sendControl(const std::string& sql);
    void enterPipeline();
    // Syncs the pipeline and reads the results of what was sent ahead, then
    // that of the statement sent last if `last` is given.
    std::optional<Failure> sync(PostgresResult* last);
    std::optional<Failure> readSent();
    void recover();
    [[noreturn]] void failDeferred(const Failure& failure) const;
    std::string message(const pg_result* result) const;
    [[noreturn]] void fail(std::string_view gbkStatement, const std::string& why) const;

    static constexpr size_t kPreparedLimit = 16;

    pg_conn* conn_;
    std::shared_ptr<const RunnerContext> context_;
    std::map<std::uint64_t, std::string> prepared_;  // server-side names, by statement id
    std::map<std::uint64_t, std::shared_ptr<const std::string>> texts_;  // for messages
    unsigned statements_ = 0;
    bool defer_ = false;
    bool pipeline_ = false;
    std::vector<Sent> sent_;
    std::vector<std::string> savepoints_;  // open on the server, as its results said
};

}  // namespace k2
