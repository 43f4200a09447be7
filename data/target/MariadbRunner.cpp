#include "data/target/MariadbRunner.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <QRegularExpression>
#include <cstring>
#include <thread>
#include <type_traits>

#include "data/DataError.h"
#include "data/target/MariadbFunctions.h"
#include "data/target/StatementFailure.h"
#include "text/Gbk.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// How a result column is read: the types as Qt's drivers give them; exact
// decimals, dates and times as their text.
enum ColumnKind : int { kInteger, kUnsigned, kReal, kText, kBinary };

constexpr std::string_view kSavepoint = "SAVEPOINT ";
constexpr std::string_view kRelease = "RELEASE SAVEPOINT ";
constexpr unsigned long kFirstTextBuffer = 256;

bool isAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

unsigned secondsOf(std::string_view value) {
    unsigned seconds = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return 0;
        seconds = seconds * 10 + static_cast<unsigned>(c - '0');
    }
    return seconds;
}

// The connect options of the provider table, in the keys of Qt's MySQL
// driver ("MYSQL_OPT_CONNECT_TIMEOUT=15;UNIX_SOCKET=/run/mysqld.sock").
void readConnectOptions(MariadbRunner::Login& login, std::string_view options) {
    while (!options.empty()) {
        const size_t end = std::min(options.find(';'), options.size());
        const std::string_view option =
            text::trimView(options.substr(0, end), text::kAsciiWhiteSpace);
        options.remove_prefix(std::min(end + 1, options.size()));
        const size_t eq = option.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = option.substr(0, eq);
        const std::string_view value = option.substr(eq + 1);
        if (key == "MYSQL_OPT_CONNECT_TIMEOUT") login.connectTimeout = secondsOf(value);
        if (key == "MYSQL_OPT_READ_TIMEOUT") login.readTimeout = secondsOf(value);
        if (key == "MYSQL_OPT_WRITE_TIMEOUT") login.writeTimeout = secondsOf(value);
        if (key == "UNIX_SOCKET") login.socket = std::string(value);
    }
}

MariadbRunner::Login loginOf(const TargetSettings& s) {
    MariadbRunner::Login login;
    login.host = s.host;
    login.user = s.user;
    login.password = s.password;
    login.database = s.databaseName;
    login.port = s.port > 0 ? static_cast<unsigned>(s.port) : 0;
    readConnectOptions(login, s.connectOptions);
    return login;
}

const char* orNull(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

// Connects `m`, made by mysql_init; false on failure, with mysql_error(m)
// saying why. The character set is UTF-8 with the characters beyond the
// Basic Multilingual Plane, as with Qt's driver.
bool openSession(MYSQL* m, const MariadbRunner::Login& login) {
    if (login.connectTimeout > 0)
        mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &login.connectTimeout);
    if (login.readTimeout > 0) mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &login.readTimeout);
    if (login.writeTimeout > 0) mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &login.writeTimeout);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    return mysql_real_connect(m, orNull(login.host), orNull(login.user), orNull(login.password),
                              orNull(login.database), login.port, orNull(login.socket),
                              0) != nullptr;
}

// Asks the server, on a connection of its own, to stop what the session `id`
// runs.
void killQuery(const MariadbRunner::Login& login, unsigned long id) noexcept {
    MariadbConnection killer(mysql_init(nullptr));
    if (!killer || !openSession(killer.get(), login)) return;
    const std::string sql = "KILL QUERY " + std::to_string(id);
    mysql_real_query(killer.get(), sql.data(), sql.size());
}

void bindText(MYSQL_BIND& b, std::string_view text) {
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(text.data());
    b.buffer_length = text.size();
}

// Binds one value where it is. ASCII text is the same in GBK and UTF-8;
// other text and currency go through `buffer`, which lives as long.
void bindValue(MYSQL_BIND& b, const BoundValue& value, std::string& buffer) {
    std::memset(&b, 0, sizeof b);
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                b.buffer_type = MYSQL_TYPE_LONG;
                b.buffer = const_cast<std::int32_t*>(&v);
            } else if constexpr (std::is_same_v<T, double>) {
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = const_cast<double*>(&v);
            } else if constexpr (std::is_same_v<T, Currency>) {
                // Its exact decimal: a DECIMAL column keeps 3.1416 as 3.1416.
                buffer = v.toString();
                bindText(b, buffer);
            } else if (isAscii(v)) {
                bindText(b, v);
            } else {
                buffer = text::gbkToUtf8(v);
                bindText(b, buffer);
            }
        },
        value);
}

