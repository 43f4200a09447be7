#include "FaultFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "text/Gbk.h"

extern char** environ;

namespace k2test {

namespace {

// Throws with the tool's own output in the message, so a caller only gets past this call after
// exit code 0.
void check(const CommandResult& r, const std::string& what) {
    if (r.exitCode != 0) throw std::runtime_error(what + " failed: " + r.output);
}

// -X ignores any psqlrc, and -At prints bare rows, so that each output line is data. Without
// ON_ERROR_STOP, psql would carry on after a failed statement of a -f script and still exit with
// 0.
std::string psqlCommand(const PgServer& s, const std::string& database) {
    return "psql -X -q -v ON_ERROR_STOP=1 -At -F '|' -h " + shellQuote(s.host) + " -p " + s.port +
           " -U postgres -d " + shellQuote(database);
}

// pg_ctl refuses to run as root, so a root user switches to postgres first. The trailing blank
// lets the result stand directly before a command.
std::string asPostgres() {
    return getuid() == 0 ? "runuser -u postgres -- " : "";
}

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

}  // namespace

std::vector<std::string> PgServer::query(const std::string& database,
                                         const std::string& sql) const {
    const CommandResult r = run(psqlCommand(*this, database) + " -c " + shellQuote(sql));
    check(r, "psql " + sql);
    return splitLines(r.output);
}

PgServer sharedPgServer() {
    PgServer s;
    s.host = pgHost();
    s.port = pgPort();
    s.bin = envOr("K2_PG_BIN", "");
    return s;
}

std::vector<std::string> MyServer::query(const std::string& database,
                                         const std::string& sql) const {
    const CommandResult r = run(mariadbCommand(database) + " -e " + shellQuote(sql));
    check(r, "mariadb " + sql);
    return mariadbRows(r.output);
}

MyServer sharedMyServer() {
    return MyServer{mySocket(), myPort()};
}

// ---- PrivatePgServer ---------------------------------------------------------

PrivatePgServer::PrivatePgServer() {
    // A failed start does not throw: server_ stays empty, started() is false and failure() gives
    // the script's output, so that a test can skip itself.
    const CommandResult r =
        run("bash " + shellQuote((sourceDir() / "scripts/pg-server.sh").string()) + " start " +
            shellQuote((dir_ / "pg").string()));
    if (r.exitCode != 0) {
        failure_ = r.output;
        return;
    }
    // "export K2_PG_HOST=... K2_PG_PORT=... K2_PG_BIN=..."
    auto value = [&](const std::string& key) {
        // From "K2_PG_PORT=5433 K2_PG_BIN=/x" the key K2_PG_PORT gives "5433": the value runs from
        // after the "=" to the next blank or line end. If neither follows, end is npos and substr
        // stops at the end of the text.
        const size_t at = r.output.find(key + "=");
        if (at == std::string::npos) return std::string();
        const size_t start = at + key.size() + 1;
        const size_t end = r.output.find_first_of(" \n", start);
        return r.output.substr(start, end - start);
    };
    server_.host = value("K2_PG_HOST");
    server_.port = value("K2_PG_PORT");
    server_.bin = value("K2_PG_BIN");
    // Catches a script that exits with 0 but prints no host, since started() looks at the host
    // alone.
    if (!started()) failure_ = r.output;
}

PrivatePgServer::~PrivatePgServer() {
    // stop() leaves server_ filled, so this also runs after a test has stopped the server itself.
    // The data folder still exists here, because dir_ is destroyed after this body.
    if (started()) {
        run("bash " + shellQuote((sourceDir() / "scripts/pg-server.sh").string()) + " stop " +
            shellQuote((dir_ / "pg").string()));
    }
}

void PrivatePgServer::stop(const std::string& mode) {
    // -w returns only after the shutdown has finished. The mode goes in unquoted and must be a
    // plain word such as fast or immediate.
    check(run(asPostgres() + shellQuote(server_.bin + "/pg_ctl") + " -D " +
              shellQuote((dir_ / "pg" / "data").string()) + " -m " + mode + " -w stop"),
          "pg_ctl stop");
}

void PrivatePgServer::start() {
    const std::string pg = (dir_ / "pg").string();
    // The same port keeps connection strings written before stop() valid, and the log path is the
    // one logFile() returns. -w waits until the server accepts connections, for 60 seconds at the
    // longest. The -o text is quoted as a whole because pg_ctl takes all server options as one
    // argument.
    check(run(asPostgres() + shellQuote(server_.bin + "/pg_ctl") + " -D " +
              shellQuote(pg + "/data") + " -l " + shellQuote(pg + "/server.log") + " -w -t 60 -o " +
              shellQuote("-k " + pg + " -p " + server_.port +
                         " -c listen_addresses=127.0.0.1 -c fsync=off") +
              " start"),
          "pg_ctl start");
}

// ---- Child -------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::string& outputFile,
             const std::vector<std::string>& env) {
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which outlive the spawn call; posix_spawn wants
    // char* but does not write through it.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The extra entries replace inherited ones of the same name.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its "=", so an extra "PATH=/x" replaces PATH but leaves an inherited
        // PATHEXT alone.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& extra : env) replaced = replaced || extra.rfind(name, 0) == 0;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& e : env) envStrings.push_back(e);
    std::vector<char*> envp;
    // Pointers are taken only once envStrings is complete, since a later push_back could move the
    // strings and leave them dangling.
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: stdout must already be the file when stderr is
    // duplicated from it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // A child that reads its input gets end of file at once and cannot hang on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The program is started by its path, without a search in PATH. The error comes back as the
    // return value, not in errno.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
    // The pid check matters because kill(-1) would signal every process this user may reach. The
    // wait after SIGKILL reaps the child, so no zombie is left.
    if (pid_ > 0 && running()) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

// Polls without blocking and reaps the child once it has ended. From then on status_ holds the
// result and the pid is no longer used, since the system may give it to another process.
bool Child::running() {
    if (status_ >= 0) return false;
    int status = 0;
    rusage usage{};
    const pid_t r = wait4(pid_, &status, WNOHANG, &usage);
    if (r == 0) return true;
    // Exit code 3 gives 3, death by SIGKILL (9) gives 137. The result is never negative, so -1 in
    // status_ can stand for "not reaped yet".
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The peak comes with the reaping, so peakRssKb() is 0 while the child runs. Linux reports it
    // in kilobytes.
    peakRssKb_ = usage.ru_maxrss;
    return false;
}

void Child::kill(int signal) {
    // A child that ends just after the check stays a zombie until it is reaped, so the signal
    // cannot reach a stranger with the same pid.
    if (running()) ::kill(pid_, signal);
}

int Child::wait() {
    if (status_ >= 0) return status_;
    int status = 0;
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    peakRssKb_ = usage.ru_maxrss;
    return status_;
}

StallProxy::StallProxy(const std::string& mode, const PgServer& server,
                       const std::filesystem::path& outputFile) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  (sourceDir() / "tests/faults/stall_proxy.py").string(), mode};
    if (mode == "forward" || mode == "after-commit")
        argv.insert(argv.end(), {"127.0.0.1", server.port});
    child_ = std::make_unique<Child>(argv, outputFile.string());
    // Its first line is the port it listens on.
    // Up to a minute: Python starts slowly on a busy machine.
    for (int i = 0; i < 2400 && port_.empty() && child_->running(); ++i) {
        const std::string out = readFile(outputFile);
        if (out.find('\n') != std::string::npos)
            port_ = out.substr(0, out.find('\n'));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (port_.empty() || !child_->running())
        throw std::runtime_error("stall_proxy.py did not start: " + readFile(outputFile));
}

