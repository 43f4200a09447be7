// A program folder for the engine tests: format.mdb written by k2mapping, a
// data-link file naming a fresh target database (a SQLite file, or a database
// on the test PostgreSQL or MariaDB server) with the default schema, and
// workbooks written by python3-xlwt.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "convert/RunShell.h"

namespace k2test {

// OdbcPostgres: the PostgreSQL server through unixODBC and psqlODBC.
enum class TargetKind { Sqlite, Postgres, Mariadb, OdbcPostgres };

// A test name for a kind: "Sqlite", "Postgres", "Mariadb", "OdbcPostgres".
std::string targetName(const ::testing::TestParamInfo<TargetKind>& info);

class EngineFixture {
public:
    explicit EngineFixture(TargetKind kind);
    ~EngineFixture();

    // False when the kind's server is not available (K2_PG_HOST or K2_MY_SOCKET unset).
    bool available() const { return available_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // Writes format.mdb from CSV rows (the header is added).
    void writeMapping(const std::string& csvRows);
    void writeDefaultMapping();
    // Writes a workbook from a JSON array of rows (the first is the header).
    std::string writeWorkbook(const std::string& name, const std::string& jsonRows);
    // Runs SQL on the target and returns its rows, fields joined by "|".
    std::vector<std::string> query(const std::string& sql);
    void exec(const std::string& sql);

private:
    TempDir dir_;
    TargetKind kind_;
    bool available_ = true;
    std::string database_;  // the server's database name or the SQLite file

    void createMariadb(const std::string& schema);
};

// A shell that records what a run shows and answers its questions.
class RecordingShell : public k2::RunShell {
public:
    std::vector<std::string> statuses, memo, notices, plain;  // UTF-8
    std::vector<std::string> summaries;                       // apart from the memo
    bool confirmAnswer = true;
    int stopAfterPumps = -1;  // sets StopRequested on that pump (1-based)
    int pumps = 0;
    bool stop = false;

    void setStatus(const std::string& t) override;
    void pumpMessages() override;
    void addMemoLine(const std::string& t) override;
    void clearMemo() override { memo.clear(); }
    void showNotice(const std::string& t) override;
    void showPlainMessage(const std::string& t) override;
    void showSummary(const std::string& t) override;
    bool confirm(const std::string& t) override;
    bool stopRequested() const override { return stop; }
    void clearStopRequested() override { stop = false; }
};

}  // namespace k2test
