/*
 * Turns mapping CSV text into rows of tabledef and formats such rows as CSV again. Parsing first
 * settles what concerns the whole text (byte-order mark, NUL bytes), then splits it into records,
 * compares the header with kMappingColumns and converts the fields by their fixed position. A
 * problem found on the way ends the parse through refuse, which throws a CsvError with a line
 * number, so no partial result is returned. The quoted flag travels with each field from the
 * splitter to the conversion, because it alone tells empty text from a null.
 */
#include "tools/k2mapping/MappingCsv.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <charconv>

#include "data/jet/ColumnName.h"
#include "text/Gbk.h"
#include "text/Trim.h"

namespace k2::mapping {

namespace {

// "line N: what", in the user's language.
[[noreturn]] void refuse(size_t line, const QString& what) {
    // Both arguments go in with one arg call: what may quote text from the CSV, and a "%2" in it
    // would be taken for a placeholder by a second, chained call.
    throw CsvError(QCoreApplication::translate("tools", "line %1: %2")
                       .arg(QString::number(line), what)
                       .toStdString());
}

QString q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

struct Field {
    std::string text;
    bool quoted = false;
};

struct Record {
    std::vector<Field> fields;
    size_t line = 0;  // where the record begins
};

// Splits CSV text into records of fields, counting lines for messages.
class RecordSplitter {
public:
    // Keeps a view, so the text must outlive the splitter; the records it returns own their text.
    explicit RecordSplitter(std::string_view s) : s_(s) {}

    std::vector<Record> split() {
        std::vector<Record> records;
        while (i_ < s_.size()) {
            // A line with nothing on it is no record.
            if (atLineEnd()) {
                skipLineEnd();
                continue;
            }
            records.push_back(record());
        }
        return records;
    }

private:
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    // A CR belongs to a line end when an LF follows; a lone one stays in the text of an unquoted
    // field.
    bool atCrLf() const { return at('\r') && i_ + 1 < s_.size() && s_[i_ + 1] == '\n'; }
    bool atLineEnd() const { return at('\n') || atCrLf(); }
    void skipLineEnd() {
        if (at('\r')) ++i_;
        if (at('\n')) {
            ++i_;
            ++line_;
        }
    }

    Record record() {
        Record rec;
        // Taken before the fields are read, since line breaks inside quoted fields move line_ on.
        rec.line = line_;
        while (true) {
            // A comma always leads to another field, even at the end of the line: "a," yields two
            // fields, the second empty and unquoted, thus a null.
            rec.fields.push_back(at('"') ? quotedField(rec.line) : plainField());
            if (!at(',')) break;
            ++i_;
        }
        skipLineEnd();
        return rec;
    }

    Field quotedField(size_t recordLine) {
        Field f;
        f.quoted = true;
        ++i_;
        while (true) {
            if (i_ >= s_.size()) {
                // An open quote swallows the rest of the text, so line_ may by now be far from the
                // cause; the start of the record is the more useful place to name.
                refuse(recordLine,
                       QCoreApplication::translate("tools", "a quoted field is not closed"));
            }
            if (s_[i_] == '"') {
                // A doubled quote stands for one quote and does not close the field: "a""b" is
                // read as a"b.
                if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
                    f.text.push_back('"');
                    i_ += 2;
                    continue;
                }
                ++i_;
                break;
            }
            // A line break inside quotes is part of the value, but it must still be counted, or
            // later messages would name the wrong line.
            if (s_[i_] == '\n') ++line_;
            f.text.push_back(s_[i_++]);
        }
        // After the closing quote a separator, a line break or the end of the text is expected;
        // "a"b is refused instead of being joined to ab.
        if (i_ < s_.size() && !at(',') && !at('\n') && !at('\r')) {
            refuse(line_, QCoreApplication::translate("tools",
                                                      "text follows the closing quote of a field"));
        }
        return f;
    }

    Field plainField() {
        Field f;
        while (i_ < s_.size() && !at(',') && !at('\n') && !atCrLf()) {
            if (at('"')) {
                refuse(line_,
                       QCoreApplication::translate("tools", "a quote inside an unquoted field"));
            }
            f.text.push_back(s_[i_++]);
        }
        return f;
    }

