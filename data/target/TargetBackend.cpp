// The target database through Qt SQL, as the data-link file names it.

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>
#include <type_traits>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "data/target/TargetBackend.h"

#include "data/Backend.h"
#include "data/DataError.h"
#include "data/target/DataLinkFile.h"
#include "data/target/TargetProviders.h"
#include "text/Gbk.h"

namespace k2 {

namespace {

QString fromGbk(std::string_view gbk) {
    return QString::fromStdString(text::gbkToUtf8(gbk));
}

std::string toGbk(const QString& s) {
    return text::utf8ToGbk(s.toStdString());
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

// SQLite has no TRUNCATE; DELETE FROM empties the table the same way.
QString forSqlite(const QString& sql) {
    static const QRegularExpression truncate(QStringLiteral("^\\s*truncate\\s+(?:table\\s+)?"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = truncate.match(sql);
    if (!m.hasMatch()) return sql;
    return QStringLiteral("DELETE FROM ") + sql.mid(m.capturedEnd());
}

// A bound value as PostgreSQL's text form, UTF-8. PostgreSQL text holds no
// NUL byte, and libpq would end the value there: refuse it instead.
std::string postgresText(const BoundValue& value, const std::string& name) {
    return std::visit(
        [&name](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                if (std::isnan(v)) return "NaN";
                if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
                char buffer[32];
                const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
                return std::string(buffer, r.ptr);
            } else if constexpr (std::is_same_v<T, Currency>) {
                return v.toString();
            } else {
                if (v.find('\0') != std::string::npos) {
                    throw DataError("The value for :" + text::gbkToUtf8(name) +
                                    " holds a NUL byte, which PostgreSQL text cannot store.");
                }
                return text::gbkToUtf8(v);
            }
        },
        value);
}

// The "?" markers outside quoted literals as PostgreSQL's $1, $2, ...
std::string dollarMarkers(const std::string& sql) {
    std::string out;
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
            out.push_back(c);
        } else if (c == '\'' || c == '"') {
            quote = c;
            out.push_back(c);
        } else if (c == '?') {
            out += "$" + std::to_string(++n);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A column of a libpq result in the type that Qt's driver would give it.
QVariant postgresValue(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) return QVariant();
    const char* text = PQgetvalue(result, row, column);
    switch (PQftype(result, column)) {
        case 16:  // bool
            return QVariant(text[0] == 't');
        case 20:  // int8
        case 21:  // int2
        case 23:  // int4
            return QVariant(QByteArray(text).toLongLong());
        case 700:   // float4
        case 701:   // float8
        case 1700:  // numeric
            return QVariant(QByteArray(text).toDouble());
        default:
            return QVariant(QString::fromUtf8(text));
    }
}

// A result held in memory, so that nothing stays open on the database.
class TargetCursor : public Cursor {
public:
    TargetCursor(std::string source, QStringList names, std::vector<std::vector<QVariant>> rows)
        : source_(std::move(source)), names_(std::move(names)), rows_(std::move(rows)) {}

    int rowCount() const override { return static_cast<int>(rows_.size()); }

    bool hasField(std::string_view gbkName) const override { return find(gbkName) >= 0; }

    std::string text(int row, std::string_view gbkName) const override {
        const QVariant& v = value(row, gbkName);
        if (v.isNull()) return std::string();
        switch (v.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
                return QString::number(v.toDouble(), 'g', 15).toStdString();
            case QMetaType::Bool:
                return v.toBool() ? "True" : "False";
            case QMetaType::QByteArray:
                return text::utf8ToGbk(v.toByteArray().toStdString());
            case QMetaType::QDateTime:
                return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
            case QMetaType::QDate:
                return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
            default:
                return toGbk(v.toString());
        }
    }

    std::int32_t integer(int row, std::string_view gbkName) const override {
        const QVariant& v = value(row, gbkName);
        if (v.isNull()) return 0;
        double d = 0;
        switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Bool: {
                bool ok = false;
                const qlonglong i = v.toLongLong(&ok);
                if (!ok || i < std::numeric_limits<std::int32_t>::min() ||
                    i > std::numeric_limits<std::int32_t>::max()) {
                    failConversion(row, gbkName, v, "a 32-bit integer");
                }
                return static_cast<std::int32_t>(i);
            }
            case QMetaType::Double:
            case QMetaType::Float:
                d = v.toDouble();
                break;
            default:
                d = parseNumber(row, gbkName, v, "a 32-bit integer");
                break;
        }
        // Halves go to the even neighbour, as the default rounding mode does.
        const double r = std::nearbyint(d);
        if (!std::isfinite(r) || r < std::numeric_limits<std::int32_t>::min() ||
            r > std::numeric_limits<std::int32_t>::max()) {
            failConversion(row, gbkName, v, "a 32-bit integer");
        }
        return static_cast<std::int32_t>(r);
    }

    double number(int row, std::string_view gbkName) const override {
        const QVariant& v = value(row, gbkName);
        if (v.isNull()) return 0;
        switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Bool:
            case QMetaType::Double:
            case QMetaType::Float:
                return v.toDouble();
            default:
                return parseNumber(row, gbkName, v, "a number");
        }
    }

private:
    int find(std::string_view gbkName) const {
        const QString name = fromGbk(gbkName);
        for (qsizetype i = 0; i < names_.size(); ++i) {
            if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
        }
        return -1;
    }

    const QVariant& value(int row, std::string_view gbkName) const {
        const int column = find(gbkName);
        if (column < 0) {
            throw DataError("The field \"" + text::gbkToUtf8(gbkName) +
                            "\" is not in the result of " + source_ + ".");
        }
        if (row < 0 || row >= rowCount()) {
            throw DataError("There is no row " + std::to_string(row + 1) + " in the result of " +
                            source_ + ".");
        }
        return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
    }

    double parseNumber(int row, std::string_view gbkName, const QVariant& v,
                       const char* what) const {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok) failConversion(row, gbkName, v, what);
        return d;
    }

