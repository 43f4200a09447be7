#include "data/Dataset.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "data/Connection.h"
#include "data/DataError.h"
#include "text/Gbk.h"
#include "text/LetterCase.h"

namespace k2 {

namespace {

// The parameter is unsigned because std::isalnum is undefined for negative values, which GBK bytes
// are where char is signed.
bool isNameByte(unsigned char c) {
    return std::isalnum(c) || c == '_' || c >= 0x80;
}

}  // namespace

// ---- Dataset ---------------------------------------------------------------

Dataset::Dataset(Connection* connection) {
    setConnection(connection);
}

Dataset::~Dataset() {
    // The connection keeps plain pointers to its datasets and walks them when it closes, so a
    // destroyed dataset must leave that list.
    if (connection_) connection_->detach(this);
}

void Dataset::setConnection(Connection* connection) {
    if (connection == connection_) return;
    // The cursor came from the old connection's backend, so it goes before the switch. The
    // connection's own destructor calls this with nullptr, and the detach below then changes its
    // list; that is why it loops over a copy.
    close();
    if (connection_) connection_->detach(this);
    connection_ = connection;
    if (connection_) connection_->attach(this);
}

void Dataset::open() {
    if (active()) return;
    if (!connection_) throw programFault(describe() + ": no connection.");
    // If this throws, cursor_ stays null and the dataset still counts as closed.
    cursor_ = openCursor(connection_->backend());
    rows_ = cursor_->rowCount();
    row_ = 0;
    forgetRowTexts();
}

void Dataset::close() {
    cursor_.reset();
    rows_ = 0;
    row_ = 0;
    forgetRowTexts();
}

void Dataset::first() {
    if (!active()) throw programFault(describe() + ": the dataset is closed.");
    row_ = 0;
    forgetRowTexts();
}

void Dataset::next() {
    if (!active()) throw programFault(describe() + ": the dataset is closed.");
    // The position stops at rows_, one past the last row, which is what eof() tests; further calls
    // leave it there.
    if (row_ < rows_) ++row_;
    forgetRowTexts();
}

bool Dataset::eof() const {
    return !active() || row_ >= rows_;
}

bool Dataset::isEmpty() const {
    return !active() || rows_ == 0;
}

int Dataset::recNo() const {
    if (!active() || rows_ == 0) return 0;
    // Past the end the last row's number is reported: with 3 rows and row_ at 3, min(3, 2) + 1
    // gives 3.
    return std::min(row_, rows_ - 1) + 1;
}

int Dataset::recordCount() const {
    if (!active()) throw programFault(describe() + ": the dataset is closed.");
    return rows_;
}

// Reads that are not answered from a cache pass through here, so a closed dataset or a position
// past the end fails with a message before the cursor is asked.
const Cursor& Dataset::current(std::string_view gbkName) const {
    if (!active()) throw programFault(describe() + ": the dataset is closed.");
    if (row_ >= rows_) {
        throw programFault(describe() + ": there is no current row to read the field \"" +
                           text::gbkToUtf8(gbkName) + "\" from.");
    }
    return *cursor_;
}

std::string Dataset::fieldAsText(std::string_view gbkName) const {
    return fieldText(gbkName);
}

const std::string& Dataset::fieldText(std::string_view gbkName) const {
    // Names are compared byte for byte, so another spelling of the same field gets an entry of its
    // own. A hit needs no check for a current row, because each move or close sets rowTextCount_
    // to 0.
    for (std::size_t i = 0; i < rowTextCount_; ++i) {
        if (rowTexts_[i].name == gbkName) return rowTexts_[i].text;
    }
    const Cursor& cursor = current(gbkName);
    if (rowTextCount_ == rowTexts_.size()) rowTexts_.emplace_back();
    RowText& entry = rowTexts_[rowTextCount_];
    // The entry is counted only after the read has succeeded; if textInto() throws, the
    // half-filled entry stays outside the count and is used again.
    cursor.textInto(row_, gbkName, entry.text);
    entry.name.assign(gbkName);
    ++rowTextCount_;
    return entry.text;
}

void Dataset::fieldTextAt(int recNo, const Field& field, std::string& out) const {
    if (!active()) throw programFault(describe() + ": the dataset is closed.");
    const int row = recNo - 1;
    if (row < 0 || row >= rows_) {
        throw programFault(describe() + ": there is no row " + std::to_string(recNo) +
                           " to read the field \"" + text::gbkToUtf8(field.name) + "\" from.");
    }
    if (field.number >= 0)
        cursor_->textOfField(row, field.number, out);
    else
        cursor_->textInto(row, field.name, out);
}

Dataset::Field Dataset::field(std::string gbkName) const {
    Field f;
    f.name = std::move(gbkName);
    f.number = active() ? cursor_->fieldNumber(f.name) : -1;
    // Room is made here, before the rows are read, because growing the vector later would move
    // texts whose references were already handed out. New slots carry stamp 0, which never
    // matches: rowStamp_ starts at 1 and counts up.
    if (f.number >= 0 && static_cast<std::size_t>(f.number) >= fieldTexts_.size()) {
        fieldTexts_.resize(static_cast<std::size_t>(f.number) + 1);
        fieldTextRows_.resize(fieldTexts_.size(), 0);
    }
    return f;
}

const std::string& Dataset::fieldText(const Field& field) const {
    if (field.number < 0) return fieldText(field.name);
    const Cursor& cursor = current(field.name);
    const auto n = static_cast<std::size_t>(field.number);
    if (n >= fieldTexts_.size()) {
        fieldTexts_.resize(n + 1);
        fieldTextRows_.resize(n + 1, 0);
    }
    // A slot is current only if its stamp equals rowStamp_, so a move makes all slots stale
    // without touching them. The stamp is written after the read, which leaves the slot stale if
    // the read throws.
    if (fieldTextRows_[n] != rowStamp_) {
        cursor.textOfField(row_, field.number, fieldTexts_[n]);
        fieldTextRows_[n] = rowStamp_;
    }
    return fieldTexts_[n];
}

// Numbers are not cached: each call goes to the cursor.
std::int32_t Dataset::fieldAsInteger(const Field& field) const {
    if (field.number < 0) return fieldAsInteger(field.name);
    return current(field.name).integerOfField(row_, field.number);
}

bool Dataset::fieldIsNumber(const Field& field) const {
    if (field.number < 0) return false;
    return current(field.name).isNumberCell(row_, field.number);
}

double Dataset::fieldAsFloat(const Field& field) const {
    if (field.number < 0) return fieldAsFloat(field.name);
    return current(field.name).numberOfField(row_, field.number);
}

std::int32_t Dataset::fieldAsInteger(std::string_view gbkName) const {
    return current(gbkName).integer(row_, gbkName);
}

double Dataset::fieldAsFloat(std::string_view gbkName) const {
    return current(gbkName).number(row_, gbkName);
}

bool Dataset::hasField(std::string_view gbkName) const {
    return active() && cursor_->hasField(gbkName);
}

std::vector<std::string> Dataset::fieldNames() const {
    return active() ? cursor_->fieldNames() : std::vector<std::string>{};
}

// ---- Table -----------------------------------------------------------------

void Table::setTableName(std::string gbkName) {
    // An open cursor would still show the old table, so it is closed first, even when the name
    // stays the same.
    close();
    tableName_ = std::move(gbkName);
}

void Table::setColumnMatches(std::vector<ColumnMatch> matches) {
    if (matches == matches_) return;
    matches_ = std::move(matches);
    close();
}

std::unique_ptr<Cursor> Table::openCursor(Backend& backend) {
    std::unique_ptr<Cursor> cursor = backend.openTable(tableName_);
    for (const ColumnMatch& match : matches_) cursor->matchField(match.name, match.column);
    return cursor;
}

std::string Table::describe() const {
    return "Table \"" + text::gbkToUtf8(tableName_) + "\"";
}

// ---- Query -----------------------------------------------------------------

namespace {

// The end of the quoted literal that opens at sql[i]: past its closing quote
// (a doubled quote stays inside), or the end of sql.
size_t quotedLiteralEnd(std::string_view sql, size_t i) {
    const size_t n = sql.size();
    const char quote = sql[i];
    size_t j = i + 1;
    while (j < n) {
        if (sql[j] != quote) {
            ++j;
            continue;
        }
        if (j + 1 < n && sql[j + 1] == quote) {
            j += 2;
            continue;
        }
        break;
    }
    // For 'it''s' opening at 0, the doubled quote at 3 is stepped over, the loop stops at 6 and
    // the result is 7. Without a closing quote j is already n, and min() keeps the result inside
    // sql.
    return std::min(n, j + 1);
}

// The end of the name after the ":" at sql[i]; i + 1 where no name follows.
size_t markerNameEnd(std::string_view sql, size_t i) {
    const size_t n = sql.size();
    size_t j = i + 1;
    while (j < n && isNameByte(static_cast<unsigned char>(sql[j]))) {
        // A GBK lead byte takes its trail byte along, whatever it is.
        if (static_cast<unsigned char>(sql[j]) >= 0x81 && j + 1 < n) ++j;
        ++j;
    }
    return j;
}

}  // namespace

// "a = :x AND b = ':y'" becomes "a = ? AND b = ':y'" with the single name x. A name used twice is
// listed twice, so names[k] belongs to the k-th "?" written here. Going byte by byte outside names
// cannot take half a GBK character for a quote or colon, as those lie below 0x40.
void parseParameterMarkers(std::string_view sql, std::string& positional,
                           std::vector<std::string>& names) {
    positional.clear();
    names.clear();
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const size_t end = quotedLiteralEnd(sql, i);
            positional.append(sql.substr(i, end - i));
            i = end;
            continue;
        }
        // This has to come before the marker test: in "x::text" the second colon would otherwise
        // start a marker named text.
        if (sql.substr(i).starts_with("::")) {
            positional.append("::");
            i += 2;
            continue;
        }
        const size_t nameEnd = c == ':' ? markerNameEnd(sql, i) : i;
        // A colon with no name after it gives nameEnd == i + 1 and is copied like any other
        // character.
        if (nameEnd > i + 1) {
            names.emplace_back(sql.substr(i + 1, nameEnd - i - 1));
            positional.push_back('?');
            i = nameEnd;
            continue;
        }
        positional.push_back(c);
        ++i;
    }
}

