// The target database that a data-link file names: a dispatcher that opens
// the connection (through libpq for PostgreSQL, libmariadb for MySQL and
// MariaDB, Qt SQL for the others), chooses once which runner takes
// statements with parameters, and keeps the savepoints and the claim.

#include "data/target/TargetBackend.h"

#include <QCoreApplication>

#include <atomic>
#include <filesystem>

#include "data/DataError.h"
#include "data/target/DataLinkFile.h"
#include "data/target/MariadbRunner.h"
#include "data/target/PostgresRunner.h"
#include "data/target/QtSqlRunner.h"
#include "data/target/SqliteRunner.h"
#include "data/target/TargetProviders.h"
#include "text/Gbk.h"

namespace k2 {

namespace {

class TargetBackend : public Backend {
public:
    TargetBackend(const TargetSettings& settings, const std::string& dataLinkPath)
        : engine_(settings.engine),
          context_(std::make_shared<const RunnerContext>(
              RunnerContext{settings.description, settings.secrets})),
          file_(placeOf(settings, dataLinkPath)) {
        located([&] {
            if (engine_ == TargetEngine::MySql) {
                connection_ = std::make_unique<MariadbRunner>(settings, context_);
            } else if (engine_ == TargetEngine::Postgres) {
                // Qt's driver would connect and run its own set-up statements
                // blocking, without a deadline.
                connection_ = std::make_unique<PostgresRunner>(settings, context_);
            } else {
                auto qt = std::make_unique<QtSqlRunner>(settings, context_);
                openNative(*qt, settings.commandTimeoutSeconds);
                connection_ = std::move(qt);
            }
        });
        bound_ = native_ ? native_.get() : static_cast<TargetRunner*>(connection_.get());
        // SQLite and libmariadb prepare the savepoint statements once; libpq
        // sends them ahead with the row's statements.
        control_ = bound_;
        located([&] { limitStatements(settings.commandTimeoutSeconds); });
    }

    ~TargetBackend() override {
        native_.reset();  // its statements go before the connection closes
        connection_.reset();
    }

    std::string describe() const override { return context_->target; }

    std::unique_ptr<Cursor> openQuery(const PreparedStatement& statement) override {
        return located([&] {
            refuseAfterCancel();
            return runnerFor(statement).query(statement);
        });
    }

    bool lookUp(const PreparedStatement& statement, std::string_view gbkField,
                std::string& text) override {
        return located([&] {
            refuseAfterCancel();
            return runnerFor(statement).lookUp(statement, gbkField, text);
        });
    }

    void execute(const PreparedStatement& statement) override {
        located([&] {
            refuseAfterCancel();
            runnerFor(statement).execute(statement);
        });
    }

    void flush() override {
        located([&] { flushNative(); });
    }

    // Inside a transaction the driver's runner may send writes ahead; what
    // it sent is waited for before the transaction ends.
    void beginTransaction() override {
        located([&] {
            flushNative();
            connection_->beginTransaction();
            bound_->deferWrites(true);
        });
    }
    void commit() override {
        located([&] {
            flushNative();
            connection_->commit();
            bound_->deferWrites(false);
        });
    }
    void rollback() override {
        located([&] {
            bound_->deferWrites(false);  // what was sent ahead is undone anyway
            connection_->rollback();
        });
    }

    // SQLite, PostgreSQL and MySQL/MariaDB share the standard savepoint
    // statements; behind ODBC the dialect is unknown.
    bool supportsSavepoints() const override { return engine_ != TargetEngine::Odbc; }

    bool likePrefixServes(const std::string& table, const std::string& column) override {
        return located([&] {
            flushNative();
            return connection_->likePrefixServes(table, column);
        });
    }

    // PostgreSQL: an advisory lock of the session on a fixed key, which the
    // server keeps per database; MySQL and MariaDB: a named lock of the
    // session, which the server keeps for all its databases, named after
    // the database as the server reports it (with lower_case_table_names,
    // "K2" in the data-link file is the database k2). SQLite needs
    // none: its write transactions begin IMMEDIATE, so every row is checked
    // and written under its write lock. Behind ODBC the dialect is unknown.
    bool tryClaim() override {
        if (engine_ == TargetEngine::Postgres)
            return flag("select case when pg_try_advisory_lock(" + std::string(kClaimKey) +
                        ") then 1 else 0 end as claimed");
        if (engine_ == TargetEngine::MySql)
            return flag("select coalesce(get_lock(" + std::string(kMysqlLockName) +
                        ", 0), 0) as claimed");
        return true;
    }
    // libpq's cancel request and sqlite3_interrupt act on the connection,
    // whichever runner sent the statement; libmariadb's runner is the
    // connection.
    void cancel() noexcept override {
        cancelled_ = true;
        if (native_)
            native_->cancel();
        else
            connection_->cancel();
    }

    void releaseClaim() override {
        try {
            if (engine_ == TargetEngine::Postgres)
                flag("select case when pg_advisory_unlock(" + std::string(kClaimKey) +
                     ") then 1 else 0 end as claimed");
            else if (engine_ == TargetEngine::MySql)
                flag("select coalesce(release_lock(" + std::string(kMysqlLockName) +
                     "), 0) as claimed");
        } catch (const DataError&) {
            // The session is gone, and its claim with it.
        }
    }
    void savepoint(const std::string& name) override {
        located([&] { control_->control(savepointTexts(name).open); });
    }
    void releaseSavepoint(const std::string& name) override {
        located([&] { control_->control(savepointTexts(name).release); });
    }
    void rollbackToSavepoint(const std::string& name) override {
        located([&] { control_->control(savepointTexts(name).rollback); });
    }

private:
    // The file that the target's messages name as their place: a SQLite
    // database itself, else the data-link file that names the server. The
    // description in the headline names no path, so each path shows once.
    static std::string placeOf(const TargetSettings& settings, const std::string& dataLinkPath) {
        return settings.engine == TargetEngine::Sqlite ? settings.databaseName : dataLinkPath;
    }