    [[noreturn]] void failConversion(int row, std::string_view gbkName, const QVariant& v,
                                     const char* what) const {
        throw DataError("The field \"" + text::gbkToUtf8(gbkName) + "\" in row " +
                        std::to_string(row + 1) + " of the result of " + source_ + " holds \"" +
                        v.toString().toStdString() + "\", which is not " + what + ".");
    }

    std::string source_;  // UTF-8, for messages
    QStringList names_;
    std::vector<std::vector<QVariant>> rows_;
};

std::atomic<unsigned> connectionCounter{0};

class TargetBackend : public Backend {
public:
    TargetBackend(TargetSettings settings, std::string dataLinkPath)
        : settings_(std::move(settings)),
          dataLinkPath_(std::move(dataLinkPath)),
          name_(QStringLiteral("k2-target-%1").arg(++connectionCounter)) {
        if (settings_.engine == TargetEngine::Sqlite) {
            // Opening a missing file would make an empty database and hide a wrong path.
            std::error_code ec;
            if (!std::filesystem::is_regular_file(settings_.databaseName, ec)) {
                throw DataError("The target database " + describe() + " does not exist.");
            }
        }
        const QString driver = fromUtf8(settings_.driver);
        if (!QSqlDatabase::isDriverAvailable(driver)) {
            throw DataError("The target database " + describe() +
                            " cannot be opened: the Qt SQL driver " + settings_.driver +
                            " is not installed.");
        }
        db_ = QSqlDatabase::addDatabase(driver, name_);
        db_.setDatabaseName(fromUtf8(settings_.databaseName));
        if (!settings_.host.empty()) db_.setHostName(fromUtf8(settings_.host));
        if (settings_.port > 0) db_.setPort(settings_.port);
        if (!settings_.user.empty()) db_.setUserName(fromUtf8(settings_.user));
        if (!settings_.password.empty()) db_.setPassword(fromUtf8(settings_.password));
        db_.setConnectOptions(fromUtf8(settings_.connectOptions));
        if (!db_.open()) {
            const std::string reason = driverMessage(db_.lastError());
            release();
            throw DataError("The target database " + describe() + " cannot be opened: " + reason);
        }
        if (settings_.engine == TargetEngine::Sqlite) relaxSyncUnderWriteAheadLog();
        // The server's notices (a shutdown's "terminating connection", say)
        // would go to standard error beside the tool's own message.
        if (settings_.engine == TargetEngine::Postgres) {
            if (PGconn* conn = postgresConnection())
                PQsetNoticeProcessor(
                    conn, [](void*, const char*) {}, nullptr);
        }
    }

