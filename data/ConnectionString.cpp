#include "data/ConnectionString.h"

#include "text/LetterCase.h"
#include "text/Trim.h"

namespace k2 {

ConnectionString ConnectionString::parse(std::string_view text) {
    ConnectionString result;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        // Key up to "=" (or ";" for a key without value).
        size_t keyStart = i;
        while (i < n && text[i] != '=' && text[i] != ';') ++i;
        std::string key(text::trimView(text.substr(keyStart, i - keyStart), text::kLineWhiteSpace));
        std::string value;
        std::string untrimmed;
        bool quoted = false;
        if (i < n && text[i] == '=') {
            ++i;
            const size_t rawStart = i;
            while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
            if (i < n && (text[i] == '"' || text[i] == '\'')) {
                quoted = true;
                const char quote = text[i++];
                while (i < n) {
                    if (text[i] == quote) {
                        if (i + 1 < n && text[i + 1] == quote) {
                            value += quote;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += text[i++];
                }
                // Whatever follows the closing quote up to ";" is dropped.
                while (i < n && text[i] != ';') ++i;
            } else {
                size_t valueStart = i;
                while (i < n && text[i] != ';') ++i;
                value = std::string(
                    text::trimView(text.substr(valueStart, i - valueStart), text::kLineWhiteSpace));
                untrimmed = std::string(text.substr(rawStart, i - rawStart));
            }
        }
        if (i < n && text[i] == ';') ++i;
        if (!key.empty()) {
            result.untrimmed_.push_back(quoted ? value : std::move(untrimmed));
            result.entries_.emplace_back(std::move(key), std::move(value));
        }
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

std::string targetConnectionString(std::string_view executableDirWithSlash) {
    // The directory keeps its letter case: Linux file names are case-sensitive.
    return "FILE NAME=" +
           ConnectionString::quotePath(std::string(executableDirWithSlash) + "目标数据库连接.udl");
}

}  // namespace k2
