// The target database that a data-link file names: a dispatcher that opens
// the connection (through libpq for PostgreSQL, libmariadb for MySQL and
// MariaDB, Qt SQL for the others), chooses once which runner takes
// statements with parameters, and keeps the savepoints and the claim.

#include "data/target/TargetBackend.h"

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <map>

#include "data/DataError.h"
#include "data/target/DataLinkFile.h"
#include "data/target/MariadbRunner.h"
#include "data/target/MultiRowInsert.h"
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
        : context_(std::make_shared<const RunnerContext>(
              RunnerContext{settings.description, settings.secrets})),
          file_(placeOf(settings, dataLinkPath)) {
        located([&] {
            if (settings.engine == TargetEngine::MySql) {
                connection_ = std::make_unique<MariadbRunner>(settings, context_);
            } else if (settings.engine == TargetEngine::Postgres) {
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

    void executeRows(const PreparedStatement& statement, const std::vector<BoundValue>& values,
                     std::size_t rows) override {
        const std::size_t n = statement.names.size();
        if (rows <= 1 || n == 0 || n * rows > bound_->multiRowParameters()) {
            Backend::executeRows(statement, values, rows);
            return;
        }
        PreparedStatement& many = manyRows(statement, rows);
        if (many.positional.empty()) {
            Backend::executeRows(statement, values, rows);  // no insert of one row of values
            return;
        }
        many.values = values;
        located([&] {
            refuseAfterCancel();
            bound_->execute(many);
        });
    }
    std::size_t multiRowParameters() const override { return bound_->multiRowParameters(); }
    bool commitsByTime() const override { return bound_->commitsByTime(); }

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

    bool supportsSavepoints() const override { return connection_->supportsSavepoints(); }

    bool likePrefixServes(const std::string& table, const std::string& column) override {
        return located([&] {
            flushNative();
            return connection_->likePrefixServes(table, column);
        });
    }

    // The claim is the connection's (ConnectionRunner::tryClaim).
    bool tryClaim() override {
        flushNative();
        return located([&] { return connection_->tryClaim(); });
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
            flushNative();
            connection_->releaseClaim();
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
        if (auto* handle = static_cast<sqlite3*>(qt.nativeHandle("sqlite3*")))
            native_ = std::make_unique<SqliteRunner>(handle, context_, commandTimeoutSeconds);
    }

    // The server gives up a statement (or its wait for a lock) after the
    // command timeout; SQLite's busy timeout and MySQL's read timeout are
    // set when connecting.
    void limitStatements(int seconds) {
        if (seconds > 0) connection_->limitStatements(seconds);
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

    // A statement without parameters goes as plain text to the
    // connection's runner (PostgreSQL cannot prepare TRUNCATE, SQLite has
    // none); one with parameters to the driver's own library where there is
    // one.
    TargetRunner& runnerFor(const PreparedStatement& statement) {
        if (!statement.names.empty()) return *bound_;
        flushNative();  // the connection's runner waits for its statement
        return *connection_;
    }

    // The statement of `rows` rows made from an insert of one row, kept for
    // the next batch of as many rows; an empty text where the statement is no
    // insert of one row of values.
    PreparedStatement& manyRows(const PreparedStatement& one, std::size_t rows) {
        auto& many = manyRows_[{one.id, rows}];
        if (many.id == 0) {
            many.id = newStatementId();
            many.text = one.text;  // what a message names
            if (multiRowInsert(one.positional, rows, many.positional)) {
                many.names.reserve(one.names.size() * rows);
                for (std::size_t r = 0; r < rows; ++r)
                    many.names.insert(many.names.end(), one.names.begin(), one.names.end());
            } else {
                many.positional.clear();
            }
        }
        return many;
    }

    // What the runner of statements with parameters sent ahead (libpq's).
    void flushNative() { bound_->flush(); }

    std::shared_ptr<const RunnerContext> context_;
    std::string file_;                              // the place of its messages
    std::unique_ptr<ConnectionRunner> connection_;  // Qt SQL, libpq or libmariadb
    std::unique_ptr<TargetRunner> native_;          // libsqlite3 on Qt's connection, if any
    TargetRunner* bound_ = nullptr;                 // statements with parameters
    TargetRunner* control_ = nullptr;               // savepoints
    std::map<std::pair<std::uint64_t, std::size_t>, PreparedStatement> manyRows_;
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