    ~TargetBackend() override { release(); }

    // A SQLite database in write-ahead-log mode commits without a full sync of
    // the file; a power cut may then lose the last rows committed, never the
    // database's consistency. Databases in other journal modes keep SQLite's
    // default, a sync per commit.
    void relaxSyncUnderWriteAheadLog() {
        QSqlQuery q(db_);
        if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next() &&
            q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0) {
            q.finish();
            q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        }
    }

    std::string describe() const override {
        return settings_.description + " (data-link file " + dataLinkPath_ + ")";
    }

    std::unique_ptr<Cursor> openQuery(const PreparedStatement& statement) override {
        if (PGconn* conn = boundOnPostgres(statement)) return postgresQuery(conn, statement);
        if (sqlite3* handle = boundOnSqlite(statement)) return sqliteQuery(handle, statement);
        QSqlQuery& q = run(statement);
        QStringList names;
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i) names.push_back(record.fieldName(i));
        std::vector<std::vector<QVariant>> rows;
        while (q.next()) {
            std::vector<QVariant> row;
            row.reserve(static_cast<size_t>(record.count()));
            for (int i = 0; i < record.count(); ++i) row.push_back(q.value(i));
            rows.push_back(std::move(row));
        }
        if (q.lastError().isValid()) fail(statement, q.lastError());
        q.finish();
        return std::make_unique<TargetCursor>(statementSource(statement), std::move(names),
                                              std::move(rows));
    }

    void execute(const PreparedStatement& statement) override {
        if (PGconn* conn = boundOnPostgres(statement)) {
            PQclear(postgresExec(conn, statement));
            return;
        }
        if (sqlite3* handle = boundOnSqlite(statement)) {
            sqliteRun(handle, statement, nullptr);
            return;
        }
        run(statement).finish();
    }

    void beginTransaction() override {
        requireOpen("begin a transaction");
        if (!db_.transaction()) failTransaction("begin a transaction");
    }
    void commit() override {
        requireOpen("commit the transaction");
        if (!db_.commit()) failTransaction("commit the transaction");
    }
    void rollback() override {
        requireOpen("roll the transaction back");
        if (!db_.rollback()) failTransaction("roll the transaction back");
    }

    // SQLite, PostgreSQL and MySQL/MariaDB share the standard savepoint
    // statements; behind ODBC the dialect is unknown.
    bool supportsSavepoints() const override { return settings_.engine != TargetEngine::Odbc; }
    void savepoint(const std::string& name) override { plainStatement("SAVEPOINT " + name); }
    void releaseSavepoint(const std::string& name) override {
        plainStatement("RELEASE SAVEPOINT " + name);
    }
    void rollbackToSavepoint(const std::string& name) override {
        plainStatement("ROLLBACK TO SAVEPOINT " + name);
    }