bool isStringType(enum_field_types type) {
    switch (type) {
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
            return true;
        default:
            return false;
    }
}

ColumnKind kindOf(const MYSQL_FIELD& field) {
    constexpr unsigned kBinaryCharset = 63;
    switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            return (field.flags & UNSIGNED_FLAG) ? kUnsigned : kInteger;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return kReal;
        case MYSQL_TYPE_BIT:
            return kBinary;
        default:
            return isStringType(field.type) && field.charsetnr == kBinaryCharset ? kBinary : kText;
    }
}

// One result column as the driver fills it.
struct Cell {
    long long integer = 0;
    double real = 0;
    std::string text;
    unsigned long length = 0;
    my_bool null = 0;
    my_bool error = 0;
};

}  // namespace

struct MariadbBuffers {
    std::vector<MYSQL_BIND> params;
    std::vector<std::string> converted;  // one per parameter
    std::vector<MYSQL_BIND> results;
    std::vector<Cell> cells;

    void bindResults(const std::vector<int>& kinds);
    QVariant value(MYSQL_STMT* st, unsigned column, int kind, bool& rebind);
};

void MariadbBuffers::bindResults(const std::vector<int>& kinds) {
    results.assign(kinds.size(), MYSQL_BIND{});
    if (cells.size() < kinds.size()) cells.resize(kinds.size());
    for (size_t c = 0; c < kinds.size(); ++c) {
        MYSQL_BIND& b = results[c];
        Cell& cell = cells[c];
        b.is_null = &cell.null;
        b.error = &cell.error;
        b.length = &cell.length;
        if (kinds[c] == kInteger || kinds[c] == kUnsigned) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &cell.integer;
            b.is_unsigned = kinds[c] == kUnsigned;
        } else if (kinds[c] == kReal) {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &cell.real;
        } else {
            if (cell.text.size() < kFirstTextBuffer) cell.text.resize(kFirstTextBuffer);
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = cell.text.data();
            b.buffer_length = cell.text.size();
        }
    }
}

// The value of a fetched column; a text longer than its buffer is fetched
// again into a larger one, which the next row is bound to (`rebind`).
QVariant MariadbBuffers::value(MYSQL_STMT* st, unsigned column, int kind, bool& rebind) {
    Cell& cell = cells[column];
    if (cell.null) return QVariant();
    if (kind == kInteger) return QVariant(static_cast<qlonglong>(cell.integer));
    if (kind == kUnsigned) return QVariant(static_cast<qulonglong>(cell.integer));
    if (kind == kReal) return QVariant(cell.real);
    if (cell.length > cell.text.size()) {
        MYSQL_BIND& b = results[column];
        cell.text.resize(cell.length);
        b.buffer = cell.text.data();
        b.buffer_length = cell.text.size();
        mysql_stmt_fetch_column(st, &b, column, 0);
        rebind = true;
    }
    const auto n = static_cast<qsizetype>(cell.length);
    if (kind == kBinary) return QVariant(QByteArray(cell.text.data(), n));
    return QVariant(QString::fromUtf8(cell.text.data(), n));
}

void MariadbClose::operator()(st_mysql* connection) const noexcept {
    mysql_close(connection);
}

void MariadbStatementClose::operator()(st_mysql_stmt* statement) const noexcept {
    mysql_stmt_close(statement);
}

MariadbRunner::MariadbRunner(const TargetSettings& settings,
                             std::shared_ptr<const RunnerContext> context)
    : context_(std::move(context)),
      login_(loginOf(settings)),
      connection_(mysql_init(nullptr)),
      buffers_(std::make_unique<MariadbBuffers>()) {
    if (!connection_) throw programFault("The MySQL client library could not start a connection.");
    if (!openSession(connection_.get(), login_)) {
        std::string reason = scrubSecrets(mysql_error(connection_.get()), context_->secrets);
        if (reason.empty()) reason = "the client library gives no reason";
        throw openFailure(context_->target, reason);
    }
    threadId_ = mysql_thread_id(connection_.get());
}