    // Runs `step`; a failure leaves with the target's file as its place.
    template <class Step>
    auto located(Step&& step) -> decltype(step()) {
        try {
            return step();
        } catch (DataError& e) {
            e.at(PlaceKind::File, file_);
            throw;
        }
    }

    // The statements of one savepoint; a run uses the same name for every
    // row, so its texts are built once.
    struct SavepointTexts {
        std::string name, open, release, rollback;
    };
    const SavepointTexts& savepointTexts(const std::string& name) {
        if (savepoint_.open.empty() || savepoint_.name != name) {
            savepoint_ = {name, "SAVEPOINT " + name, "RELEASE SAVEPOINT " + name,
                          "ROLLBACK TO SAVEPOINT " + name};
        }
        return savepoint_;
    }

    // libsqlite3 on the connection that Qt's driver opened.
    void openNative(QtSqlRunner& qt, int commandTimeoutSeconds) {
        if (engine_ != TargetEngine::Sqlite) return;
        if (auto* handle = static_cast<sqlite3*>(qt.nativeHandle("sqlite3*")))
            native_ = std::make_unique<SqliteRunner>(handle, context_, commandTimeoutSeconds);
    }

    // The key of the claim: "k2cv" in ASCII, the same for every run.
    static constexpr const char* kClaimKey = "1798464374";
    // The name of the claim on a MySQL server, at most the 64 characters
    // that a lock name may have.
    static constexpr const char* kMysqlLockName =
        "left(concat('k2convert.', coalesce(database(), '')), 64)";

    // The server gives up a statement (or its wait for a lock) after the
    // command timeout; SQLite's busy timeout and MySQL's read timeout are
    // set when connecting. MySQL waits for a row lock under
    // innodb_lock_wait_timeout and for a table's under lock_wait_timeout.
    void limitStatements(int seconds) {
        if (seconds <= 0) return;
        if (engine_ == TargetEngine::Postgres)
            connection_->control("SET statement_timeout = " + std::to_string(seconds * 1000));
        else if (engine_ == TargetEngine::MySql)
            connection_->control(
                "SET SESSION innodb_lock_wait_timeout = " + std::to_string(seconds) +
                ", lock_wait_timeout = " + std::to_string(seconds));
    }

    // Once interrupted, the connection runs no further statement of the
    // command (a caller that tries another way would wait again); the
    // transaction control still keeps the rows already converted.
    void refuseAfterCancel() const {
        if (cancelled_) {
            throw DataError(QCoreApplication::translate(
                                "target", "The statement was not run: the command was interrupted.")
                                .toStdString());
        }
    }

    bool flag(const std::string& sql) {
        PreparedStatement statement;
        statement.text = statement.positional = text::utf8ToGbk(sql);
        flushNative();
        return located([&] { return connection_->query(statement)->integer(0, "claimed") == 1; });
    }

    // A statement without parameters goes as plain text to the
    // connection's runner (PostgreSQL cannot prepare TRUNCATE, SQLite has
    // none); one with parameters to the driver's own library where there is
    // one.
    TargetRunner& runnerFor(const PreparedStatement& statement) {
        if (!statement.names.empty()) return *bound_;
        flushNative();  // the connection's runner waits for its statement
        return *connection_;
    }

    // What the runner of statements with parameters sent ahead (libpq's).
    void flushNative() { bound_->flush(); }

    TargetEngine engine_;
    std::shared_ptr<const RunnerContext> context_;
    std::string file_;                              // the place of its messages
    std::unique_ptr<ConnectionRunner> connection_;  // Qt SQL, libpq or libmariadb
    std::unique_ptr<TargetRunner> native_;          // libsqlite3 on Qt's connection, if any
    TargetRunner* bound_ = nullptr;                 // statements with parameters
    TargetRunner* control_ = nullptr;               // savepoints
    SavepointTexts savepoint_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<Backend> openTargetBackend(const ConnectionString& cs) {
    const std::string path = cs.value("File Name");
    if (path.empty())
        throw DataError(QCoreApplication::translate(
                            "target", "The target connection string names no data-link file.")
                            .toStdString());
    const ConnectionString init = ConnectionString::parse(readDataLinkFile(path));
    TargetSettings settings;
    try {
        settings = targetSettings(init, std::filesystem::path(path).parent_path());
    } catch (const DataError& e) {
        // The settings' own headline, after the data-link file's name; its path is the place.
        DataError unusable(
            QCoreApplication::translate("target", "The data-link file %1 cannot be used: %2")
                .arg(QString::fromStdString(std::filesystem::path(path).filename().string()),
                     QString::fromStdString(e.headline()))
                .toStdString(),
            e.detail());
        for (const Place& place : e.places()) unusable.at(place.kind, place.value);
        throw std::move(unusable.at(PlaceKind::File, path));
    }
    return std::make_unique<TargetBackend>(settings, path);
}

}  // namespace k2