// ---- ProgramFolder -----------------------------------------------------------

ProgramFolder::ProgramFolder() {
    // The sanitizer build reports Qt's allocations kept until exit as leaks.
    setenv("LSAN_OPTIONS", ("suppressions=" + (sourceDir() / "tests/lsan.supp").string()).c_str(),
           0);
    std::filesystem::copy_file(binDir() / "k2convert-batch", dir_ / "k2convert-batch");
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
}

ProgramFolder::~ProgramFolder() {
    // The results are ignored, as a test may have stopped the server. FORCE ends sessions that are
    // still connected and would otherwise block the drop. A SQLite target needs no step here.
    if (pg_.available()) {
        run(psqlCommand(pg_, "postgres") + " -c " +
            shellQuote("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)"));
    }
    if (my_.available())
        run(mariadbCommand("") + " -e 'DROP DATABASE IF EXISTS " + database_ + "'");
}

void ProgramFolder::writeMapping(const std::string& csvRows) {
    writeMappingStore(dir_.path(), csvRows);
}

void ProgramFolder::writeDefaultMapping() {
    writeDefaultMappingStore(dir_.path());
}

void ProgramFolder::writeUdl(const std::string& initString) {
    writeFile(dir_ / "目标数据库连接.udl", udlBytes(initString));
}

void ProgramFolder::useSqlite(const std::string& extraSql, std::filesystem::path file) {
    if (file.empty()) file = dir_ / "target.db";
    database_ = file.string();
    // extraSql comes last, so it can use the tables of the schema.
    writeFile(dir_ / "schema.sql", schema() + extraSql);
    check(run("sqlite3 " + shellQuote(database_) + " < " +
              shellQuote((dir_ / "schema.sql").string())),
          "sqlite3");
    writeUdl("Provider=SQLite;Data Source=" + database_);
}