namespace {
// The name of the claim: the server keeps named locks for all its databases,
// so it is named after the database as the server reports it (with
// lower_case_table_names, "K2" in the data-link file is the database k2), at
// most the 64 characters that a lock name may have.
constexpr const char* kLockName = "left(concat('k2convert.', coalesce(database(), '')), 64)";
}  // namespace

bool MariadbRunner::tryClaim() {
    return claimed("select coalesce(get_lock(" + std::string(kLockName) + ", 0), 0) as claimed");
}

void MariadbRunner::releaseClaim() {
    claimed("select coalesce(release_lock(" + std::string(kLockName) + "), 0) as claimed");
}

void MariadbRunner::limitStatements(int seconds) {
    control("SET SESSION innodb_lock_wait_timeout = " + std::to_string(seconds) +
            ", lock_wait_timeout = " + std::to_string(seconds));
}

// The statements go before the connection.
MariadbRunner::~MariadbRunner() {
    prepared_.clear();
    byText_.clear();
}

std::unique_ptr<Cursor> MariadbRunner::query(const PreparedStatement& statement) {
    Prepared& p = prepared(statement);
    if (!p.statement)
        fail(statement.text,
             "the server cannot prepare a statement of this kind, which returns rows.");
    bind(p.statement.get(), statement);
    run(p, statement.text);
    TargetRows rows = fetch(p, statement.text);
    return std::make_unique<TargetCursor>(context_, p.text, p.columns, std::move(rows));
}

void MariadbRunner::execute(const PreparedStatement& statement) {
    if (statement.names.empty()) {
        // TRUNCATE would commit the transaction it runs in.
        const std::string gbk = truncateAsDelete(statement.text);
        if (gbk != statement.text) {
            runText(text::gbkToUtf8(gbk), statement.text);
            return;
        }
    }
    Prepared& p = prepared(statement);
    if (!p.statement) {
        runText(text::gbkToUtf8(statement.text), statement.text);
        return;
    }
    bind(p.statement.get(), statement);
    run(p, statement.text);
    if (mysql_stmt_field_count(p.statement.get()) > 0) fetch(p, statement.text);
}

// Savepoints come once per converted row: prepared once and kept. A release
// waits until something else needs it (see the header).
void MariadbRunner::control(const std::string& sql) {
    if (sql.starts_with(kRelease)) {
        sendPendingRelease();
        pendingRelease_ = sql.substr(kRelease.size());
        return;
    }
    if (!pendingRelease_.empty() && sql.starts_with(kSavepoint) &&
        std::string_view(sql).substr(kSavepoint.size()) == pendingRelease_) {
        pendingRelease_.clear();  // the new savepoint replaces the old one
    } else {
        sendPendingRelease();
    }
    runControl(sql);
}

void MariadbRunner::runControl(const std::string& sql) {
    auto it = byText_.find(sql);
    if (it == byText_.end()) {
        Prepared p;
        p.statement = prepare(sql, sql);
        p.text = std::make_shared<const std::string>(sql);
        it = byText_.emplace(sql, std::move(p)).first;
    }
    if (!it->second.statement) {
        runText(sql, sql);  // a statement the server does not prepare
        return;
    }
    run(it->second, sql);
}

void MariadbRunner::sendPendingRelease() {
    if (pendingRelease_.empty()) return;
    const std::string sql = std::string(kRelease) + pendingRelease_;
    pendingRelease_.clear();
    runControl(sql);
}

// Another connection of the same login asks the server to stop this
// session's statement; the statement then fails with "Query execution was
// interrupted", and the session stays usable for the rollback.
//
// The second connection takes as long as connecting may take (Connect
// Timeout, when the network is gone): it is made on a thread of its own, so
// that the caller (the window's thread) goes on at once. The thread has its
// own copy of the login and outlives this runner if it must.
void MariadbRunner::cancel() noexcept {
    if (!waiting_.load()) return;
    try {
        std::thread([login = login_, id = threadId_] { killQuery(login, id); }).detach();
    } catch (const std::exception&) {
        // No thread to be had: the kill waits here instead.
        killQuery(login_, threadId_);
    }
}