void Query::clearSql() {
    close();
    sql_.clear();
    // Old parameters and values remain in memory until parseIfNeeded() rebuilds them, which this
    // flag makes it do.
    parsed_ = false;
    statement_.firstRowOnly = false;
}

void Query::addSql(std::string_view gbkLine) {
    close();
    statement_.firstRowOnly = false;
    // The line break also keeps the last word of one line from running into the first word of the
    // next.
    if (!sql_.empty()) sql_ += '\n';
    sql_.append(gbkLine);
    parsed_ = false;
}

// Markers and parameter names are found once per text; each execution then
// only sets values in place.
void Query::parseIfNeeded() const {
    if (parsed_) return;
    statement_.id = newStatementId();
    statement_.text = sql_;
    parseParameterMarkers(sql_, statement_.positional, statement_.names);
    statement_.values.assign(statement_.names.size(), BoundValue{});
    params_.clear();
    nextParam_ = 0;
    for (std::size_t i = 0; i < statement_.names.size(); ++i) {
        const std::string& marker = statement_.names[i];
        auto it = std::find_if(params_.begin(), params_.end(),
                               [&](const Param& p) { return text::equalsNoCase(p.name, marker); });
        if (it == params_.end()) it = params_.insert(params_.end(), Param{marker, {}, false});
        it->markers.push_back(i);
    }
    parsed_ = true;
}