    std::string_view s_;
    size_t i_ = 0;
    size_t line_ = 1;
};

std::optional<std::string> textOf(const Field& f) {
    if (f.text.empty() && !f.quoted) return std::nullopt;
    return f.text;
}

std::optional<std::int32_t> integerOf(const Field& f, const char* column, size_t line) {
    if (f.text.empty() && !f.quoted) return std::nullopt;
    std::int32_t v = 0;
    const char* begin = f.text.data();
    const char* end = begin + f.text.size();
    // from_chars reads a minus sign but no plus sign, so a leading plus is stepped over: +5 gives
    // 5.
    if (begin != end && *begin == '+') ++begin;
    auto r = std::from_chars(begin, end, v);
    // Stopping before the end counts as failure too, so "12a" and "12 " are refused. A quoted
    // empty field also lands here: unlike an unquoted one, it is not a null.
    if (f.text.empty() || r.ec != std::errc() || r.ptr != end) {
        refuse(line, QCoreApplication::translate("tools", "%1 \"%2\" is not a 32-bit integer")
                         .arg(QString::fromLatin1(column), q(f.text)));
    }
    return v;
}

// The run splices a k2 row's descend into its insert statements: refuse one
// that is no plain column name. An empty one is left to the run to report.
void checkColumnName(const TabledefRow& m, size_t line) {
    // Rows of another or a null fver pass unchecked, as does a null descend.
    if (m.fver != "k2" || !m.descend) return;
    // The name is judged in GBK and without blanks or control bytes at its ends; the row itself
    // keeps the text as it was given.
    const std::string name = text::trim(text::utf8ToGbk(*m.descend));
    if (name.empty() || isPlainColumnName(name)) return;
    refuse(line, QCoreApplication::translate(
                     "tools",
                     "descend \"%1\" is not a column name; a column name must be letters, "
                     "digits and underscores, not beginning with a digit, at most 128 bytes")
                     .arg(q(*m.descend)));
}

std::string quoted(const std::string& s) {
    // Empty text must be written as "" because a field with nothing in it reads back as a null.
    // Otherwise quotes are added just where a separator, quote or line break calls for them: a"b
    // becomes "a""b".
    bool needs = s.empty();
    for (char c : s) needs = needs || c == ',' || c == '"' || c == '\n' || c == '\r';
    if (!needs) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::vector<TabledefRow> parseMappingCsv(std::string_view text, bool checkDescend) {
    // The mark has to go before splitting, or it would become part of the first header field and
    // the header would not match.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // The Jet reader ends a text at a NUL: such a value would not read back as written.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + nul, '\n');
        refuse(static_cast<size_t>(line),
               QCoreApplication::translate(
                   "tools", "a NUL byte, which a mapping store cannot hold in a text"));
    }
    const std::vector<Record> records = RecordSplitter(text).split();
    std::string expected;
    for (const char* c : kMappingColumns)
        expected += (expected.empty() ? "" : ",") + std::string(c);
    if (records.empty())
        refuse(
            1,
            QCoreApplication::translate("tools", "the header line %1 is missing").arg(q(expected)));
    const Record& header = records.front();
    // The size is compared first and guards the loop, so a header with too few fields is not
    // indexed past its end.
    bool headerOk = header.fields.size() == kMappingColumns.size();
    for (size_t i = 0; headerOk && i < kMappingColumns.size(); ++i) {
        headerOk = header.fields[i].text == kMappingColumns[i];
    }
    if (!headerOk) {
        refuse(header.line,
               QCoreApplication::translate("tools", "the header line must be %1").arg(q(expected)));
    }
    std::vector<TabledefRow> rows;
    for (size_t r = 1; r < records.size(); ++r) {
        const Record& rec = records[r];
        // Must come before the conversion below, which reads f[0] to f[6] without further checks.
        if (rec.fields.size() != kMappingColumns.size()) {
            refuse(rec.line,
                   QCoreApplication::translate("tools", "%1 fields, but the header has %2")
                       .arg(QString::number(rec.fields.size()),
                            QString::number(kMappingColumns.size())));
        }
        const auto& f = rec.fields;
        TabledefRow m;
        m.fver = textOf(f[0]);
        m.ftable = textOf(f[1]);
        m.fid = integerOf(f[2], "fid", rec.line);
        m.source = textOf(f[3]);
        m.descend = textOf(f[4]);
        m.ftype = textOf(f[5]);
        m.fwidth = integerOf(f[6], "fwidth", rec.line);
        if (checkDescend) checkColumnName(m, rec.line);
        rows.push_back(std::move(m));
    }
    return rows;
}

std::string formatMappingCsv(const std::vector<CsvRow>& rows) {
    std::string out;
    for (size_t i = 0; i < kMappingColumns.size(); ++i) {
        out += (i ? "," : "") + std::string(kMappingColumns[i]);
    }
    out += '\n';
    for (const CsvRow& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            // A null adds nothing between its commas. Even a row of seven nulls still gives six
            // commas, so the splitter does not skip it as a blank line.
            if (row[i]) out += quoted(*row[i]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace k2::mapping
