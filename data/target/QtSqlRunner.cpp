#include "data/target/QtSqlRunner.h"

#include <sql.h>
#include <sqlext.h>

#include <QCoreApplication>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "data/DataError.h"
#include "data/RegularFile.h"
#include "data/target/OdbcFunctions.h"
#include "data/target/StatementFailure.h"
#include "data/target/TargetCursor.h"
#include "text/Gbk.h"

namespace k2 {

namespace {

QString fromGbk(std::string_view gbk) {
    return QString::fromStdString(text::gbkToUtf8(gbk));
}

QString fromUtf8(const std::string& s) {
    return QString::fromStdString(s);
}

QVariant toQt(const BoundValue& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                return QVariant(static_cast<int>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return QVariant(v);
            } else if constexpr (std::is_same_v<T, Currency>) {
                // Exact decimal text: the engine turns it into its numeric
                // type without passing through a double.
                return QVariant(fromUtf8(v.toString()));
            } else {
                return QVariant(fromGbk(v));
            }
        },
        value);
}

std::atomic<unsigned> connectionCounter{0};

}  // namespace

namespace {

// The Debian package of a Qt SQL driver.
QString driverPackage(const std::string& driver) {
    if (driver == "QSQLITE") return QStringLiteral("libqt6sql6-sqlite");
    if (driver == "QODBC") return QStringLiteral("libqt6sql6-odbc");
    if (driver == "QPSQL") return QStringLiteral("libqt6sql6-psql");
    if (driver == "QMYSQL") return QStringLiteral("libqt6sql6-mysql");
    return QStringLiteral("libqt6sql6-") + QString::fromStdString(driver).mid(1).toLower();
}

}  // namespace

QtSqlRunner::QtSqlRunner(const TargetSettings& settings,
                         std::shared_ptr<const RunnerContext> context)
    : context_(std::move(context)),
      sqlite_(settings.engine == TargetEngine::Sqlite),
      odbc_(settings.engine == TargetEngine::Odbc),
      commandTimeout_(settings.commandTimeoutSeconds),
      name_(QStringLiteral("k2-target-%1").arg(++connectionCounter)) {
    if (sqlite_) {
        // Opening a missing file would make an empty database and hide a wrong path.
        checkRegularFile(settings.databaseName, FileRole::SqliteTarget);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(settings.databaseName, ec)) {
            throw DataError(
                QCoreApplication::translate("target", "The target database %1 does not exist.")
                    .arg(QString::fromStdString(context_->target))
                    .toStdString());
        }
    }
    const QString driver = fromUtf8(settings.driver);
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw DataError(QCoreApplication::translate(
                            "target",
                            "The target database %1 cannot be opened: the database driver %2 is "
                            "not installed. Ask the administrator to install the package %3.")
                            .arg(QString::fromStdString(context_->target),
                                 QString::fromStdString(settings.driver),
                                 driverPackage(settings.driver))
                            .toStdString());
    }
    db_ = QSqlDatabase::addDatabase(driver, name_);
    db_.setDatabaseName(fromUtf8(settings.databaseName));
    if (!settings.host.empty()) db_.setHostName(fromUtf8(settings.host));
    if (settings.port > 0) db_.setPort(settings.port);
    if (!settings.user.empty()) db_.setUserName(fromUtf8(settings.user));
    if (!settings.password.empty()) db_.setPassword(fromUtf8(settings.password));
    db_.setConnectOptions(fromUtf8(settings.connectOptions));
    if (!db_.open()) {
        const std::string reason = driverMessage(db_.lastError());
        release();
        throw openFailure(context_->target, reason);
    }
    if (sqlite_) relaxSyncUnderWriteAheadLog();
    limitOdbcConnection();
}

QtSqlRunner::~QtSqlRunner() {
    release();
}

// A SQLite database in write-ahead-log mode commits without a full sync of
// the file; a power cut may then lose the last rows committed, never the
// database's consistency. Databases in other journal modes keep SQLite's
// default, a sync per commit.
//
// The undo record of each row's savepoint stays in memory: past 64 KiB (a row
// that changes spda, spdw, the journal and their indexes) SQLite would write
// it to a temporary file, page by page, for every row.
void QtSqlRunner::relaxSyncUnderWriteAheadLog() {
    QSqlQuery q(db_);
    q.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    q.finish();
    if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next() &&
        q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0) {
        q.finish();
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
}

void* QtSqlRunner::nativeHandle(const char* typeName) const {
    if (!db_.isOpen()) return nullptr;
    const QVariant handle = db_.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), typeName) != 0) return nullptr;
    return *static_cast<void* const*>(handle.constData());
}

std::unique_ptr<Cursor> QtSqlRunner::query(const PreparedStatement& statement) {
    QSqlQuery& q = run(statement);
    QStringList names;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i) names.push_back(record.fieldName(i));
    TargetRows rows;
    while (q.next()) {
        std::vector<QVariant> row;
        row.reserve(static_cast<size_t>(record.count()));
        for (int i = 0; i < record.count(); ++i) row.push_back(q.value(i));
        rows.push_back(std::move(row));
    }
    if (q.lastError().isValid()) fail(statement, q.lastError());
    q.finish();
    return std::make_unique<TargetCursor>(context_,
                                          std::make_shared<const std::string>(statement.text),
                                          std::move(names), std::move(rows));
}