// Callers set the parameters in the same order for every row: the name is
// looked for first where the last one was found.
std::size_t Query::paramIndex(std::string_view gbkName) const {
    const std::size_t n = params_.size();
    // Most often the very name as written in the statement: no case fold.
    if (nextParam_ < n && params_[nextParam_].name == gbkName) {
        const std::size_t i = nextParam_;
        nextParam_ = (i + 1) % n;
        return i;
    }
    // Tries all names once in a circle from nextParam_. With a, b, c set in that order the start
    // goes 0, 1, 2 and back to 0. Without parameters the loop does not run, so there is no
    // remainder by zero.
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (nextParam_ + k) % n;
        if (text::equalsNoCase(params_[i].name, gbkName)) {
            nextParam_ = (i + 1) % n;
            return i;
        }
    }
    throw programFault("The statement has no parameter named \"" + text::gbkToUtf8(gbkName) +
                       "\": " + text::gbkToUtf8(sql_));
}

void Query::setParam(std::string_view gbkName, BoundValue value) {
    // Parsing comes first, since paramIndex() searches the list it fills.
    parseIfNeeded();
    setParam(paramIndex(gbkName), std::move(value));
}

std::size_t Query::paramSlot(std::string_view gbkName) const {
    parseIfNeeded();
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (text::equalsNoCase(params_[i].name, gbkName)) return i;
    }
    return kNoParam;
}

