#include "data/target/PostgresRunner.h"

#include <libpq-fe.h>

#include <algorithm>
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
    const std::string& name = prepared(statement);
    PostgresResult result;
    if (sent_.empty()) {
        result = run(statement);
    } else {
        const Values v = values(statement);
        const int sent =
            PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(v.pointers.size()),
                                v.pointers.data(), nullptr, nullptr, 0);
        const std::optional<Failure> failure = sync(sent ? &result : nullptr);
        if (failure) failDeferred(*failure);
        if (!succeeded(result.get())) fail(statement.text, message(result.get()));
    }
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
    return std::make_unique<TargetCursor>(context_, texts_[statement.id], std::move(names),
                                          std::move(rows));
}

void PostgresRunner::execute(const PreparedStatement& statement) {
    const std::string& name = prepared(statement);
    if (!defer_) {
        run(statement);
        return;
    }
    const Values v = values(statement);
    enterPipeline();
    if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(v.pointers.size()),
                             v.pointers.data(), nullptr, nullptr, 0)) {
        flush();
        fail(statement.text, message(nullptr));
    }
    sent_.push_back(Sent{texts_[statement.id], {}, {}});
}

namespace {

// The savepoint that a savepoint statement of the backend opens or ends.
std::string after(const std::string& sql, std::string_view prefix) {
    return std::string_view(sql).starts_with(prefix) ? sql.substr(prefix.size()) : std::string();
}

}  // namespace

void PostgresRunner::control(const std::string& sql) {
    Sent entry{std::make_shared<const std::string>(sql), after(sql, "SAVEPOINT "),
               after(sql, "RELEASE SAVEPOINT ")};
    if (!defer_) {
        const PostgresResult result(PQexec(conn_, sql.c_str()));
        if (!succeeded(result.get())) fail(sql, message(result.get()));
        if (!entry.savepoint.empty()) savepoints_.push_back(entry.savepoint);
        return;
    }
    enterPipeline();
    if (!PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        flush();
        fail(sql, message(nullptr));
    }
    sent_.push_back(std::move(entry));
}

void PostgresRunner::deferWrites(bool on) {
    if (!on && !sent_.empty()) sync(nullptr);
    defer_ = on;
    savepoints_.clear();
}

void PostgresRunner::flush() {
    if (sent_.empty()) return;
    if (const std::optional<Failure> failure = sync(nullptr)) failDeferred(*failure);
}

void PostgresRunner::cancel() noexcept {
    if (PGcancel* c = PQgetCancel(conn_)) {
        char why[256];
        PQcancel(c, why, sizeof why);
        PQfreeCancel(c);
    }
}

void PostgresRunner::enterPipeline() {
    if (!pipeline_) pipeline_ = PQenterPipelineMode(conn_) == 1;
}

std::optional<PostgresRunner::Failure> PostgresRunner::sync(PostgresResult* last) {
    PQpipelineSync(conn_);
    PQflush(conn_);
    std::optional<Failure> failure = readSent();
    if (last) {
        *last = PostgresResult(PQgetResult(conn_));
        if (*last) PostgresResult(PQgetResult(conn_));  // the null that ends it
    }
    // Up to the sync's own result; a lost connection gives nulls.
    while (PGresult* r = PQgetResult(conn_)) {
        const bool synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (synced) break;
    }
    PQexitPipelineMode(conn_);
    pipeline_ = PQpipelineStatus(conn_) != PQ_PIPELINE_OFF;
    if (failure) recover();
    return failure;
}

// Each statement's result is followed by a null; after the first failure
// the rest come back aborted.
std::optional<PostgresRunner::Failure> PostgresRunner::readSent() {
    std::optional<Failure> failure;
    for (const Sent& s : sent_) {
        const PostgresResult r(PQgetResult(conn_));
        if (r) PostgresResult(PQgetResult(conn_));
        if (failure) continue;
        if (!succeeded(r.get())) {
            failure = Failure{s.text, message(r.get())};
            continue;
        }
        if (!s.savepoint.empty()) savepoints_.push_back(s.savepoint);
        if (!s.released.empty()) {
            auto it = std::find(savepoints_.begin(), savepoints_.end(), s.released);
            savepoints_.erase(it, savepoints_.end());
        }
    }
    sent_.clear();
    return failure;
}

// A statement sent ahead failed and the transaction refuses everything
// until it goes back to the savepoint that was open then: the work of that
// savepoint (the last row) is undone, the savepoint itself stays, and the
// rows before it can still be committed.
void PostgresRunner::recover() {
    if (savepoints_.empty()) return;
    PostgresResult(PQexec(conn_, ("ROLLBACK TO SAVEPOINT " + savepoints_.back()).c_str()));
}

void PostgresRunner::failDeferred(const Failure& failure) const {
    const DataError e = statementFailure(context_->target, *failure.text, failure.why);
    throw DeferredFailure(e.headline(), e.detail());
}

PostgresRunner::Values PostgresRunner::values(const PreparedStatement& statement) const {
    Values v;
    v.texts.reserve(statement.values.size());
    for (size_t i = 0; i < statement.values.size(); ++i) {
        try {
            v.texts.push_back(postgresText(statement.values[i], statement.names[i]));
        } catch (const DataError& e) {
            fail(statement.text, e.what());
        }
    }
    v.pointers.reserve(v.texts.size());
    for (const auto& t : v.texts) v.pointers.push_back(t.c_str());
    return v;
}

// Runs the statement with its values as parameters and waits for it.
PostgresResult PostgresRunner::run(const PreparedStatement& statement) {
    const Values v = values(statement);
    PostgresResult result(PQexecPrepared(conn_, prepared(statement).c_str(),
                                         static_cast<int>(v.pointers.size()), v.pointers.data(),
                                         nullptr, nullptr, 0));
    if (!succeeded(result.get())) fail(statement.text, message(result.get()));
    return result;
}

// The server-side name of the statement, prepared on first use; what was
// sent ahead is waited for first, as preparing waits.
const std::string& PostgresRunner::prepared(const PreparedStatement& statement) {
    auto it = prepared_.find(statement.id);
    if (it != prepared_.end()) return it->second;
    flush();
    if (prepared_.size() >= kPreparedLimit) {
        for (const auto& entry : prepared_)
            PostgresResult(PQexec(conn_, ("DEALLOCATE " + entry.second).c_str()));
        prepared_.clear();
        texts_.clear();
    }
    const std::string name = "k2stmt_" + std::to_string(++statements_);
    const std::string sql = dollarMarkers(text::gbkToUtf8(statement.positional));
    const PostgresResult result(PQprepare(conn_, name.c_str(), sql.c_str(),
                                          static_cast<int>(statement.values.size()), nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        fail(statement.text, message(result.get()));
    texts_[statement.id] = std::make_shared<const std::string>(statement.text);
    return prepared_.emplace(statement.id, name).first->second;
}

std::string PostgresRunner::message(const PGresult* result) const {
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "");
    if (text.trimmed().isEmpty()) text = QString::fromUtf8(PQerrorMessage(conn_));
    std::string out = text.trimmed().toStdString();
    if (out.empty()) out = "the server gives no reason";
    return scrubSecrets(out, context_->secrets);
}

void PostgresRunner::fail(std::string_view gbkStatement, const std::string& why) const {
    throw statementFailure(context_->target, gbkStatement, why);
}

}  // namespace k2
