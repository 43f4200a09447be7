#include "data/target/SqliteRunner.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "data/target/StatementFailure.h"
#include "text/Gbk.h"
#include "text/Utf8.h"

namespace k2 {

namespace {

// A column as Qt's SQLite driver gives it.
QVariant sqliteValue(sqlite3_stmt* st, int c) {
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

// A column as TargetCursor::text reads it. ASCII text (product numbers,
// barcodes) is the same in GBK and is taken as it is.
void readText(sqlite3_stmt* st, int c, std::string& text) {
    if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        const std::string_view utf8(bytes ? bytes : "",
                                    static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        if (text::isAscii(utf8)) {
            text.assign(utf8);
            return;
        }
    }
    text = targetText(sqliteValue(st, c));
}

// Binds the text in place: it outlives the step (SQLITE_STATIC).
int bindText(sqlite3_stmt* st, int index, std::string_view utf8) {
    return sqlite3_bind_text(st, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC);
}

// Binds one value. ASCII text is the same in GBK and UTF-8 and is bound where
// it is; other text and currency go through `buffer`, which lives as long.
int bindValue(sqlite3_stmt* st, int index, const BoundValue& value, std::string& buffer) {
    return std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                return sqlite3_bind_int(st, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(st, index, v);
            } else if constexpr (std::is_same_v<T, Currency>) {
                // Its exact decimal: a numeric column keeps 3.1416 as 3.1416.
                buffer = v.toString();
                return bindText(st, index, buffer);
            } else {
                if (text::isAscii(v)) return bindText(st, index, v);
                text::gbkToUtf8(v, buffer);
                return bindText(st, index, buffer);
            }
        },
        value);
}

// SQLite's count of its own memory takes a process-wide mutex on every
// allocation and free, about a tenth of a converted row's time. Nothing here
// reads the count (sqlite3_memory_used) or sets a soft heap limit. The switch
// only takes effect before the library's first use, hence at load time,
// before main() starts any thread; once SQLite is in use it is refused and
// the count stays on.
[[maybe_unused]] const bool kNoMemoryCount =
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// The page cache of the run's connection: a full worksheet of 65,535 rows
// makes a target of about 13 MB (tables and indexes), more than SQLite's
// default of 2 MB, so pages of the barcode index were read back and
// spilled into the log within a commit group. Only memory: neither the file
// nor what other connections see changes.
constexpr const char* kCacheSize = "PRAGMA cache_size=-16384";  // KiB

}  // namespace

void SqliteFinalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

SqliteRunner::SqliteRunner(sqlite3* handle, std::shared_ptr<const RunnerContext> context,
                           int busyTimeoutSeconds)
    : handle_(handle),
      context_(std::move(context)),
      busyLimit_(std::chrono::seconds(std::max(busyTimeoutSeconds, 0))) {
    // In place of the driver's busy timeout, which only a timeout ends.
    sqlite3_busy_handler(handle_, &SqliteRunner::onBusy, this);
    sqlite3_exec(handle_, kCacheSize, nullptr, nullptr, nullptr);
}

std::unique_ptr<Cursor> SqliteRunner::query(const PreparedStatement& statement) {
    Prepared& p = prepared(statement);
    bind(p.statement.get(), statement);
    TargetRows rows;
    step(p.statement.get(), statement.text, &rows, statement.firstRowOnly);
    return std::make_unique<TargetCursor>(context_, p.text, p.columns, std::move(rows));
}

bool SqliteRunner::lookUp(const PreparedStatement& statement, std::string_view gbkField,
                          std::string& text) {
    Prepared& p = prepared(statement);
    int column = -1;
    if (!gbkField.empty()) {
        if (p.field != gbkField) {
            p.field.assign(gbkField);
            p.fieldColumn = targetColumn(p.columns, gbkField);
        }
        // A name the result lacks fails as the cursor's read does.
        if (p.fieldColumn < 0) return TargetRunner::lookUp(statement, gbkField, text);
        column = p.fieldColumn;
    }
    sqlite3_stmt* st = p.statement.get();
    bind(st, statement);
    int rc = sqlite3_step(st);
    const bool found = rc == SQLITE_ROW;
    if (found) {
        if (column >= 0) readText(st, column, text);
        // The rest of the result, unless only the first row counts.
        if (!statement.firstRowOnly) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            }
        } else {
            rc = SQLITE_DONE;
        }
    }
    if (rc != SQLITE_DONE) {
        sqlite3_reset(st);
        fail(statement.text);
    }
    sqlite3_reset(st);
    return found;
}

