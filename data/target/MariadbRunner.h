// Statements on MySQL and MariaDB through libmariadb (MariaDB Connector/C),
// on a connection of its own. Each statement is prepared once and each row's
// values are bound straight to it, in the binary protocol: one round trip per
// execution, its rows read with the answer. Qt's MySQL driver reset every
// prepared statement with a round trip of its own before executing it.
//
// A RELEASE SAVEPOINT waits for whatever comes after it: MySQL's SAVEPOINT
// replaces a savepoint of the same name, and COMMIT and ROLLBACK end them
// all, so the release of a row's savepoint is sent only when something else
// needs it. The conversion sends its rows in batches (one insert of many
// rows per table), so that a batch costs four round trips (the lookup of its
// barcodes, SAVEPOINT, two inserts).
//
// The interrupt kills the statement under way with KILL QUERY on a second
// connection of the same login.
#pragma once

#include <QStringList>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/target/PreparedCache.h"
#include "data/target/TargetCursor.h"
#include "data/target/TargetProviders.h"
#include "data/target/TargetRunner.h"

struct st_mysql;
struct st_mysql_stmt;

namespace k2 {

struct MariadbClose {
    void operator()(st_mysql* connection) const noexcept;
};
using MariadbConnection = std::unique_ptr<st_mysql, MariadbClose>;

struct MariadbStatementClose {
    void operator()(st_mysql_stmt* statement) const noexcept;
};
using MariadbStatement = std::unique_ptr<st_mysql_stmt, MariadbStatementClose>;

struct MariadbBuffers;  // the driver's bind arrays and the cells they point into

class MariadbRunner : public ConnectionRunner {
public:
    // Connects; throws DataError naming the target on failure.
    MariadbRunner(const TargetSettings& settings, std::shared_ptr<const RunnerContext> context);
    ~MariadbRunner() override;
    MariadbRunner(const MariadbRunner&) = delete;
    MariadbRunner& operator=(const MariadbRunner&) = delete;

    std::unique_ptr<Cursor> query(const PreparedStatement& statement) override;
    void execute(const PreparedStatement& statement) override;
    // The protocol counts a statement's parameters in 16 bits.
    std::size_t multiRowParameters() const override { return 65535; }
    void control(const std::string& sql) override;
    void cancel() noexcept override;

    void beginTransaction() override;
    void commit() override;
    void rollback() override;
    bool likePrefixServes(const std::string& table, const std::string& column) override;
    bool supportsSavepoints() const override { return true; }
    // A named lock of the session, named after the database.
    bool tryClaim() override;
    void releaseClaim() override;
    // MySQL waits for a row lock under innodb_lock_wait_timeout and for a
    // table's under lock_wait_timeout; its read timeout is set when connecting.
    void limitStatements(int seconds) override;

    // Where the connection goes and as whom; the kill connection uses it too.
    struct Login {
        std::string host, user, password, database, socket;
        unsigned port = 0;
        unsigned connectTimeout = 0, readTimeout = 0, writeTimeout = 0;  // seconds, 0: none
    };

private:
    // A statement prepared for one PreparedStatement::id, or for a text of
    // the backend's own.
    struct Prepared {
        std::uint64_t id = 0;
        MariadbStatement statement;
        std::shared_ptr<const std::string> text;  // GBK, for messages
        QStringList columns;
        std::vector<int> kinds;  // how each column is read (a ColumnKind)
    };

    Prepared& prepared(const PreparedStatement& statement);
    Prepared makePrepared(const PreparedStatement& statement) const;
    // Null when the server cannot prepare that kind of statement.
    MariadbStatement prepare(const std::string& utf8, std::string_view gbkStatement) const;
    void describeColumns(Prepared& p) const;
    void bind(st_mysql_stmt* st, const PreparedStatement& statement);
    void run(Prepared& p, std::string_view gbkStatement);
    TargetRows fetch(Prepared& p, std::string_view gbkStatement);
    void runText(const std::string& utf8, std::string_view gbkStatement);
    void runControl(const std::string& sql);
    void sendPendingRelease();
    void transactionStep(const char* what, bool ok);
    [[noreturn]] void fail(std::string_view gbkStatement, const std::string& why) const;
    [[noreturn]] void failStatement(std::string_view gbkStatement, st_mysql_stmt* st) const;
    void forget(std::uint64_t id);

    std::shared_ptr<const RunnerContext> context_;
    Login login_;
    MariadbConnection connection_;
    unsigned long threadId_ = 0;        // the server's id of this session, for KILL QUERY
    std::atomic<bool> waiting_{false};  // a statement is under way
    PreparedCache<Prepared> prepared_;
    std::map<std::string, Prepared> byText_;  // the backend's own texts (UTF-8 or GBK), kept
    std::unique_ptr<MariadbBuffers> buffers_;
    std::string pendingRelease_;  // the savepoint whose release is not sent yet
};

}  // namespace k2