void MariadbRunner::beginTransaction() {
    pendingRelease_.clear();
    const std::string sql = "START TRANSACTION";
    transactionStep("begin a transaction",
                    mysql_real_query(connection_.get(), sql.data(), sql.size()) == 0);
}

// Both end every savepoint: a release not sent yet is not needed.
void MariadbRunner::commit() {
    pendingRelease_.clear();
    waiting_ = true;
    const bool ok = mysql_commit(connection_.get()) == 0;
    waiting_ = false;
    try {
        transactionStep("commit the transaction", ok);
    } catch (const DataError& e) {
        // The answer never came: the server may have stored it or not.
        const unsigned error = mysql_errno(connection_.get());
        if (error == CR_SERVER_LOST || error == CR_SERVER_GONE_ERROR ||
            error == CR_SERVER_LOST_EXTENDED)
            throw CommitUnknown(e);
        throw;
    }
}

void MariadbRunner::rollback() {
    pendingRelease_.clear();
    transactionStep("roll the transaction back", mysql_rollback(connection_.get()) == 0);
}

// A LIKE on a leading text compares character by character, without blank
// padding; equality in a collation of the Unicode algorithm also matches
// characters that expand to several (ß and ss) or weigh nothing. In the
// simple collations each character has one weight, so the pattern of the
// prefix without its trailing blanks holds wherever the leading characters
// equal the prefix. A binary column (no collation) compares bytes.
bool MariadbRunner::likePrefixServes(const std::string& table, const std::string& column) {
    PreparedStatement statement;
    statement.text = statement.positional =
        "select collation_name as k2collation from information_schema.columns where table_schema = "
        "database() "
        "and table_name = '" +
        table + "' and column_name = '" + column + "'";
    const std::unique_ptr<Cursor> rows = query(statement);
    if (rows->rowCount() != 1) return false;
    const QString collation = QString::fromStdString(rows->text(0, "k2collation")).toLower();
    if (collation.isEmpty()) return true;
    static const QRegularExpression simple(
        "^[a-z0-9]+_(bin|nopad_bin|general_ci|general_nopad_ci|swedish_ci|swedish_nopad_ci|"
        "chinese_ci|chinese_nopad_ci)$");
    return simple.match(collation).hasMatch();
}

void MariadbRunner::transactionStep(const char* what, bool ok) {
    if (ok) return;
    std::string why = scrubSecrets(mysql_error(connection_.get()), context_->secrets);
    if (why.empty()) why = "the server gives no reason";
    throw targetFailure(context_->target, what, why);
}

MariadbRunner::Prepared& MariadbRunner::prepared(const PreparedStatement& statement) {
    if (statement.id == 0) {
        // A statement of the backend's own (the claim), kept by its text.
        auto it = byText_.find(statement.positional);
        if (it == byText_.end())
            it = byText_.emplace(statement.positional, makePrepared(statement)).first;
        return it->second;
    }
    if (Prepared* p = prepared_.find(statement.id)) return *p;
    if (prepared_.full()) prepared_.clear();
    return prepared_.add(makePrepared(statement));
}

MariadbRunner::Prepared MariadbRunner::makePrepared(const PreparedStatement& statement) const {
    Prepared p;
    p.id = statement.id;
    p.statement = prepare(text::gbkToUtf8(statement.positional), statement.text);
    // One without parameters that the server does not prepare goes as text.
    if (!p.statement && !statement.names.empty())
        fail(statement.text, "the server cannot prepare a statement of this kind.");
    p.text = std::make_shared<const std::string>(statement.text);
    if (p.statement) describeColumns(p);
    return p;
}

MariadbStatement MariadbRunner::prepare(const std::string& utf8,
                                        std::string_view gbkStatement) const {
    MariadbStatement st(mysql_stmt_init(connection_.get()));
    if (!st) fail(gbkStatement, mysql_error(connection_.get()));
    if (mysql_stmt_prepare(st.get(), utf8.data(), utf8.size()) != 0) {
        if (mysql_stmt_errno(st.get()) == ER_UNSUPPORTED_PS) return nullptr;
        failStatement(gbkStatement, st.get());
    }
    return st;
}