void SqliteRunner::execute(const PreparedStatement& statement) {
    sqlite3_stmt* st = prepared(statement).statement.get();
    bind(st, statement);
    step(st, statement.text, nullptr);
}

// Savepoints come once per converted row: prepared once and kept.
void SqliteRunner::control(const std::string& sql) {
    auto it = control_.find(sql);
    if (it == control_.end()) it = control_.emplace(sql, prepare(sql, sql)).first;
    step(it->second.get(), sql, nullptr);
}

void SqliteRunner::cancel() noexcept {
    cancelled_ = true;
    sqlite3_interrupt(handle_);
}

int SqliteRunner::onBusy(void* runner, int attempts) noexcept {
    auto* self = static_cast<SqliteRunner*>(runner);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) self->busySince_ = now;
    if (self->cancelled_) return 0;
    auto sleep = std::chrono::milliseconds(
        kBusySleepsMs[std::min<std::size_t>(attempts, std::size(kBusySleepsMs) - 1)]);
    if (self->busyLimit_.count() > 0) {
        const auto left = self->busyLimit_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 now - self->busySince_);
        if (left.count() <= 0) return 0;
        sleep = std::min(sleep, left);
    }
    sqlite3_sleep(static_cast<int>(sleep.count()));
    return self->cancelled_ ? 0 : 1;
}

SqliteRunner::Prepared& SqliteRunner::prepared(const PreparedStatement& statement) {
    if (Prepared* p = prepared_.find(statement.id)) return *p;
    if (prepared_.full()) prepared_.clear();
    Prepared p;
    p.id = statement.id;
    p.statement = prepare(text::gbkToUtf8(statement.positional), statement.text);
    p.text = std::make_shared<const std::string>(statement.text);
    for (int c = 0; c < sqlite3_column_count(p.statement.get()); ++c)
        p.columns.push_back(QString::fromUtf8(sqlite3_column_name(p.statement.get(), c)));
    return prepared_.add(std::move(p));
}

// Prepared as kept for the whole run: SQLite then leaves its small per-
// connection pool (lookaside) to the short allocations of each step instead
// of giving it to the statements themselves.
SqliteStatement SqliteRunner::prepare(const std::string& utf8,
                                      std::string_view gbkStatement) const {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(handle_, utf8.c_str(), static_cast<int>(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    SqliteStatement st(raw);
    if (rc != SQLITE_OK) fail(gbkStatement);
    return st;
}

// Every parameter is bound again for each execution, so no binding outlives
// the values it points into.
void SqliteRunner::bind(sqlite3_stmt* st, const PreparedStatement& statement) {
    if (converted_.size() < statement.values.size()) converted_.resize(statement.values.size());
    for (size_t i = 0; i < statement.values.size(); ++i) {
        if (bindValue(st, static_cast<int>(i) + 1, statement.values[i], converted_[i]) != SQLITE_OK)
            fail(statement.text);
    }
}

// Runs the bound statement to its end, or to its first row when that is all
// the caller reads; collects its rows into `rows` when given.
void SqliteRunner::step(sqlite3_stmt* st, std::string_view gbkStatement, TargetRows* rows,
                        bool firstRowOnly) const {
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            sqlite3_reset(st);
            fail(gbkStatement);
        }
        if (!rows) continue;
        const int columns = sqlite3_column_count(st);
        std::vector<QVariant> row;
        row.reserve(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) row.push_back(sqliteValue(st, c));
        rows->push_back(std::move(row));
        if (firstRowOnly) break;
    }
    sqlite3_reset(st);
}

void SqliteRunner::fail(std::string_view gbkStatement) const {
    std::string why = sqlite3_errmsg(handle_);
    if (why.empty()) why = "SQLite gives no reason";
    throw statementFailure(context_->target, gbkStatement, why);
}

}  // namespace k2