void QtSqlRunner::execute(const PreparedStatement& statement) {
    run(statement).finish();
}

void QtSqlRunner::control(const std::string& sql) {
    PreparedStatement st;
    st.text = text::utf8ToGbk(sql);
    st.positional = st.text;
    runPlain(st).finish();
}

void QtSqlRunner::beginTransaction() {
    requireOpen("begin a transaction");
    // IMMEDIATE takes SQLite's write lock at once, waiting for it under the
    // busy timeout; a deferred transaction that reads first would fail at
    // once with "database is locked" when another writer holds it.
    if (sqlite_) {
        control("BEGIN IMMEDIATE");
        return;
    }
    if (!db_.transaction()) {
        throw targetFailure(context_->target, "begin a transaction",
                            driverMessage(db_.lastError()));
    }
}

void QtSqlRunner::commit() {
    requireOpen("commit the transaction");
    if (!db_.commit()) {
        const std::string why = driverMessage(db_.lastError());
        const DataError e = targetFailure(context_->target, "commit the transaction", why);
        // ODBC's communication link failure: the answer never came, and the
        // server may have stored the transaction or not. SQLite is a file:
        // its commit either happened or did not.
        if (!sqlite_ && (why.find("08S01") != std::string::npos ||
                         why.find("Communication link failure") != std::string::npos))
            throw CommitUnknown(e);
        throw e;
    }
}

void QtSqlRunner::rollback() {
    requireOpen("roll the transaction back");
    if (!db_.rollback()) {
        throw targetFailure(context_->target, "roll the transaction back",
                            driverMessage(db_.lastError()));
    }
}

// One without parameters goes as plain text: PostgreSQL cannot prepare every
// statement (TRUNCATE).
QSqlQuery& QtSqlRunner::runPlain(const PreparedStatement& statement) {
    if (!db_.isOpen())
        throw statementFailure(context_->target, statement.text, "the connection to it is lost.");
    const QString sql =
        sqlite_ ? fromGbk(truncateAsDelete(statement.text)) : fromGbk(statement.text);
    plain_ = QSqlQuery(db_);
    plain_.setForwardOnly(true);
    if (!plain_.exec(sql)) fail(statement, plain_.lastError());
    return plain_;
}

namespace {

// An ODBC handle that Qt's driver gives as a QVariant, or null.
SQLHANDLE odbcHandle(const QVariant& handle) {
    if (!handle.isValid() || qstrcmp(handle.typeName(), "void*") != 0) return nullptr;
    return *static_cast<const SQLHANDLE*>(handle.constData());
}

SQLPOINTER seconds(int n) {
    return reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(n));
}

}  // namespace

// ODBC bounds a statement by SQL_ATTR_QUERY_TIMEOUT of its handle, which the
// driver enforces. Set on the connection it is the default of every
// statement the driver allocates afterwards (Qt allocates one per plain
// statement); a driver that takes it only per statement still gets it on
// each prepared one.
void QtSqlRunner::limitOdbcConnection() const {
    if (!odbc_ || commandTimeout_ <= 0) return;
    if (SQLHANDLE connection = odbcHandle(db_.driver()->handle()))
        SQLSetConnectAttr(connection, SQL_ATTR_QUERY_TIMEOUT, seconds(commandTimeout_), 0);
}

void QtSqlRunner::limitStatement(const QSqlQuery& query) const {
    if (!odbc_ || commandTimeout_ <= 0) return;
    if (SQLHANDLE statement = odbcHandle(query.result()->handle()))
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, seconds(commandTimeout_), 0);
}

// One with parameters is prepared once per text and kept for the next row.
QSqlQuery& QtSqlRunner::run(const PreparedStatement& statement) {
    if (statement.names.empty()) return runPlain(statement);
    if (!db_.isOpen())
        throw statementFailure(context_->target, statement.text, "the connection to it is lost.");
    auto it = prepared_.find(statement.positional);
    if (it == prepared_.end()) {
        if (prepared_.size() >= kPreparedLimit) prepared_.clear();
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.prepare(fromGbk(statement.positional))) fail(statement, q.lastError());
        limitStatement(q);
        it = prepared_.emplace(statement.positional, std::move(q)).first;
    }
    QSqlQuery& q = it->second;
    for (size_t i = 0; i < statement.values.size(); ++i) {
        q.bindValue(static_cast<int>(i), toQt(statement.values[i]));
    }
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        prepared_.erase(it);  // a failed statement is prepared afresh next time
        fail(statement, error);
    }
    return q;
}

std::string QtSqlRunner::driverMessage(const QSqlError& error) const {
    std::string message = error.text().trimmed().toStdString();
    if (message.empty()) message = "the driver gives no reason";
    return scrubSecrets(message, context_->secrets);
}

void QtSqlRunner::fail(const PreparedStatement& statement, const QSqlError& error) const {
    throw statementFailure(context_->target, statement.text, driverMessage(error));
}

// Qt's driver marks the connection closed once the server is gone, and
// would only print a warning of its own for every later statement.
void QtSqlRunner::requireOpen(const char* what) const {
    if (!db_.isOpen()) throw targetFailure(context_->target, what, "the connection to it is lost.");
}

// Every query goes before the connection: Qt removes a connection cleanly
// only when nothing uses it any more.
void QtSqlRunner::release() {
    prepared_.clear();
    plain_ = QSqlQuery();
    if (db_.isValid()) db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

}  // namespace k2
