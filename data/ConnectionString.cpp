#include "data/ConnectionString.h"

#include "text/LetterCase.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// One entry of a connection string.
struct Entry {
    std::string key;
    std::string value;
    std::string untrimmed;  // the value as written
};

// A value in quotes from text[i], its opening quote; a doubled quote stands
// for one. i moves past the closing quote and past whatever follows it up to
// ";", which is dropped.
std::string readQuoted(std::string_view text, size_t& i) {
    const size_t n = text.size();
    const char quote = text[i++];
    std::string value;
    while (i < n) {
        if (text[i] != quote) {
            value += text[i++];
            continue;
        }
        if (i + 1 < n && text[i + 1] == quote) {
            value += quote;
            i += 2;
            continue;
        }
        ++i;
        break;
    }
    while (i < n && text[i] != ';') ++i;
    return value;
}

// The value after a "=" from text[i] up to ";"; i moves there. A quoted value
// is taken as it is quoted, an unquoted one trimmed, with the blanks kept in
// its untrimmed form.
void readValue(std::string_view text, size_t& i, Entry& entry) {
    const size_t n = text.size();
    const size_t rawStart = i;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
        entry.value = readQuoted(text, i);
        entry.untrimmed = entry.value;
        return;
    }
    const size_t valueStart = i;
    while (i < n && text[i] != ';') ++i;
    entry.value =
        std::string(text::trimView(text.substr(valueStart, i - valueStart), text::kLineWhiteSpace));
    entry.untrimmed = std::string(text.substr(rawStart, i - rawStart));
}

// The entry from text[i]: a key up to "=" (or ";" for a key without value),
// then its value. i moves past the ";" that ends it.
Entry readEntry(std::string_view text, size_t& i) {
    const size_t n = text.size();
    const size_t keyStart = i;
    while (i < n && text[i] != '=' && text[i] != ';') ++i;
    Entry entry;
    entry.key =
        std::string(text::trimView(text.substr(keyStart, i - keyStart), text::kLineWhiteSpace));
    if (i < n && text[i] == '=') {
        ++i;
        readValue(text, i, entry);
    }
    if (i < n && text[i] == ';') ++i;
    return entry;
}

}  // namespace

ConnectionString ConnectionString::parse(std::string_view text) {
    ConnectionString result;
    size_t i = 0;
    while (i < text.size()) {
        Entry entry = readEntry(text, i);
        if (entry.key.empty()) continue;
        result.untrimmed_.push_back(std::move(entry.untrimmed));
        result.entries_.emplace_back(std::move(entry.key), std::move(entry.value));
    }
    return result;
}

std::optional<std::string> ConnectionString::get(std::string_view key) const {
    // The last occurrence wins, as OLE DB takes it.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (text::equalsNoCase(it->first, key)) return it->second;
    }
    return std::nullopt;
}

std::string ConnectionString::untrimmedValue(std::string_view key) const {
    for (size_t i = entries_.size(); i-- > 0;) {
        if (text::equalsNoCase(entries_[i].first, key)) return untrimmed_[i];
    }
    return std::string();
}

std::string ConnectionString::quotePath(std::string_view path) {
    // A path that begins (after blanks) with a quote would be read as a
    // quoted value and lose its quotes, or swallow the rest of the string.
    const size_t first = path.find_first_not_of(" \t");
    const bool opensQuote =
        first != std::string_view::npos && (path[first] == '"' || path[first] == '\'');
    if (path.find(';') == std::string_view::npos && !opensQuote) return std::string(path);
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string workbookConnectionString(std::string_view workbookPath) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
           ConnectionString::quotePath(workbookPath) +
           ";Extended Properties=Excel 8.0;Persist Security Info=False";
}

std::string mappingStoreConnectionString(std::string_view mdbPath) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=;Data Source=" +
           ConnectionString::quotePath(mdbPath) + ";Persist Security Info=False";
}

std::string targetConnectionString(std::string_view configDirWithSlash) {
    // The directory keeps its letter case: Linux file names are case-sensitive.
    return "FILE NAME=" +
           ConnectionString::quotePath(std::string(configDirWithSlash) + "目标数据库连接.udl");
}

}  // namespace k2
