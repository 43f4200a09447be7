// Statements through Qt SQL: the connection itself for SQLite and ODBC, and
// the runner for ODBC and every statement without parameters on them.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <map>
#include <string>

#include "data/target/TargetProviders.h"
#include "data/target/TargetRunner.h"

class QSqlError;

namespace k2 {

class QtSqlRunner : public ConnectionRunner {
public:
    // Opens the connection; throws DataError naming the target on failure.
    QtSqlRunner(const TargetSettings& settings, std::shared_ptr<const RunnerContext> context);
    ~QtSqlRunner() override;
    QtSqlRunner(const QtSqlRunner&) = delete;
    QtSqlRunner& operator=(const QtSqlRunner&) = delete;

    std::unique_ptr<Cursor> query(const PreparedStatement& statement) override;
    void execute(const PreparedStatement& statement) override;
    void control(const std::string& sql) override;

    // The driver's own connection handle when the driver names its type so
    // ("sqlite3*"), else null. It lives as long as this runner.
    void* nativeHandle(const char* typeName) const;

    void beginTransaction() override;
    void commit() override;
    void rollback() override;
    // SQLite has the standard savepoints; behind ODBC the dialect is unknown.
    // Neither needs a claim: SQLite's write transactions begin IMMEDIATE, so
    // every row is checked and written under its write lock.
    bool supportsSavepoints() const override { return sqlite_; }
    bool commitsByTime() const override { return sqlite_; }

private:
    QSqlQuery& run(const PreparedStatement& statement);
    QSqlQuery& runPlain(const PreparedStatement& statement);
    void relaxSyncUnderWriteAheadLog();
    void limitOdbcConnection() const;
    void limitStatement(const QSqlQuery& query) const;
    void requireOpen(const char* what) const;
    std::string driverMessage(const QSqlError& error) const;
    [[noreturn]] void fail(const PreparedStatement& statement, const QSqlError& error) const;
    void release();

    static constexpr size_t kPreparedLimit = 16;

    std::shared_ptr<const RunnerContext> context_;
    bool sqlite_;
    bool odbc_;
    int commandTimeout_;  // seconds; 0: no limit
    QString name_;
    QSqlDatabase db_;
    std::map<std::string, QSqlQuery> prepared_;  // by positional text
    QSqlQuery plain_;
};

}  // namespace k2
