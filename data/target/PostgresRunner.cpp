#include "data/target/PostgresRunner.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <type_traits>

#include "data/DataError.h"
#include "data/target/StatementFailure.h"
#include "data/target/TargetProviders.h"
#include "text/Gbk.h"

namespace k2 {

namespace {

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

bool succeeded(const PGresult* result) {
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

}  // namespace

void PostgresResultClear::operator()(pg_result* result) const noexcept {
    PQclear(result);
}

PostgresRunner::PostgresRunner(pg_conn* conn, std::shared_ptr<const RunnerContext> context)
    : conn_(conn), context_(std::move(context)) {
    // The server's notices (a shutdown's "terminating connection", say)
    // would go to standard error beside the tool's own message.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

std::unique_ptr<Cursor> PostgresRunner::query(const PreparedStatement& statement) {
    const PostgresResult result = run(statement);
    const PGresult* r = result.get();
    QStringList names;
    const int columns = PQnfields(r);
    for (int c = 0; c < columns; ++c) names.push_back(QString::fromUtf8(PQfname(r, c)));
    TargetRows rows(static_cast<size_t>(PQntuples(r)));
    for (int row = 0; row < PQntuples(r); ++row) {
        rows[static_cast<size_t>(row)].reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            rows[static_cast<size_t>(row)].push_back(postgresValue(r, row, c));
    }
    return std::make_unique<TargetCursor>(context_,
                                          std::make_shared<const std::string>(statement.text),
                                          std::move(names), std::move(rows));
}

void PostgresRunner::execute(const PreparedStatement& statement) {
    run(statement);
}

void PostgresRunner::control(const std::string& sql) {
    const PostgresResult result(PQexec(conn_, sql.c_str()));
    if (!succeeded(result.get()))
        throw statementFailure(context_->target, sql, message(result.get()));
}

void PostgresRunner::cancel() noexcept {
    if (PGcancel* c = PQgetCancel(conn_)) {
        char why[256];
        PQcancel(c, why, sizeof why);
        PQfreeCancel(c);
    }
}

// Runs the statement with its values as parameters.
PostgresResult PostgresRunner::run(const PreparedStatement& statement) {
    std::vector<std::string> values;
    values.reserve(statement.values.size());
    for (size_t i = 0; i < statement.values.size(); ++i) {
        try {
            values.push_back(postgresText(statement.values[i], statement.names[i]));
        } catch (const DataError& e) {
            fail(statement, e.what());
        }
    }
    const std::string& name = prepared(statement);
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const auto& v : values) pointers.push_back(v.c_str());
    PostgresResult result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(pointers.size()),
                                         pointers.data(), nullptr, nullptr, 0));
    if (!succeeded(result.get())) fail(statement, message(result.get()));
    return result;
}

// The server-side name of the statement, prepared on first use.
const std::string& PostgresRunner::prepared(const PreparedStatement& statement) {
    auto it = prepared_.find(statement.id);
    if (it != prepared_.end()) return it->second;
    if (prepared_.size() >= kPreparedLimit) {
        for (const auto& entry : prepared_)
            PostgresResult(PQexec(conn_, ("DEALLOCATE " + entry.second).c_str()));
        prepared_.clear();
    }
    const std::string name = "k2stmt_" + std::to_string(++statements_);
    const std::string sql = dollarMarkers(text::gbkToUtf8(statement.positional));
    const PostgresResult result(PQprepare(conn_, name.c_str(), sql.c_str(),
                                          static_cast<int>(statement.values.size()), nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        fail(statement, message(result.get()));
    return prepared_.emplace(statement.id, name).first->second;
}

std::string PostgresRunner::message(const PGresult* result) const {
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "");
    if (text.trimmed().isEmpty()) text = QString::fromUtf8(PQerrorMessage(conn_));
    std::string out = text.trimmed().toStdString();
    if (out.empty()) out = "the server gives no reason";
    return scrubSecrets(out, context_->secrets);
}

void PostgresRunner::fail(const PreparedStatement& statement, const std::string& why) const {
    throw statementFailure(context_->target, statement.text, why);
}

}  // namespace k2
