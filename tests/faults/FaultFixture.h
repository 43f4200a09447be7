// Program folders for the fault tests: a copy of k2convert-batch with its own
// format.mdb and data-link file, a target database (a SQLite file, or a
// database on a PostgreSQL server), workbooks written by python3-xlwt, and
// child processes that can be watched, killed and measured.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/RunShell.h"

namespace k2test {

// A PostgreSQL server: socket folder, port and the folder of its programs.
struct PgServer {
    std::string host;
    std::string port;
    std::string bin;
    bool available() const { return !host.empty(); }
    // psql as the trusted user "postgres"; rows come back with fields joined by "|".
    std::vector<std::string> query(const std::string& database, const std::string& sql) const;
};

// The server that scripts/test.sh started (K2_PG_HOST, K2_PG_PORT, K2_PG_BIN).
PgServer sharedPgServer();

// The MariaDB server that scripts/test.sh started (K2_MY_SOCKET, K2_MY_PORT).
struct MyServer {
    std::string socket;
    std::string port;
    bool available() const { return !socket.empty(); }
    // The mariadb client as root; rows come back with fields joined by "|".
    std::vector<std::string> query(const std::string& database, const std::string& sql) const;
};
MyServer sharedMyServer();

// A throw-away server of this test alone, so that stopping it disturbs no
// other test. Started with scripts/pg-server.sh; removed at destruction.
class PrivatePgServer {
public:
    PrivatePgServer();
    ~PrivatePgServer();
    bool started() const { return server_.available(); }
    const std::string& failure() const { return failure_; }
    const PgServer& server() const { return server_; }
    void stop(const std::string& mode);  // pg_ctl stop -m MODE
    void start();                        // the same data folder and port again
    std::filesystem::path logFile() const { return dir_ / "pg" / "server.log"; }

private:
    TempDir dir_;
    PgServer server_;
    std::string failure_;
};

// A running child process with its output in a file.
class Child {
public:
    // argv[0] is the program's path; extra environment entries "NAME=value".
    Child(const std::vector<std::string>& argv, const std::string& outputFile,
          const std::vector<std::string>& env = {});
    ~Child();
    bool running();
    void kill(int signal);
    // Waits for the end: the exit code, or 128 + signal.
    int wait();
    long peakRssKb() const { return peakRssKb_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    long peakRssKb_ = 0;
};

// stall_proxy.py on a free port of 127.0.0.1: `forward` passes everything to
// the server's TCP port until stall(), after which it passes nothing and
// keeps every socket open; `silent` accepts and never answers.
class StallProxy {
public:
    StallProxy(const std::string& mode, const PgServer& server,
               const std::filesystem::path& outputFile);
    const std::string& port() const { return port_; }
    void stall() { child_->kill(SIGUSR1); }

private:
    std::unique_ptr<Child> child_;
    std::string port_;
};

// A folder with a copy of k2convert-batch, format.mdb and the data-link file.
class ProgramFolder {
public:
    ProgramFolder();
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    std::string batch() const { return (dir_ / "k2convert-batch").string(); }

    void writeMapping(const std::string& csvRows);  // the header is added
    void writeDefaultMapping();
    void writeUdl(const std::string& initStringUtf8);

    // The target's tables: defaults/schema.sql unless set.
    void setSchema(std::string sql) { schema_ = std::move(sql); }

    // A SQLite target at `file` (default: target.db in the folder) from
    // the schema followed by `extraSql`.
    void useSqlite(const std::string& extraSql = "", std::filesystem::path file = {});
    // A fresh database on `server` from the schema and `extraSql`, reached
    // over 127.0.0.1 as the trusted user postgres. Dropped at destruction.
    // With `owner`, the database and its tables belong to that user.
    void usePostgres(const PgServer& server, const std::string& extraSql = "",
                     const std::string& owner = "");
    // A fresh database on the MariaDB `server` from the schema (without the
    // index on an expression, which MariaDB lacks) and `extraSql`, reached
    // over 127.0.0.1 as root. Dropped at destruction.
    void useMariadb(const MyServer& server, const std::string& extraSql = "");
    ~ProgramFolder();

    // Target rows, fields joined by "|".
    std::vector<std::string> query(const std::string& sql) const;
    long count(const std::string& table) const;
    const std::string& database() const { return database_; }

    // k2convert-batch with arguments; waits for the end.
    CommandResult runBatch(const std::string& args) const;

private:
    std::string schema() const;

    TempDir dir_;
    std::string schema_;
    std::string database_;  // the SQLite file, or the server's database
    PgServer pg_;
    MyServer my_;
};

// make_workbook.py: ROWS distinct 69 barcodes; `options` passed on.
std::string makeWorkbook(const std::filesystem::path& out, int rows,
                         const std::string& options = "");
// xls_from_json.py: rows as a JSON array, the first is the header.
std::string jsonWorkbook(const std::filesystem::path& out, const std::string& jsonRows);
// A JSON string literal for UTF-8 text (control bytes escaped).
std::string jsonString(const std::string& utf8);

// How many lines of a text begin with `prefix`.
int countLinesStarting(const std::string& text, const std::string& prefix);

// A shell that records the run's texts (UTF-8) and answers yes.
class QuietShell : public k2::RunShell {
public:
    std::vector<std::string> statuses, memo, notices, summaries;
    void setStatus(const std::string& t) override;
    void pumpMessages() override {}
    void addMemoLine(const std::string& t) override;
    void clearMemo() override { memo.clear(); }
    void showNotice(const std::string& t) override;
    void showPlainMessage(const std::string& t) override { showNotice(t); }
    void showSummary(const std::string& t) override;
    bool confirm(const std::string&) override { return true; }
    bool stopRequested() const override { return false; }
    void clearStopRequested() override {}
};

}  // namespace k2test
