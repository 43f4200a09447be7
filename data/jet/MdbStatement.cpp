/*
 * Parses and runs the small select statements of the mapping store and hands the result out
 * through a Cursor. parseMdbSelect splits a statement into tokens and builds an MdbSelect;
 * evaluateMdbSelect resolves its column names against a table, then filters, sorts and copies the
 * chosen columns; makeMdbCursor wraps the finished rows. The parser knows nothing of the table, so
 * an unknown column comes to light only at evaluation. The cursor reads fields through the
 * mdbValueAs functions and adds the row and field to their failures. Names and text stay GBK bytes
 * and become UTF-8 only for messages.
 */
#include "data/jet/MdbStatement.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "data/DataError.h"
#include "text/Gbk.h"
#include "text/LetterCase.h"
#include "text/Trim.h"

namespace k2 {

namespace {

using text::equalsNoCase;
using text::foldCase;

// The first byte of a GBK double-byte character lies in 0x81 to 0xFE; 0x80 and 0xFF never start
// one.
bool isLeadByte(unsigned char c) {
    return c >= 0x81 && c != 0xFF;
}

// ---- tokens ---------------------------------------------------------------

struct Token {
    enum class Kind { Word, Name, Text, Symbol, End } kind;
    std::string text;  // a word or name as written, a literal without quotes
    // Byte position in the statement where the token starts, its opening quote or bracket
    // included; failAt quotes the statement from here.
    size_t offset = 0;
};

// Bytes from 0x80 up count, so a Chinese name needs no brackets. A digit may start a word too, so
// a bare 12 becomes a Word and not a literal.
bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// The constructor splits the whole statement, then parse walks the tokens once with one token of
// lookahead. The list ends with an End token that next never passes, so tokens_[pos_] is valid at
// every step.
class Parser {
public:
    explicit Parser(std::string_view sql) : sql_(sql) { tokenize(); }

    MdbSelect parse() {
        MdbSelect select;
        expectWord("select");
        if (peekSymbol('*')) {
            // The column list stays empty, which evaluateMdbSelect takes as all columns of the
            // table.
            next();
        } else {
            select.columns.push_back(name("a column name or \"*\""));
            while (peekSymbol(',')) {
                next();
                select.columns.push_back(name("a column name"));
            }
        }
        expectWord("from");
        select.table = name("a table name");
        if (peekWord("where")) {
            next();
            // The loop condition uses the comma operator to consume the "and" it has just seen, so
            // each round starts at a column name.
            do {
                MdbSelect::Term term;
                term.column = name("a column name");
                if (!peekSymbol('=')) fail("\"=\"");
                next();
                // Only a quoted literal is accepted, even for a numeric column: fid = '12' parses,
                // fid = 12 is refused. valueEqualsLiteral does the conversion later.
                if (tokens_[pos_].kind != Token::Kind::Text) fail("a quoted text");
                term.value = tokens_[pos_].text;
                next();
                select.where.push_back(std::move(term));
            } while (peekWord("and") && (next(), true));
        }
        if (peekWord("order")) {
            next();
            expectWord("by");
            do {
                MdbSelect::SortKey key;
                key.column = name("a column name");
                // Without either word the key keeps its default, ascending. The direction belongs
                // to this key alone: in "order by a desc, b" only a is descending.
                if (peekWord("asc")) {
                    next();
                } else if (peekWord("desc")) {
                    key.descending = true;
                    next();
                }
                select.orderBy.push_back(std::move(key));
            } while (peekSymbol(',') && (next(), true));
        }
        // One closing semicolon is allowed; a second one, or further text, fails the End check
        // below.
        if (peekSymbol(';')) next();
        if (tokens_[pos_].kind != Token::Kind::End) fail("the end of the statement");
        return select;
    }

private:
    // Each helper takes the index by reference and leaves it just past its token, so the loop
    // always moves forward.
    void tokenize() {
        size_t i = 0;
        const size_t n = sql_.size();
        while (true) {
            while (i < n && static_cast<unsigned char>(sql_[i]) <= 0x20) ++i;
            if (i >= n) break;
            const unsigned char c = static_cast<unsigned char>(sql_[i]);
            if (c == '\'') {
                tokens_.push_back(quotedText(i));
            } else if (c == '[') {
                tokens_.push_back(bracketedName(i));
            } else if (isWordByte(c)) {
                tokens_.push_back(word(i));
            } else {
                tokens_.push_back(
                    Token{Token::Kind::Symbol, std::string(1, static_cast<char>(c)), i});
                ++i;
            }
        }
        // Its offset is the statement's length, which makes failAt report "the end of the
        // statement" when something is missing there.
        tokens_.push_back(Token{Token::Kind::End, {}, n});
    }