void ProgramFolder::usePostgres(const PgServer& server, const std::string& extraSql,
                                const std::string& owner) {
    // The server and the name are stored before the database exists, so the destructor can clean
    // up even when a later step throws; IF EXISTS covers a database that was never created.
    pg_ = server;
    std::random_device rd;
    // Two random numbers keep tests that share a server apart. The name has only letters, digits
    // and "_", so it needs no quoting in SQL.
    database_ = "k2f_" + std::to_string(rd()) + std::to_string(rd());
    check(
        run(psqlCommand(pg_, "postgres") + " -c " +
            shellQuote("CREATE DATABASE " + database_ + (owner.empty() ? "" : " OWNER " + owner))),
        "createdb");
    writeFile(dir_ / "schema.sql", schema() + extraSql);
    std::string psql = psqlCommand(pg_, database_);
    // Swaps the 11 characters of "-U postgres" for the owner's login, so that the tables are
    // created by, and belong to, that user.
    if (!owner.empty()) psql.replace(psql.find("-U postgres"), 11, "-U " + owner);
    check(run(psql + " -f " + shellQuote((dir_ / "schema.sql").string())), "schema");
    // The login is postgres even when an owner is given; a test that wants another one has to
    // write its own data-link file.
    writeUdl("Provider=PostgreSQL;Data Source=127.0.0.1:" + pg_.port +
             ";Initial Catalog=" + database_ + ";User ID=postgres");
}

void ProgramFolder::useMariadb(const MyServer& server, const std::string& extraSql) {
    my_ = server;
    std::random_device rd;
    database_ = "k2f_" + std::to_string(rd()) + std::to_string(rd());
    check(run(mariadbCommand("") + " -e 'CREATE DATABASE " + database_ + "'"), "CREATE DATABASE");
    // Only the schema is adapted; extraSql must already be valid for MariaDB.
    writeFile(dir_ / "schema.sql", forMariadb(schema()) + extraSql);
    check(run(mariadbCommand(database_) + " < " + shellQuote((dir_ / "schema.sql").string())),
          "schema");
    writeUdl("Provider=MySQLProv;Data Source=127.0.0.1:" + my_.port +
             ";Initial Catalog=" + database_ + ";User ID=root");
}

std::string ProgramFolder::schema() const {
    // Read when a use method runs, so setSchema() has to be called before it.
    return schema_.empty() ? readFile(sourceDir() / "defaults" / "schema.sql") : schema_;
}

std::vector<std::string> ProgramFolder::query(const std::string& sql) const {
    if (pg_.available()) return pg_.query(database_, sql);
    if (my_.available()) return my_.query(database_, sql);
    // Waits up to 10 seconds for a lock that the program under test may hold, instead of failing
    // at once.
    const CommandResult r = run("sqlite3 -cmd '.timeout 10000' -separator '|' " +
                                shellQuote(database_) + " " + shellQuote(sql));
    check(r, "sqlite3 " + sql);
    return splitLines(r.output);
}

long ProgramFolder::count(const std::string& table) const {
    const auto rows = query("select count(*) from " + table);
    // A missing table throws in query(); -1 only means that no row came back.
    return rows.empty() ? -1 : std::stol(rows[0]);
}

CommandResult ProgramFolder::runBatch(const std::string& args) const {
    // args is pasted as it is, so callers quote file names themselves. The exit code is handed
    // back unchecked, because failing runs are what many tests look at.
    return run(shellQuote(batch()) + " " + args + " < /dev/null");
}

// ---- workbooks and text ------------------------------------------------------

std::string makeWorkbook(const std::filesystem::path& out, int rows, const std::string& options) {
    // options is unquoted on purpose of use: several words arrive as several arguments.
    check(run("/usr/bin/python3 " +
              shellQuote((sourceDir() / "tests/faults/make_workbook.py").string()) + " " +
              shellQuote(out.string()) + " " + std::to_string(rows) + " " + options),
          "make_workbook.py");
    return out.string();
}

std::string jsonWorkbook(const std::filesystem::path& out, const std::string& jsonRows) {
    // For "a.xls" the JSON goes to "a.xls.json" and stays beside the workbook.
    const std::filesystem::path json = out.string() + ".json";
    writeFile(json, "{\"rows\": " + jsonRows + "}");
    check(run("/usr/bin/python3 " +
              shellQuote((sourceDir() / "tests/tools/xls_from_json.py").string()) + " " +
              shellQuote(out.string()) + " < " + shellQuote(json.string())),
          "xls_from_json.py");
    return out.string();
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

int countLinesStarting(const std::string& text, const std::string& prefix) {
    int n = 0;
    // rfind from position 0 can only match at the start of the line; an empty prefix counts every
    // line.
    for (const auto& line : splitLines(text))
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

void QuietShell::setStatus(const std::string& t) {
    // The engine's texts are GBK; they are converted here so that tests can compare them with
    // UTF-8 literals.
    statuses.push_back(k2::text::gbkToUtf8(t));
}
void QuietShell::addMemoLine(const std::string& t) {
    memo.push_back(k2::text::gbkToUtf8(t));
}
void QuietShell::showSummary(const std::string& t) {
    summaries.push_back(k2::text::gbkToUtf8(t));
}
void QuietShell::showNotice(const std::string& t) {
    notices.push_back(k2::text::gbkToUtf8(t));
}

}  // namespace k2test