void MariadbRunner::describeColumns(Prepared& p) const {
    p.columns.clear();
    p.kinds.clear();
    MYSQL_RES* meta = mysql_stmt_result_metadata(p.statement.get());
    if (!meta) return;
    const unsigned n = mysql_num_fields(meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    for (unsigned c = 0; c < n; ++c) {
        p.columns.push_back(
            QString::fromUtf8(fields[c].name, static_cast<qsizetype>(fields[c].name_length)));
        p.kinds.push_back(kindOf(fields[c]));
    }
    mysql_free_result(meta);
}

// Every parameter is bound again for each execution, so no binding outlives
// the values it points into; binding sends nothing.
void MariadbRunner::bind(MYSQL_STMT* st, const PreparedStatement& statement) {
    const size_t n = statement.values.size();
    if (n == 0) return;
    MariadbBuffers& b = *buffers_;
    if (b.params.size() < n) {
        b.params.resize(n);
        b.converted.resize(n);
    }
    for (size_t i = 0; i < n; ++i) bindValue(b.params[i], statement.values[i], b.converted[i]);
    if (mysql_stmt_bind_param(st, b.params.data()) != 0) failStatement(statement.text, st);
}

// One round trip: the statement goes, and its answer (with its rows) comes.
// A statement that failed is prepared afresh when it comes again.
void MariadbRunner::run(Prepared& p, std::string_view gbkStatement) {
    waiting_ = true;
    const int rc = mysql_stmt_execute(p.statement.get());
    waiting_ = false;
    if (rc == 0) return;
    const std::string why = mysql_stmt_error(p.statement.get());
    forget(p.id);
    fail(gbkStatement, why);
}

void MariadbRunner::forget(std::uint64_t id) {
    if (id != 0) prepared_.forget(id);
}

// Reads the rows that came with the answer; nothing more is asked of the
// server.
TargetRows MariadbRunner::fetch(Prepared& p, std::string_view gbkStatement) {
    MYSQL_STMT* st = p.statement.get();
    waiting_ = true;
    const int stored = mysql_stmt_store_result(st);
    waiting_ = false;
    if (stored != 0) failStatement(gbkStatement, st);
    // A table changed since the statement was prepared changes its columns.
    if (static_cast<unsigned>(p.kinds.size()) != mysql_stmt_field_count(st)) describeColumns(p);
    MariadbBuffers& b = *buffers_;
    b.bindResults(p.kinds);
    if (!p.kinds.empty() && mysql_stmt_bind_result(st, b.results.data()) != 0)
        failStatement(gbkStatement, st);
    TargetRows rows;
    rows.reserve(static_cast<size_t>(mysql_stmt_num_rows(st)));
    for (int rc = mysql_stmt_fetch(st); rc != MYSQL_NO_DATA; rc = mysql_stmt_fetch(st)) {
        if (rc == 1) failStatement(gbkStatement, st);
        std::vector<QVariant> row;
        row.reserve(p.kinds.size());
        bool rebind = false;
        for (unsigned c = 0; c < p.kinds.size(); ++c)
            row.push_back(b.value(st, c, p.kinds[c], rebind));
        if (rebind) mysql_stmt_bind_result(st, b.results.data());
        rows.push_back(std::move(row));
    }
    mysql_stmt_free_result(st);
    return rows;
}

// A statement in the text protocol, without parameters: the rewritten
// TRUNCATE, and what the server does not prepare.
void MariadbRunner::runText(const std::string& utf8, std::string_view gbkStatement) {
    MYSQL* m = connection_.get();
    waiting_ = true;
    const int rc = mysql_real_query(m, utf8.data(), utf8.size());
    waiting_ = false;
    if (rc != 0) fail(gbkStatement, mysql_error(m));
    if (MYSQL_RES* result = mysql_store_result(m)) mysql_free_result(result);
}

void MariadbRunner::failStatement(std::string_view gbkStatement, MYSQL_STMT* st) const {
    fail(gbkStatement, mysql_stmt_error(st));
}

void MariadbRunner::fail(std::string_view gbkStatement, const std::string& why) const {
    std::string reason = scrubSecrets(why, context_->secrets);
    if (reason.empty()) reason = "the server gives no reason";
    throw statementFailure(context_->target, gbkStatement, reason);
}

}  // namespace k2
