#include "data/target/PostgresRunner.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>
#include <thread>
#include <type_traits>

#include "data/DataError.h"
#include "data/target/PqFunctions.h"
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
                    throw DataError(
                        QCoreApplication::translate(
                            "target",
                            "A cell holds a NUL character, which a PostgreSQL database cannot "
                            "store in a text. Remove the character from the cell in the workbook "
                            "and convert again.")
                            .toStdString(),
                        "The value for :" + text::gbkToUtf8(name) +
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

// The keywords and values of libpq's connection: the server, the login and
// the settings' connect options ("name=value;name=value").
struct ConnectParameters {
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<const char*> keys, values;  // null-terminated, for libpq

    explicit ConnectParameters(const TargetSettings& s) {
        add("host", s.host);
        if (s.port > 0) add("port", std::to_string(s.port));
        add("dbname", s.databaseName);
        add("user", s.user);
        add("password", s.password);
        add("client_encoding", "UTF8");
        std::string_view options = s.connectOptions;
        while (!options.empty()) {
            const size_t end = std::min(options.find(';'), options.size());
            const std::string_view option = options.substr(0, end);
            const size_t eq = option.find('=');
            if (eq != std::string_view::npos)
                add(std::string(option.substr(0, eq)), std::string(option.substr(eq + 1)));
            options.remove_prefix(std::min(end + 1, options.size()));
        }
        for (const auto& [key, value] : entries) {
            keys.push_back(key.c_str());
            values.push_back(value.c_str());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
    void add(std::string key, std::string value) {
        if (!value.empty()) entries.emplace_back(std::move(key), std::move(value));
    }
};

// libpq's cancel request opens a connection of its own and waits for the
// server to close it; through a network that has stopped passing data that
// wait never ends. It goes on a thread of its own, which nobody waits for:
// the statement's answer, or the deadline, says what came of it.
void requestCancel(const std::shared_ptr<pg_cancel>& cancel) {
    if (!cancel) return;
    try {
        std::thread([cancel] {
            char why[256];
            PQcancel(cancel.get(), why, sizeof why);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the deadline still gives the connection up.
    }
}

// The server has this long beyond Command Timeout to say that its own
// statement_timeout ended the statement, and again after the cancel request.
constexpr std::chrono::seconds kGrace{5};

}  // namespace

void PostgresResultClear::operator()(pg_result* result) const noexcept {
    PQclear(result);
}

PostgresRunner::PostgresRunner(const TargetSettings& settings,
                               std::shared_ptr<const RunnerContext> context)
    : context_(std::move(context)), commandTimeout_(settings.commandTimeoutSeconds) {
    try {
        connect(settings);
    } catch (...) {
        if (conn_) PQfinish(conn_);
        throw;
    }
    // The server's notices (a shutdown's "terminating connection", say)
    // would go to standard error beside the tool's own message.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    cancel_ = std::shared_ptr<pg_cancel>(PQgetCancel(conn_), PQfreeCancel);
    // The server keeps one plan for a prepared statement after its fifth
    // run. A run starts on tables that are empty or small, where reading the
    // whole table is cheapest, so that the duplicate check and the numbering
    // lookup would then read the whole table for every row, and a row would
    // cost more the more rows are stored. Planned each time, they use their
    // indexes as soon as the tables grow (PostgreSQL 12 and later).
    if (PQserverVersion(conn_) >= 120000) control("SET plan_cache_mode = force_custom_plan");
}

PostgresRunner::~PostgresRunner() {
    if (conn_) PQfinish(conn_);
}

// libpq's own connect_timeout holds only for a blocking connect: here
// PQconnectPoll goes step by step, each wait under the deadline.
void PostgresRunner::connect(const TargetSettings& settings) {
    const ConnectParameters parameters(settings);
    conn_ = PQconnectStartParams(parameters.keys.data(), parameters.values.data(), 0);
    if (!conn_) failToOpen("out of memory");
    if (PQstatus(conn_) == CONNECTION_BAD) failToOpen(message(nullptr));
    if (settings.connectTimeoutSeconds > 0)
        deadline_ = Clock::now() + std::chrono::seconds(settings.connectTimeoutSeconds);
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    while (step != PGRES_POLLING_OK) {
        if (step == PGRES_POLLING_FAILED) failToOpen(message(nullptr));
        const ConnStatusType status = PQstatus(conn_);
        if (!waitForSocket(step == PGRES_POLLING_READING ? POLLIN : POLLOUT)) {
            const std::string seconds = std::to_string(settings.connectTimeoutSeconds);
            failToOpen(status == CONNECTION_STARTED
                           ? "timeout expired: the server did not accept the connection "
                             "within Connect Timeout (" +
                                 seconds + " s)"
                           : "timeout expired: the server accepted the connection but did not "
                             "answer within Connect Timeout (" +
                                 seconds + " s)");
        }
        step = PQconnectPoll(conn_);
    }
    PQsetnonblocking(conn_, 1);
    deadline_.reset();
}

void PostgresRunner::failToOpen(const std::string& why) const {
    throw openFailure(context_->target, scrubSecrets(why, context_->secrets));
}

std::unique_ptr<Cursor> PostgresRunner::query(const PreparedStatement& statement) {
    PostgresResult result;
    if (statement.names.empty()) {
        flush();
        result = runText(text::gbkToUtf8(statement.text), statement.text);
    } else if (const std::string& name = prepared(statement); sent_.empty()) {
        result = run(statement);
    } else {
        const Values v = values(statement);
        const int sent =
            PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(v.pointers.size()),
                                v.pointers.data(), nullptr, nullptr, 0);
        const std::optional<Failure> failure = sync(sent ? &result : nullptr, statement.text);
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
    const auto text = statement.names.empty() ? std::make_shared<const std::string>(statement.text)
                                              : texts_[statement.id];
    return std::make_unique<TargetCursor>(context_, text, std::move(names), std::move(rows));
}

void PostgresRunner::execute(const PreparedStatement& statement) {
    if (statement.names.empty()) {
        flush();
        runText(text::gbkToUtf8(statement.text), statement.text);
        return;
    }
    if (!defer_) {
        run(statement);
        return;
    }
    const std::string& name = prepared(statement);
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
    Sent entry{std::make_shared<const std::string>(text::utf8ToGbk(sql)), after(sql, "SAVEPOINT "),
               after(sql, "RELEASE SAVEPOINT ")};
    if (!defer_) {
        runText(sql, *entry.text);
        if (!entry.savepoint.empty()) savepoints_.push_back(entry.savepoint);
        return;
    }
    requireConnection(*entry.text);
    enterPipeline();
    if (!PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
        flush();
        fail(*entry.text, message(nullptr));
    }
    sent_.push_back(std::move(entry));
}

void PostgresRunner::deferWrites(bool on) {
    if (!on && !sent_.empty()) sync(nullptr, {});
    defer_ = on;
    savepoints_.clear();
}

void PostgresRunner::flush() {
    if (sent_.empty()) return;
    if (const std::optional<Failure> failure = sync(nullptr, {})) failDeferred(*failure);
}

// From another thread (the interrupt of the batch command or the window):
// the cancel request is libpq's own, safe beside the statement that waits,
// and the caller goes on at once.
void PostgresRunner::cancel() noexcept {
    requestCancel(cancel_);
}

namespace {
// The key of the claim: "k2cv" in ASCII, the same for every run.
constexpr const char* kClaimKey = "1798464374";
}  // namespace

bool PostgresRunner::tryClaim() {
    flush();
    return claimed("select case when pg_try_advisory_lock(" + std::string(kClaimKey) +
                   ") then 1 else 0 end as claimed");
}

void PostgresRunner::releaseClaim() {
    flush();
    claimed("select case when pg_advisory_unlock(" + std::string(kClaimKey) +
            ") then 1 else 0 end as claimed");
}

void PostgresRunner::limitStatements(int seconds) {
    control("SET statement_timeout = " + std::to_string(seconds * 1000));
}

void PostgresRunner::beginTransaction() {
    transactionStep("BEGIN", "begin a transaction");
}

// A COMMIT that the server refused (a deferred constraint, a full disk) left
// nothing stored. One whose answer never came, because the connection was
// lost or given up after it was sent, may have been stored or not.
void PostgresRunner::commit() {
    constexpr const char* kWhat = "commit the transaction";
    if (lost_) throw targetFailure(context_->target, kWhat, "the connection to it is lost.");
    requireConnection("COMMIT");
    if (!PQsendQuery(conn_, "COMMIT"))
        throw targetFailure(context_->target, kWhat, message(nullptr));
    PostgresResult result;
    try {
        result = waitForEnd("COMMIT");
    } catch (const DataError& e) {
        throw CommitUnknown(
            targetFailure(context_->target, kWhat, e.detail().empty() ? e.headline() : e.detail()));
    }
    if (succeeded(result.get())) return;
    const DataError refused = targetFailure(context_->target, kWhat, message(result.get()));
    if (!result || PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) == nullptr ||
        PQstatus(conn_) == CONNECTION_BAD)
        throw CommitUnknown(refused);
    throw refused;
}

void PostgresRunner::rollback() {
    transactionStep("ROLLBACK", "roll the transaction back");
}

void PostgresRunner::transactionStep(const char* sql, const char* what) {
    if (lost_) throw targetFailure(context_->target, what, "the connection to it is lost.");
    const PostgresResult result = runText(sql, sql);
    if (!succeeded(result.get()))
        throw targetFailure(context_->target, what, message(result.get()));
}

void PostgresRunner::enterPipeline() {
    if (!pipeline_) pipeline_ = PQenterPipelineMode(conn_) == 1;
}

std::optional<PostgresRunner::Failure> PostgresRunner::sync(PostgresResult* last,
                                                            std::string_view gbkLast) {
    if (lost_) {
        sent_.clear();
        requireConnection(gbkLast);
    }
    // The run waits for the pipeline as a whole: a message names the
    // statement it asked for, else the last one sent ahead that is no
    // savepoint's.
    std::shared_ptr<const std::string> waitedFor = std::make_shared<const std::string>(gbkLast);
    for (auto it = sent_.rbegin(); gbkLast.empty() && it != sent_.rend(); ++it) {
        if (it->savepoint.empty() && it->released.empty()) {
            waitedFor = it->text;
            break;
        }
    }
    PQpipelineSync(conn_);
    startClock(commandTimeout_);
    sendOut(*waitedFor);
    std::optional<Failure> failure = readSent(*waitedFor);
    if (last) {
        *last = PostgresResult(nextResult(*waitedFor));
        if (*last) PostgresResult(nextResult(*waitedFor));  // the null that ends it
    }
    // Up to the sync's own result; a lost connection gives nulls.
    while (PGresult* r = nextResult(*waitedFor)) {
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
std::optional<PostgresRunner::Failure> PostgresRunner::readSent(std::string_view gbkWaitedFor) {
    std::optional<Failure> failure;
    const std::vector<Sent> sent = std::move(sent_);
    sent_.clear();
    for (const Sent& s : sent) {
        const PostgresResult r(nextResult(gbkWaitedFor));
        if (r) PostgresResult(nextResult(gbkWaitedFor));
        if (failure) continue;
        if (!succeeded(r.get())) {
            failure = Failure{s.text, message(r.get()), timedOut_};
            continue;
        }
        if (!s.savepoint.empty()) savepoints_.push_back(s.savepoint);
        if (!s.released.empty()) {
            auto it = std::find(savepoints_.begin(), savepoints_.end(), s.released);
            savepoints_.erase(it, savepoints_.end());
        }
    }
    return failure;
}

// A statement sent ahead failed and the transaction refuses everything
// until it goes back to the savepoint that was open then: the work of that
// savepoint (the last row) is undone, the savepoint itself stays, and the
// rows before it can still be committed.
void PostgresRunner::recover() {
    if (savepoints_.empty()) return;
    const std::string sql = "ROLLBACK TO SAVEPOINT " + savepoints_.back();
    runText(sql, sql);
}

void PostgresRunner::failDeferred(const Failure& failure) const {
    const DataError e =
        failure.late
            ? unansweredStatement(context_->target, *failure.text, commandTimeout_, failure.why)
            : statementFailure(context_->target, *failure.text, failure.why);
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
    const std::string& name = prepared(statement);
    const Values v = values(statement);
    if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(v.pointers.size()),
                             v.pointers.data(), nullptr, nullptr, 0))
        fail(statement.text, message(nullptr));
    PostgresResult result = waitForEnd(statement.text);
    if (!succeeded(result.get())) fail(statement.text, message(result.get()));
    return result;
}

// A statement without parameters as plain text, which may be any statement
// (TRUNCATE cannot be prepared); waits for its last result.
PostgresResult PostgresRunner::runText(const std::string& utf8Sql, std::string_view gbkStatement) {
    requireConnection(gbkStatement);
    if (!PQsendQuery(conn_, utf8Sql.c_str())) fail(gbkStatement, message(nullptr));
    PostgresResult result = waitForEnd(gbkStatement);
    if (!succeeded(result.get())) fail(gbkStatement, message(result.get()));
    return result;
}

// The server-side name of the statement, prepared on first use; what was
// sent ahead is waited for first, as preparing waits.
const std::string& PostgresRunner::prepared(const PreparedStatement& statement) {
    requireConnection(statement.text);
    auto it = prepared_.find(statement.id);
    if (it != prepared_.end()) return it->second;
    flush();
    if (prepared_.size() >= kPreparedLimit) {
        for (const auto& entry : prepared_) {
            const std::string sql = "DEALLOCATE " + entry.second;
            runText(sql, sql);
        }
        prepared_.clear();
        texts_.clear();
    }
    const std::string name = "k2stmt_" + std::to_string(++statements_);
    const std::string sql = dollarMarkers(text::gbkToUtf8(statement.positional));
    if (!PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(statement.values.size()),
                       nullptr))
        fail(statement.text, message(nullptr));
    const PostgresResult result = waitForEnd(statement.text);
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        fail(statement.text, message(result.get()));
    texts_[statement.id] = std::make_shared<const std::string>(statement.text);
    return prepared_.emplace(statement.id, name).first->second;
}

void PostgresRunner::startClock(int seconds) {
    timedOut_ = false;
    if (seconds > 0)
        deadline_ = Clock::now() + std::chrono::seconds(seconds) + kGrace;
    else
        deadline_.reset();
}

// The events of the connection's socket, or 0 once the deadline has passed.
// A signal (the interrupt) only makes it look again.
short PostgresRunner::waitForSocket(short events) const {
    for (;;) {
        const int socket = PQsocket(conn_);
        if (socket < 0) return POLLERR;  // libpq itself says what is wrong
        int timeout = -1;
        if (deadline_) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
            if (left <= 0) return 0;
            timeout = static_cast<int>(std::min<long long>(left, 60'000));
        }
        pollfd p{socket, events, 0};
        const int n = ::poll(&p, 1, timeout);
        if (n > 0) return p.revents;
        if (n < 0 && errno != EINTR) return POLLERR;
    }
}

// Everything sent so far leaves the client; the server's results are taken
// in meanwhile, so that neither side waits for the other.
void PostgresRunner::sendOut(std::string_view gbkStatement) {
    while (PQflush(conn_) == 1) {
        const short events = waitForSocket(POLLIN | POLLOUT);
        if (events == 0) giveUp(gbkStatement);
        if ((events & POLLIN) && !PQconsumeInput(conn_)) return;
    }
}

// The results of one statement sent alone, up to the null that ends them:
// the first failure, else the last result.
PostgresResult PostgresRunner::waitForEnd(std::string_view gbkStatement) {
    startClock(commandTimeout_);
    sendOut(gbkStatement);
    PostgresResult kept;
    while (PGresult* r = nextResult(gbkStatement)) {
        if (!kept || succeeded(kept.get()))
            kept.reset(r);
        else
            PQclear(r);
    }
    return kept;
}

// The next result, once the server has sent it whole.
pg_result* PostgresRunner::nextResult(std::string_view gbkStatement) {
    while (PQisBusy(conn_)) {
        const short events = waitForSocket(POLLIN);
        if (events == 0) {
            outlive(gbkStatement);
            continue;
        }
        if (!PQconsumeInput(conn_)) break;  // the result says why
    }
    return PQgetResult(conn_);
}

// The deadline has passed without an answer: the statement is cancelled,
// and the server has the grace to answer; after that the connection is
// given up.
void PostgresRunner::outlive(std::string_view gbkStatement) {
    if (timedOut_) giveUp(gbkStatement);
    timedOut_ = true;
    requestCancel(cancel_);
    deadline_ = Clock::now() + kGrace;
}

// The network passes nothing: the connection is shut, so that every later
// statement and libpq itself fail at once instead of waiting again.
void PostgresRunner::giveUp(std::string_view gbkStatement) {
    lost_ = true;
    ::shutdown(PQsocket(conn_), SHUT_RDWR);
    sent_.clear();
    deadline_.reset();
    throw unansweredStatement(context_->target, gbkStatement, commandTimeout_,
                              "no answer from the server, even to the cancel request");
}

void PostgresRunner::requireConnection(std::string_view gbkStatement) const {
    if (lost_)
        throw statementFailure(context_->target, gbkStatement, "the connection to it is lost.");
}

std::string PostgresRunner::message(const PGresult* result) const {
    QString text = QString::fromUtf8(result ? PQresultErrorMessage(result) : "");
    if (text.trimmed().isEmpty()) text = QString::fromUtf8(PQerrorMessage(conn_));
    std::string out = text.trimmed().toStdString();
    if (out.empty()) out = "the server gives no reason";
    return scrubSecrets(out, context_->secrets);
}

void PostgresRunner::fail(std::string_view gbkStatement, const std::string& why) const {
    if (timedOut_) throw unansweredStatement(context_->target, gbkStatement, commandTimeout_, why);
    throw statementFailure(context_->target, gbkStatement, why);
}

}  // namespace k2