    // A literal in single quotes, '' standing for one quote; "i" moves past it.
    Token quotedText(size_t& i) const {
        const size_t n = sql_.size();
        Token t{Token::Kind::Text, {}, i};
        size_t j = i + 1;
        while (j < n) {
            if (sql_[j] == '\'') {
                // A doubled quote adds one quote and the literal goes on: 'a''b' yields a'b. A
                // single quote ends it.
                if (j + 1 < n && sql_[j + 1] == '\'') {
                    t.text.push_back('\'');
                    j += 2;
                    continue;
                }
                i = j + 1;
                return t;
            }
            // A double-byte character is copied whole, whatever its trail byte.
            if (isLeadByte(static_cast<unsigned char>(sql_[j])) && j + 1 < n) {
                t.text.push_back(sql_[j++]);
            }
            t.text.push_back(sql_[j++]);
        }
        // The index still stands at the opening quote, so the message quotes the literal that was
        // left open. failAt does not return.
        failAt(i, "a closing quote");
    }

    // The text between the brackets is taken unchanged, spaces included. Its kind is Name, not
    // Word, so it is never read as a keyword: [order] can be a column.
    Token bracketedName(size_t& i) const {
        const size_t close = sql_.find(']', i + 1);
        if (close == std::string_view::npos) failAt(i, "a closing \"]\"");
        Token t{Token::Kind::Name, std::string(sql_.substr(i + 1, close - i - 1)), i};
        i = close + 1;
        return t;
    }

    Token word(size_t& i) const {
        const size_t n = sql_.size();
        size_t j = i;
        while (j < n && isWordByte(static_cast<unsigned char>(sql_[j]))) {
            // A trail byte can be an ASCII character that is no word byte, such as 0x5C, the
            // backslash. Stepping over it with its lead byte keeps it from ending the word in
            // mid-character. A lead byte at the very end of the statement is taken alone.
            if (isLeadByte(static_cast<unsigned char>(sql_[j])) && j + 1 < n) ++j;
            ++j;
        }
        Token t{Token::Kind::Word, std::string(sql_.substr(i, j - i)), i};
        i = j;
        return t;
    }

    // Reserved only as bare words: name() refuses these so that "select from t" fails at "from"
    // instead of taking it for a column.
    static bool isKeyword(std::string_view w) {
        static const char* const kKeywords[] = {"select", "from", "where", "and",
                                                "order",  "by",   "asc",   "desc"};
        for (const char* k : kKeywords) {
            if (equalsNoCase(w, k)) return true;
        }
        return false;
    }

    bool peekWord(std::string_view w) const {
        return tokens_[pos_].kind == Token::Kind::Word && equalsNoCase(tokens_[pos_].text, w);
    }
    // A Symbol token holds exactly one byte, so reading text[0] needs no length check.
    bool peekSymbol(char c) const {
        return tokens_[pos_].kind == Token::Kind::Symbol && tokens_[pos_].text[0] == c;
    }
    void next() {
        // Staying on End keeps the position inside the token list, however often this is called.
        if (tokens_[pos_].kind != Token::Kind::End) ++pos_;
    }
    void expectWord(std::string_view w) {
        if (!peekWord(w)) fail("\"" + std::string(w) + "\"");
        next();
    }
    // "what" is the wording for the message if the current token cannot be a name.
    std::string name(const std::string& what) {
        const Token& t = tokens_[pos_];
        if (t.kind == Token::Kind::Name || (t.kind == Token::Kind::Word && !isKeyword(t.text))) {
            std::string s = t.text;
            next();
            return s;
        }
        fail(what);
    }