private:
    // On SQLite, statements with parameters go to libsqlite3 on the driver's
    // own connection: the statement is prepared once and each row's values are
    // bound straight to it. Qt SQL's positional binding formats a placeholder
    // name for every value, which was a large part of a converted row's cost.
    // The same transactions and savepoints apply, as it is the same connection.
    sqlite3* boundOnSqlite(const PreparedStatement& statement) const {
        if (statement.names.empty()) return nullptr;
        return sqliteHandle();
    }

    sqlite3* sqliteHandle() const {
        if (settings_.engine != TargetEngine::Sqlite || !db_.isOpen()) return nullptr;
        const QVariant handle = db_.driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
        return *static_cast<sqlite3* const*>(handle.constData());
    }

    // Runs the statement with its values; collects the rows into `rows` when given.
    void sqliteRun(sqlite3* handle, const PreparedStatement& statement,
                   std::vector<std::vector<QVariant>>* rows, QStringList* names = nullptr) {
        auto it = sqlitePrepared_.find(statement.positional);
        if (it == sqlitePrepared_.end()) {
            if (sqlitePrepared_.size() >= kPreparedLimit) finalizeSqlite();
            const std::string sql = text::gbkToUtf8(statement.positional);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &st,
                                   nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                failSqlite(handle, statement);
            }
            it = sqlitePrepared_.emplace(statement.positional, st).first;
        }
        sqlite3_stmt* st = it->second;
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        for (size_t i = 0; i < statement.values.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::int32_t>) {
                        rc = sqlite3_bind_int(st, index, v);
                    } else if constexpr (std::is_same_v<T, double>) {
                        rc = sqlite3_bind_double(st, index, v);
                    } else if constexpr (std::is_same_v<T, Currency>) {
                        // Its exact decimal: a numeric column keeps 3.1416 as 3.1416.
                        const std::string digits = v.toString();
                        rc = sqlite3_bind_text(st, index, digits.data(),
                                               static_cast<int>(digits.size()), SQLITE_TRANSIENT);
                    } else {
                        const std::string utf8 = text::gbkToUtf8(v);
                        rc = sqlite3_bind_text(st, index, utf8.data(),
                                               static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
                    }
                },
                statement.values[i]);
            if (rc != SQLITE_OK) failSqlite(handle, statement);
        }
        if (names) {
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                names->push_back(QString::fromUtf8(sqlite3_column_name(st, c)));
        }
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                sqlite3_reset(st);
                failSqlite(handle, statement);
            }
            if (!rows) continue;
            const int columns = sqlite3_column_count(st);
            std::vector<QVariant> row;
            row.reserve(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) row.push_back(sqliteValue(st, c));
            rows->push_back(std::move(row));
        }
        sqlite3_reset(st);
    }

    // A column as Qt's SQLite driver gives it.
    static QVariant sqliteValue(sqlite3_stmt* st, int c) {
        switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, c)));
            case SQLITE_FLOAT:
                return QVariant(sqlite3_column_double(st, c));
            case SQLITE_BLOB:
                return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                           sqlite3_column_bytes(st, c)));
            case SQLITE_NULL:
                return QVariant();
            default:
                return QVariant(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                      sqlite3_column_bytes(st, c)));
        }
    }

    std::unique_ptr<Cursor> sqliteQuery(sqlite3* handle, const PreparedStatement& statement) {
        QStringList names;
        std::vector<std::vector<QVariant>> rows;
        sqliteRun(handle, statement, &rows, &names);
        return std::make_unique<TargetCursor>(statementSource(statement), std::move(names),
                                              std::move(rows));
    }

    [[noreturn]] void failSqlite(sqlite3* handle, const PreparedStatement& statement) const {
        std::string why = sqlite3_errmsg(handle);
        if (why.empty()) why = "SQLite gives no reason";
        throw DataError("The target database " + describe() + " could not run the statement \"" +
                        text::gbkToUtf8(statement.text) + "\": " + why);
    }

    void finalizeSqlite() {
        for (auto& entry : sqlitePrepared_) sqlite3_finalize(entry.second);
        sqlitePrepared_.clear();
    }

    // Qt's PostgreSQL driver writes every bound value into the text of an
    // EXECUTE statement, quoted by itself. Statements with parameters go to
    // libpq on the driver's own connection instead, the values apart from the
    // statement. The connection for that, or null when not on PostgreSQL.
    PGconn* boundOnPostgres(const PreparedStatement& statement) const {
        if (settings_.engine != TargetEngine::Postgres || statement.names.empty()) return nullptr;
        return postgresConnection();
    }

    PGconn* postgresConnection() const {
        const QVariant handle = db_.driver()->handle();
        // The driver names the type after libpq's struct.
        if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                                  qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
            return nullptr;
        }
        return *static_cast<PGconn* const*>(handle.constData());
    }

    // Prepares the statement once per text and runs it with the values as
    // parameters. The caller clears the result.
    PGresult* postgresExec(PGconn* conn, const PreparedStatement& statement) {
        std::vector<std::string> values;
        values.reserve(statement.values.size());
        for (size_t i = 0; i < statement.values.size(); ++i) {
            try {
                values.push_back(postgresText(statement.values[i], statement.names[i]));
            } catch (const DataError& e) {
                failPostgres(statement, e.what());
            }
        }
        auto it = pgPrepared_.find(statement.positional);
        if (it == pgPrepared_.end()) {
            if (pgPrepared_.size() >= kPreparedLimit) {
                for (const auto& entry : pgPrepared_)
                    PQclear(PQexec(conn, ("DEALLOCATE " + entry.second).c_str()));
                pgPrepared_.clear();
            }
            const std::string name = "k2stmt_" + std::to_string(++pgStatements_);
            const std::string sql = dollarMarkers(text::gbkToUtf8(statement.positional));
            PGresult* prepared = PQprepare(conn, name.c_str(), sql.c_str(),
                                           static_cast<int>(values.size()), nullptr);
            const bool ok = prepared && PQresultStatus(prepared) == PGRES_COMMAND_OK;
            const std::string why = postgresMessage(conn, prepared);
            PQclear(prepared);
            if (!ok) failPostgres(statement, why);
            it = pgPrepared_.emplace(statement.positional, name).first;
        }
        std::vector<const char*> pointers;
        for (const auto& v : values) pointers.push_back(v.c_str());
        PGresult* result =
            PQexecPrepared(conn, it->second.c_str(), static_cast<int>(pointers.size()),
                           pointers.data(), nullptr, nullptr, 0);
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string why = postgresMessage(conn, result);
            PQclear(result);
            failPostgres(statement, why);
        }
        return result;
    }

    std::unique_ptr<Cursor> postgresQuery(PGconn* conn, const PreparedStatement& statement) {
        PGresult* result = postgresExec(conn, statement);
        QStringList names;
        const int columns = PQnfields(result);
        for (int c = 0; c < columns; ++c) names.push_back(QString::fromUtf8(PQfname(result, c)));
        std::vector<std::vector<QVariant>> rows(static_cast<size_t>(PQntuples(result)));
        for (int r = 0; r < PQntuples(result); ++r) {
            rows[static_cast<size_t>(r)].reserve(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c)
                rows[static_cast<size_t>(r)].push_back(postgresValue(result, r, c));
        }
        PQclear(result);
        return std::make_unique<TargetCursor>(statementSource(statement), std::move(names),
                                              std::move(rows));
    }

    std::string postgresMessage(PGconn* conn, const PGresult* result) const {
        QString message = QString::fromUtf8(result ? PQresultErrorMessage(result) : "");
        if (message.trimmed().isEmpty()) message = QString::fromUtf8(PQerrorMessage(conn));
        std::string text = message.trimmed().toStdString();
        if (text.empty()) text = "the server gives no reason";
        return scrubSecrets(text, settings_.secrets);
    }

    [[noreturn]] void failPostgres(const PreparedStatement& statement,
                                   const std::string& why) const {
        throw DataError("The target database " + describe() + " could not run the statement \"" +
                        text::gbkToUtf8(statement.text) + "\": " + why);
    }

    // A statement of the backend's own (savepoints). SQLite prepares these
    // once and keeps them, as a savepoint is taken for every converted row;
    // PostgreSQL cannot prepare them, so they go as plain text elsewhere.
    void plainStatement(const std::string& sql) {
        PreparedStatement st;
        st.text = sql;
        st.positional = sql;
        if (sqlite3* handle = sqliteHandle()) {
            sqliteRun(handle, st, nullptr);
            return;
        }
        run(st).finish();
    }

    // The statement run on the database. One without parameters goes as plain
    // text: PostgreSQL cannot prepare every statement (TRUNCATE). One with
    // parameters is prepared once per text and kept for the next row.
    QSqlQuery& run(const PreparedStatement& statement) {
        if (!db_.isOpen()) failLost(statement);
        if (statement.names.empty()) {
            QString sql = fromGbk(statement.text);
            if (settings_.engine == TargetEngine::Sqlite) sql = forSqlite(sql);
            plain_ = QSqlQuery(db_);
            plain_.setForwardOnly(true);
            if (!plain_.exec(sql)) fail(statement, plain_.lastError());
            return plain_;
        }
        auto it = prepared_.find(statement.positional);
        if (it == prepared_.end()) {
            if (prepared_.size() >= kPreparedLimit) prepared_.clear();
            QSqlQuery q(db_);
            q.setForwardOnly(true);
            if (!q.prepare(fromGbk(statement.positional))) fail(statement, q.lastError());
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

    std::string statementSource(const PreparedStatement& statement) const {
        return "the statement \"" + text::gbkToUtf8(statement.text) + "\" on the target database " +
               describe();
    }

    std::string driverMessage(const QSqlError& error) const {
        std::string message = error.text().trimmed().toStdString();
        if (message.empty()) message = "the driver gives no reason";
        return scrubSecrets(message, settings_.secrets);
    }

    [[noreturn]] void fail(const PreparedStatement& statement, const QSqlError& error) const {
        throw DataError("The target database " + describe() + " could not run the statement \"" +
                        text::gbkToUtf8(statement.text) + "\": " + driverMessage(error));
    }

    // Qt's driver marks the connection closed once the server is gone, and
    // would only print a warning of its own for every later statement.
    void requireOpen(const char* what) const {
        if (!db_.isOpen()) {
            throw DataError("The target database " + describe() + " could not " + what +
                            ": the connection to it is lost.");
        }
    }

    [[noreturn]] void failLost(const PreparedStatement& statement) const {
        throw DataError("The target database " + describe() + " could not run the statement \"" +
                        text::gbkToUtf8(statement.text) + "\": the connection to it is lost.");
    }

    [[noreturn]] void failTransaction(const char* what) const {
        throw DataError("The target database " + describe() + " could not " + what + ": " +
                        driverMessage(db_.lastError()));
    }

    // Every query goes before the connection: Qt removes a connection cleanly
    // only when nothing uses it any more.
    void release() {
        finalizeSqlite();  // before the connection closes
        prepared_.clear();
        pgPrepared_.clear();  // they end with the connection
        plain_ = QSqlQuery();
        if (db_.isValid()) db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }

    static constexpr size_t kPreparedLimit = 16;

    TargetSettings settings_;
    std::string dataLinkPath_;
    QString name_;
    QSqlDatabase db_;
    std::map<std::string, QSqlQuery> prepared_;      // by positional text
    std::map<std::string, std::string> pgPrepared_;  // libpq statement names, by positional text
    std::map<std::string, sqlite3_stmt*> sqlitePrepared_;  // by positional text
    unsigned pgStatements_ = 0;
    QSqlQuery plain_;
};

}  // namespace

std::unique_ptr<Backend> openTargetBackend(const ConnectionString& cs) {
    const std::string path = cs.value("File Name");
    if (path.empty()) throw DataError("The target connection string names no data-link file.");
    const ConnectionString init = ConnectionString::parse(readDataLinkFile(path));
    TargetSettings settings;
    try {
        settings = targetSettings(init, std::filesystem::path(path).parent_path());
    } catch (const DataError& e) {
        throw DataError("The data-link file " + path + " cannot be used: " + e.what());
    }
    return std::make_unique<TargetBackend>(std::move(settings), path);
}

}  // namespace k2
