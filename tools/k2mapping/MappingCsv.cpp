#include "tools/k2mapping/MappingCsv.h"

#include <algorithm>
#include <charconv>

namespace k2::mapping {

namespace {

struct Field {
    std::string text;
    bool quoted = false;
};

struct Record {
    std::vector<Field> fields;
    size_t line = 0;  // where the record begins
};

std::vector<Record> splitRecords(std::string_view s) {
    std::vector<Record> records;
    size_t i = 0, line = 1;
    const size_t n = s.size();
    while (i < n) {
        Record rec;
        rec.line = line;
        // A line with nothing on it is no record.
        if (s[i] == '\n' || (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n')) {
            i += s[i] == '\r' ? 2 : 1;
            ++line;
            continue;
        }
        while (true) {
            Field f;
            if (i < n && s[i] == '"') {
                f.quoted = true;
                ++i;
                bool closed = false;
                while (i < n) {
                    if (s[i] == '"') {
                        if (i + 1 < n && s[i + 1] == '"') {
                            f.text.push_back('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        closed = true;
                        break;
                    }
                    if (s[i] == '\n') ++line;
                    f.text.push_back(s[i++]);
                }
                if (!closed) {
                    throw CsvError("line " + std::to_string(rec.line) +
                                   ": a quoted field is not closed");
                }
                if (i < n && s[i] != ',' && s[i] != '\n' && s[i] != '\r') {
                    throw CsvError("line " + std::to_string(line) +
                                   ": text follows the closing quote of a field");
                }
            } else {
                while (i < n && s[i] != ',' && s[i] != '\n' &&
                       !(s[i] == '\r' && i + 1 < n && s[i + 1] == '\n')) {
                    if (s[i] == '"') {
                        throw CsvError("line " + std::to_string(line) +
                                       ": a quote inside an unquoted field");
                    }
                    f.text.push_back(s[i++]);
                }
            }
            rec.fields.push_back(std::move(f));
            if (i < n && s[i] == ',') {
                ++i;
                continue;
            }
            if (i < n && s[i] == '\r') ++i;
            if (i < n && s[i] == '\n') {
                ++i;
                ++line;
            }
            break;
        }
        records.push_back(std::move(rec));
    }
    return records;
}

std::optional<std::string> textOf(const Field& f) {
    if (f.text.empty() && !f.quoted) return std::nullopt;
    return f.text;
}

std::optional<std::int32_t> integerOf(const Field& f, const char* column, size_t line) {
    if (f.text.empty() && !f.quoted) return std::nullopt;
    std::int32_t v = 0;
    const char* begin = f.text.data();
    const char* end = begin + f.text.size();
    if (begin != end && *begin == '+') ++begin;
    auto r = std::from_chars(begin, end, v);
    if (f.text.empty() || r.ec != std::errc() || r.ptr != end) {
        throw CsvError("line " + std::to_string(line) + ": " + column + " \"" + f.text +
                       "\" is not a 32-bit integer");
    }
    return v;
}

std::string quoted(const std::string& s) {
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

std::vector<MappingRow> parseMappingCsv(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // The Jet reader ends a text at a NUL: such a value would not read back as written.
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + nul, '\n');
        throw CsvError("line " + std::to_string(line) +
                       ": a NUL byte, which a mapping store cannot hold in a text");
    }
    const std::vector<Record> records = splitRecords(text);
    std::string expected;
    for (const char* c : kMappingColumns)
        expected += (expected.empty() ? "" : ",") + std::string(c);
    if (records.empty()) throw CsvError("line 1: the header line " + expected + " is missing");
    const Record& header = records.front();
    bool headerOk = header.fields.size() == kMappingColumns.size();
    for (size_t i = 0; headerOk && i < kMappingColumns.size(); ++i) {
        headerOk = header.fields[i].text == kMappingColumns[i];
    }
    if (!headerOk) {
        throw CsvError("line " + std::to_string(header.line) + ": the header line must be " +
                       expected);
    }
    std::vector<MappingRow> rows;
    for (size_t r = 1; r < records.size(); ++r) {
        const Record& rec = records[r];
        if (rec.fields.size() != kMappingColumns.size()) {
            throw CsvError("line " + std::to_string(rec.line) + ": " +
                           std::to_string(rec.fields.size()) + " fields, but the header has " +
                           std::to_string(kMappingColumns.size()));
        }
        const auto& f = rec.fields;
        MappingRow m;
        m.fver = textOf(f[0]);
        m.ftable = textOf(f[1]);
        m.fid = integerOf(f[2], "fid", rec.line);
        m.source = textOf(f[3]);
        m.descend = textOf(f[4]);
        m.ftype = textOf(f[5]);
        m.fwidth = integerOf(f[6], "fwidth", rec.line);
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
            if (row[i]) out += quoted(*row[i]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace k2::mapping