    [[noreturn]] void fail(const std::string& expected) { failAt(tokens_[pos_].offset, expected); }

    [[noreturn]] void failAt(size_t offset, const std::string& expected) const {
        // substr throws when its start lies beyond the end, hence the limit. At most the next 20
        // bytes are shown as what was found.
        const std::string_view rest = sql_.substr(std::min(offset, sql_.size()));
        std::string found = rest.empty() ? "the end of the statement"
                                         : "\"" + text::gbkToUtf8(rest.substr(0, 20)) + "\"";
        throw programFault(
            "The mapping store does not support the statement \"" + text::gbkToUtf8(sql_) +
            "\": expected " + expected + " but found " + found +
            ". It answers only: select * or a column list from one table, an optional where of "
            "column = 'text' terms joined by and, and an optional order by with asc or desc.");
    }

    // A view, not a copy: the caller's statement must outlive the parser, since failures quote
    // from it.
    std::string_view sql_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

// ---- values ---------------------------------------------------------------

std::string numberText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Fixed notation writes out every digit, and the largest double has 309 before the point, so
    // the buffer is far longer than usual. With no precision given, to_chars writes the shortest
    // form that reads back the same: 3.0 gives "3", 0.1 gives "0.1".
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (r.ec != std::errc()) return std::to_string(d);
    return std::string(buf, r.ptr);
}

// Succeeds only if the whole trimmed text is one number: " 12.50 " gives 12.5, while "12abc", an
// empty text and a value beyond double's range give false.
bool parseNumberText(std::string_view s, double& out) {
    const std::string t = text::trim(s);
    if (t.empty()) return false;
    const char* begin = t.data();
    // from_chars does not accept a leading plus sign, so it is skipped here.
    if (*begin == '+') ++begin;
    auto r = std::from_chars(begin, t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool valueEqualsLiteral(const MdbValue& v, const std::string& literal) {
    switch (v.kind) {
        case MdbValue::Kind::Null:
            // Null matches no literal, not even the empty one, although mdbValueAsText reads it as
            // "".
            return false;
        case MdbValue::Kind::Text:
            return foldCase(v.text) == foldCase(literal);
        case MdbValue::Kind::Integer:
        case MdbValue::Kind::Number: {
            double d = 0;
            // A literal that is no number simply fails to match a numeric field; it is not an
            // error. Values are compared, not spellings, so '12.0' matches the integer 12.
            if (!parseNumberText(literal, d)) return false;
            const double own =
                v.kind == MdbValue::Kind::Integer ? static_cast<double>(v.integer) : v.number;
            return own == d;
        }
    }
    return false;
}

// Integer and Number share a rank so that compareMdbValues orders them by value among each other
// instead of by kind.
int rank(const MdbValue& v) {
    switch (v.kind) {
        case MdbValue::Kind::Null:
            return 0;
        case MdbValue::Kind::Integer:
        case MdbValue::Kind::Number:
            return 1;
        case MdbValue::Kind::Text:
            return 2;
    }
    return 0;
}

// ---- cursor ---------------------------------------------------------------

class MdbCursor : public Cursor {
public:
    // Takes over the rows, so the cursor does not depend on the table they were selected from.
    MdbCursor(MdbRows rows, std::string source)
        : rows_(std::move(rows)), source_(std::move(source)) {}

    int rowCount() const override { return static_cast<int>(rows_.rows.size()); }
    bool hasField(std::string_view gbkName) const override {
        return rows_.columnIndex(gbkName) >= 0;
    }
    std::string text(int row, std::string_view gbkName) const override {
        return mdbValueAsText(value(row, gbkName));
    }
    // The place for a message is only put together when a value fails.
    std::int32_t integer(int row, std::string_view gbkName) const override {
        // Looked up outside the try: a missing column or row keeps its own message and is not
        // rewrapped by refuseValue as a bad number.
        const MdbValue& v = value(row, gbkName);
        try {
            // With an empty place the message starts at ": ", ready for refuseValue to put the row
            // and field in front.
            return mdbValueAsInteger(v, std::string());
        } catch (const DataError& e) {
            refuseValue(row, gbkName, v, e);
        }
    }
    double number(int row, std::string_view gbkName) const override {
        const MdbValue& v = value(row, gbkName);
        try {
            return mdbValueAsNumber(v, std::string());
        } catch (const DataError& e) {
            refuseValue(row, gbkName, v, e);
        }
    }

private:
    // Returns a reference into rows_, valid while the cursor lives. The column is checked before
    // the row, so a missing column is reported even when the result is empty.
    const MdbValue& value(int row, std::string_view gbkName) const {
        const int col = rows_.columnIndex(gbkName);
        if (col < 0) {
            // The program reads fixed columns: a mapping table without one is
            // a format.mdb not written from the template.
            throw DataError(
                QCoreApplication::translate(
                    "jet",
                    "The mapping file format.mdb lacks the column \"%1\" that the "
                    "program reads. Write format.mdb again from the template that is "
                    "installed with the program (k2mapping write).")
                    .arg(QString::fromStdString(text::gbkToUtf8(gbkName)))
                    .toStdString(),
                source_ + ": the result has no field \"" + text::gbkToUtf8(gbkName) + "\".");
        }
        if (row < 0 || row >= rowCount()) {
            throw programFault(source_ + ": there is no row " + std::to_string(row + 1) + ".");
        }
        // Relies on every row holding one value for each column, as evaluateMdbSelect builds them.
        return rows_.rows[static_cast<size_t>(row)][static_cast<size_t>(col)];
    }
    // A value of the mapping file that does not read as the number it must be.
    [[noreturn]] void refuseValue(int row, std::string_view gbkName, const MdbValue& v,
                                  const DataError& cause) const {
        // The first text tells the user how to mend the mapping; the second holds the exact place
        // and the converter's own message.
        DataError error(QCoreApplication::translate(
                            "jet",
                            "A value in the mapping file format.mdb is not the number it must be. "
                            "Correct it in the mapping's text (k2mapping dump), then write "
                            "format.mdb again from that text (k2mapping write).")
                            .toStdString(),
                        where(row, gbkName) + cause.what());
        error.at(PlaceKind::Field, text::gbkToUtf8(gbkName));
        if (v.kind == MdbValue::Kind::Text) error.at(PlaceKind::Value, text::gbkToUtf8(v.text));
        throw std::move(error);
    }

    std::string where(int row, std::string_view gbkName) const {
        // Rows count from 0 in the interface and from 1 in messages.
        return source_ + ", row " + std::to_string(row + 1) + ", field \"" +
               text::gbkToUtf8(gbkName) + "\"";
    }

    MdbRows rows_;
    std::string source_;
};

}  // namespace

int MdbRows::columnIndex(std::string_view gbkName) const {
    for (size_t i = 0; i < columns.size(); ++i) {
        // The first match wins, so of two columns whose names differ only in case the later one
        // cannot be reached by name.
        if (equalsNoCase(columns[i], gbkName)) return static_cast<int>(i);
    }
    return -1;
}

MdbSelect parseMdbSelect(std::string_view gbkStatement) {
    // The result holds its own strings, so the statement need not outlive this call.
    return Parser(gbkStatement).parse();
}

namespace {

// string::compare may return any magnitude; this brings it to the -1, 0 or 1 that the other
// comparisons give.
int sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Meant for Integer and Number only; compareMdbValues and its ranks keep the other kinds away.
double numberOf(const MdbValue& v) {
    return v.kind == MdbValue::Kind::Integer ? static_cast<double>(v.integer) : v.number;
}

int compareNumbers(const MdbValue& a, const MdbValue& b) {
    // Two integers are compared as such because a double cannot tell large neighbours apart:
    // 9007199254740992 and 9007199254740993 would come out equal.
    if (a.kind == MdbValue::Kind::Integer && b.kind == MdbValue::Kind::Integer) {
        return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    }
    const double x = numberOf(a), y = numberOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The indexes of the named columns of the table.
std::vector<size_t> columnIndexes(const MdbSelect& select, const MdbRows& table,
                                  const std::vector<std::string>& names) {
    // The result follows the order of the names, and callers rely on it: entry k belongs to the
    // k-th term, sort key or output column.
    std::vector<size_t> out;
    for (const std::string& name : names) {
        const int i = table.columnIndex(name);
        if (i < 0) {
            throw DataError(QCoreApplication::translate(
                                "jet",
                                "The table \"%1\" of the mapping file has no column \"%2\". "
                                "Write format.mdb again from the template that is installed "
                                "with the program (k2mapping write).")
                                .arg(QString::fromStdString(text::gbkToUtf8(select.table)),
                                     QString::fromStdString(text::gbkToUtf8(name)))
                                .toStdString());
        }
        out.push_back(static_cast<size_t>(i));
    }
    return out;
}

using RowRef = const std::vector<MdbValue>*;

// Gives pointers into table.rows instead of copies, so the table must stay unchanged while they
// are in use. Without where terms every row is chosen.
std::vector<RowRef> matchingRows(const MdbSelect& select, const MdbRows& table) {
    std::vector<std::string> names;
    for (const auto& t : select.where) names.push_back(t.column);
    // Resolved once before the scan, so an unknown column is refused even when the table has no
    // rows.
    const std::vector<size_t> columns = columnIndexes(select, table, names);
    std::vector<RowRef> chosen;
    for (const auto& row : table.rows) {
        bool match = true;
        // The terms are joined by "and", so the first one that fails ends the check of this row.
        for (size_t k = 0; match && k < columns.size(); ++k) {
            match = valueEqualsLiteral(row[columns[k]], select.where[k].value);
        }
        if (match) chosen.push_back(&row);
    }
    return chosen;
}

void sortRows(const MdbSelect& select, const MdbRows& table, std::vector<RowRef>& rows) {
    std::vector<std::string> names;
    for (const auto& k : select.orderBy) names.push_back(k.column);
    const std::vector<size_t> columns = columnIndexes(select, table, names);
    // Stability keeps rows with equal keys in table order. With no sort keys the comparison is
    // always false and the order stays as it was.
    std::stable_sort(rows.begin(), rows.end(), [&](RowRef a, RowRef b) {
        for (size_t k = 0; k < columns.size(); ++k) {
            const int c = compareMdbValues((*a)[columns[k]], (*b)[columns[k]]);
            // The first key that differs decides. Descending reverses the whole order of that key,
            // so nulls then come last.
            if (c != 0) return select.orderBy[k].descending ? c > 0 : c < 0;
        }
        // Equal rows must compare as not less, or the ordering that stable_sort requires is
        // broken.
        return false;
    });
}

}  // namespace

int compareMdbValues(const MdbValue& a, const MdbValue& b) {
    const int ra = rank(a), rb = rank(b);
    // The kind decides before the value: the integer 5 sorts before the text "3".
    if (ra != rb) return ra < rb ? -1 : 1;
    // Two nulls tie, which lets the next sort key decide, though in a where term null equals
    // nothing.
    if (ra == 0) return 0;
    if (ra == 1) return compareNumbers(a, b);
    // string::compare treats bytes as unsigned, so double-byte characters sort after ASCII
    // letters.
    return sign(foldCase(a.text).compare(foldCase(b.text)));
}

// Filtering and sorting work on full rows before the columns are cut down, so where and order by
// may name columns that are not selected. The caller must pass the rows of the right table:
// select.table is used only in messages.
MdbRows evaluateMdbSelect(const MdbSelect& select, const MdbRows& table) {
    std::vector<size_t> output;
    if (select.columns.empty()) {
        for (size_t i = 0; i < table.columns.size(); ++i) output.push_back(i);
    } else {
        // Keeps the order of the statement and any repeats: "select b, a, b" gives three columns.
        output = columnIndexes(select, table, select.columns);
    }
    std::vector<RowRef> chosen = matchingRows(select, table);
    sortRows(select, table, chosen);

    MdbRows result;
    // Names are taken from the table, so the result shows its spelling and not the statement's.
    for (size_t i : output) result.columns.push_back(table.columns[i]);
    result.rows.reserve(chosen.size());
    for (RowRef row : chosen) {
        std::vector<MdbValue> out;
        out.reserve(output.size());
        for (size_t i : output) out.push_back((*row)[i]);
        result.rows.push_back(std::move(out));
    }
    return result;
}

std::string mdbValueAsText(const MdbValue& v) {
    switch (v.kind) {
        case MdbValue::Kind::Null:
            return {};
        case MdbValue::Kind::Integer:
            return std::to_string(v.integer);
        case MdbValue::Kind::Number:
            return numberText(v.number);
        case MdbValue::Kind::Text:
            return v.text;
    }
    return {};
}

std::int32_t mdbValueAsInteger(const MdbValue& v, const std::string& where) {
    // Only builds the exception; each caller throws it. "shown" is the value as the message should
    // print it.
    auto outOfRange = [&](const std::string& shown) {
        return DataError(where + ": the value " + shown + " does not fit a 32-bit integer.");
    };
    switch (v.kind) {
        case MdbValue::Kind::Null:
            return 0;
        case MdbValue::Kind::Integer:
            if (v.integer < std::numeric_limits<std::int32_t>::min() ||
                v.integer > std::numeric_limits<std::int32_t>::max())
                throw outOfRange(std::to_string(v.integer));
            return static_cast<std::int32_t>(v.integer);
        case MdbValue::Kind::Number: {
            // Halves go to the even neighbour, as the provider rounds.
            const double r = std::nearbyint(v.number);
            // Checked after rounding: 2147483647.4 rounds to the maximum and passes, 2147483647.5
            // rounds beyond it and fails. The negated form also refuses NaN, for which both
            // comparisons are false. The cast below is defined only for a value in range.
            if (!(r >= std::numeric_limits<std::int32_t>::min() &&
                  r <= std::numeric_limits<std::int32_t>::max()))
                throw outOfRange(numberText(v.number));
            return static_cast<std::int32_t>(r);
        }
        case MdbValue::Kind::Text: {
            // Text must be a whole decimal integer once trimmed. "12.5" is refused because parsing
            // stops at the point, whereas a Number of 12.5 rounds to 12.
            const std::string t = text::trim(v.text);
            std::int64_t n = 0;
            const char* begin = t.data();
            if (!t.empty() && *begin == '+') ++begin;
            auto r = std::from_chars(begin, t.data() + t.size(), n);
            if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
                throw DataError(where + ": \"" + text::gbkToUtf8(v.text) +
                                "\" is not a valid integer.");
            }
            // Parsing into 64 bits separates the two failures: "3000000000" parses and is reported
            // here as not fitting, while a text too large even for 64 bits has already been
            // refused as invalid.
            if (n < std::numeric_limits<std::int32_t>::min() ||
                n > std::numeric_limits<std::int32_t>::max())
                throw outOfRange(t);
            return static_cast<std::int32_t>(n);
        }
    }
    return 0;
}

double mdbValueAsNumber(const MdbValue& v, const std::string& where) {
    switch (v.kind) {
        case MdbValue::Kind::Null:
            return 0;
        case MdbValue::Kind::Integer:
            return static_cast<double>(v.integer);
        case MdbValue::Kind::Number:
            return v.number;
        case MdbValue::Kind::Text: {
            double d = 0;
            // Empty or blank text is an error here, unlike null, which reads as 0.
            if (!parseNumberText(v.text, d)) {
                throw DataError(where + ": \"" + text::gbkToUtf8(v.text) +
                                "\" is not a valid number.");
            }
            return d;
        }
    }
    return 0;
}

// Both arguments are moved into the cursor, which then owns the result for its lifetime.
std::unique_ptr<Cursor> makeMdbCursor(MdbRows rows, std::string source) {
    return std::make_unique<MdbCursor>(std::move(rows), std::move(source));
}

}  // namespace k2
