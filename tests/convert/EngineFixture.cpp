#include "EngineFixture.h"

#include <random>
#include <stdexcept>

#include "data/AppPaths.h"
#include "text/Gbk.h"

namespace k2test {

namespace {

std::string psql(const std::string& db) {
    // ON_ERROR_STOP makes a failing script end with a nonzero exit code, which check turns into an
    // exception; -X keeps a user's psqlrc from changing the output. The database name goes in
    // unquoted, so it must be a plain word.
    return "psql -X -q -v ON_ERROR_STOP=1 -At -F '|' -h " + shellQuote(pgHost()) + " -p " +
           pgPort() + " -U postgres -d " + db;
}

void check(const CommandResult& r, const std::string& what) {
    if (r.exitCode != 0) throw std::runtime_error(what + " failed: " + r.output);
}

}  // namespace

std::string targetName(const ::testing::TestParamInfo<TargetKind>& info) {
    switch (info.param) {
        case TargetKind::Sqlite:
            return "Sqlite";
        case TargetKind::Postgres:
            return "Postgres";
        case TargetKind::Mariadb:
            return "Mariadb";
        case TargetKind::OdbcPostgres:
            return "OdbcPostgres";
    }
    return "?";
}

EngineFixture::EngineFixture(TargetKind kind) : kind_(kind) {
    const std::string schema = (sourceDir() / "defaults" / "schema.sql").string();
    if (kind == TargetKind::Sqlite) {
        database_ = (dir_ / "target.db").string();
        check(run("sqlite3 " + shellQuote(database_) + " < " + shellQuote(schema)), "sqlite3");
        writeFile(dir_ / "目标数据库连接.udl", udlBytes("Provider=SQLite;Data Source=target.db"));
    } else if (kind == TargetKind::Mariadb) {
        if (mySocket().empty()) {
            available_ = false;
            return;
        }
        createMariadb(schema);
    } else {
        if (pgHost().empty()) {
            available_ = false;
            return;
        }
        std::random_device rd;
        database_ = "k2e_" + std::to_string(rd()) + std::to_string(rd());
        check(run(psql("postgres") + " -c 'CREATE DATABASE " + database_ + "'"), "createdb");
        check(run(psql(database_) + " -f " + shellQuote(schema)), "schema");
        if (kind == TargetKind::OdbcPostgres)
            writeFile(dir_ / "目标数据库连接.udl",
                      udlBytes("Provider=MSDASQL.1;Extended Properties=\"DRIVER={PostgreSQL "
                               "Unicode};SERVER=127.0.0.1;PORT=" +
                               pgPort() + ";DATABASE=" + database_ + ";UID=postgres\""));
        else
            writeFile(dir_ / "目标数据库连接.udl",
                      udlBytes("Provider=PostgreSQL;Data Source=127.0.0.1:" + pgPort() +
                               ";Initial Catalog=" + database_ + ";User ID=postgres"));
    }
    k2::setExecutableDirForTesting(dir_.path().string());
}

EngineFixture::~EngineFixture() {
    k2::setExecutableDirForTesting("");
    if ((kind_ == TargetKind::Postgres || kind_ == TargetKind::OdbcPostgres) && available_) {
        run(psql("postgres") + " -c 'DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)'");
    }
    if (kind_ == TargetKind::Mariadb && available_)
        run(mariadbCommand("") + " -e 'DROP DATABASE IF EXISTS " + database_ + "'");
}

void EngineFixture::createMariadb(const std::string& schema) {
    std::random_device rd;
    database_ = "k2e_" + std::to_string(rd()) + std::to_string(rd());
    check(run(mariadbCommand("") + " -e 'CREATE DATABASE " + database_ + "'"), "CREATE DATABASE");
    // The translated schema goes to a file of its own because the client reads it through a shell
    // redirect.
    writeFile(dir_ / "schema.sql", forMariadb(readFile(schema)));
    check(run(mariadbCommand(database_) + " < " + shellQuote((dir_ / "schema.sql").string())),
          "schema");
    writeFile(dir_ / "目标数据库连接.udl",
              udlBytes("Provider=MySQLProv;Data Source=127.0.0.1:" + myPort() +
                       ";Initial Catalog=" + database_ + ";User ID=root"));
}

void EngineFixture::writeMapping(const std::string& csvRows) {
    writeMappingStore(dir_.path(), csvRows);
}

void EngineFixture::writeDefaultMapping() {
    writeDefaultMappingStore(dir_.path());
}

std::string EngineFixture::writeWorkbook(const std::string& name, const std::string& jsonRows) {
    const auto json = dir_ / (name + ".json");
    const auto xls = dir_ / name;
    writeFile(json, "{\"rows\": " + jsonRows + "}");
    check(run("/usr/bin/python3 " +
              shellQuote((sourceDir() / "tests/tools/xls_from_json.py").string()) + " " +
              shellQuote(xls.string()) + " < " + shellQuote(json.string())),
          "xls_from_json");
    return xls.string();
}

std::vector<std::string> EngineFixture::query(const std::string& sql) {
    CommandResult r;
    if (kind_ == TargetKind::Sqlite)
        r = run("sqlite3 -separator '|' " + shellQuote(database_) + " " + shellQuote(sql));
    else if (kind_ == TargetKind::Mariadb)
        r = run(mariadbCommand(database_) + " -e " + shellQuote(sql));
    else
        r = run(psql(database_) + " -c " + shellQuote(sql));
    check(r, "query " + sql);
    // The MariaDB client's output takes another path to lines, so that tests can compare the same
    // "a|b" rows for the three kinds.
    return kind_ == TargetKind::Mariadb ? mariadbRows(r.output) : splitLines(r.output);
}

void EngineFixture::exec(const std::string& sql) {
    // The rows are dropped, but a failing statement still throws.
    query(sql);
}

void RecordingShell::setStatus(const std::string& t) {
    // The program hands over GBK; tests compare with UTF-8 literals.
    statuses.push_back(k2::text::gbkToUtf8(t));
}

void RecordingShell::pumpMessages() {
    ++pumps;
    // The count rises first, so 3 stops on the third call. The default -1 never matches, and a
    // flag cleared later is not set again by further pumps.
    if (pumps == stopAfterPumps) stop = true;
}

void RecordingShell::addMemoLine(const std::string& t) {
    memo.push_back(k2::text::gbkToUtf8(t));
}

void RecordingShell::showSummary(const std::string& t) {
    summaries.push_back(k2::text::gbkToUtf8(t));
}

void RecordingShell::showNotice(const std::string& t) {
    notices.push_back(k2::text::gbkToUtf8(t));
}

void RecordingShell::showPlainMessage(const std::string& t) {
    plain.push_back(k2::text::gbkToUtf8(t));
}

bool RecordingShell::confirm(const std::string&) {
    return confirmAnswer;
}

}  // namespace k2test