void Query::setParamText(std::size_t slot, std::string_view gbkText) {
    // The slot is used as an index without a check: it must come from paramSlot() for the present
    // text and must not be kNoParam.
    Param& param = params_[slot];
    for (const std::size_t m : param.markers) {
        BoundValue& v = statement_.values[m];
        if (auto* text = std::get_if<std::string>(&v))
            text->assign(gbkText);
        else
            v.emplace<std::string>(gbkText);
    }
    param.set = true;
}

void Query::setParam(std::size_t slot, BoundValue value) {
    Param& param = params_[slot];
    // The other markers get copies and the last one takes the value itself, which saves a copy in
    // the usual case of one marker. It is filled after the loop because the value is spent by the
    // move.
    const std::size_t last = param.markers.back();
    for (const std::size_t m : param.markers) {
        if (m != last) statement_.values[m] = value;
    }
    statement_.values[last] = std::move(value);
    param.set = true;
}

const BoundValue* Query::paramValue(std::size_t slot) const {
    if (slot >= params_.size() || !params_[slot].set) return nullptr;
    return &statement_.values[params_[slot].markers.front()];
}

// Values and their set flags outlast a run, so a parameter not set again goes out with its
// previous value. The result refers to the query's own statement, which later setParam() calls
// change.
const PreparedStatement& Query::prepare() const {
    parseIfNeeded();
    for (const Param& param : params_) {
        if (!param.set) {
            throw programFault("The parameter \"" + text::gbkToUtf8(param.name) +
                               "\" has no value: " + text::gbkToUtf8(sql_));
        }
    }
    return statement_;
}

std::unique_ptr<Cursor> Query::openCursor(Backend& backend) {
    return backend.openQuery(prepare());
}

void Query::execSql() {
    // An open result is dropped before the statement runs again, as the reused parameters may no
    // longer match it.
    close();
    if (!connection()) throw programFault(describe() + ": no connection.");
    connection()->backend().execute(prepare());
}

const std::vector<BoundValue>& Query::markerValues() const {
    return prepare().values;
}

std::size_t Query::markerCount() const {
    parseIfNeeded();
    return statement_.names.size();
}

void Query::execWith(const std::vector<BoundValue>& values) {
    close();
    if (!connection()) throw programFault(describe() + ": no connection.");
    parseIfNeeded();
    if (values.size() != statement_.values.size())
        throw programFault(describe() + ": the values do not match its markers.");
    statement_.values = values;
    for (Param& param : params_) param.set = true;
    connection()->backend().execute(statement_);
}

void Query::execRows(const std::vector<BoundValue>& values, std::size_t rows) {
    close();
    if (!connection()) throw programFault(describe() + ": no connection.");
    parseIfNeeded();
    if (values.size() != statement_.names.size() * rows)
        throw programFault(describe() + ": the values do not match its markers.");
    connection()->backend().executeRows(statement_, values, rows);
}

bool Query::exists() {
    std::string unused;
    return lookUp(std::string_view(), unused);
}

bool Query::lookUp(std::string_view gbkField, std::string& text) {
    close();
    if (!connection()) throw programFault(describe() + ": no connection.");
    // Cleared before the run, so the caller's old text does not survive if prepare() throws.
    text.clear();
    return connection()->backend().lookUp(prepare(), gbkField, text);
}

std::string Query::describe() const {
    return "Statement \"" + text::gbkToUtf8(sql_) + "\"";
}

}  // namespace k2
