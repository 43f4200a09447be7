#include "data/target/MultiRowInsert.h"

#include "text/LetterCase.h"

namespace k2 {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

bool multiRowInsert(std::string_view sql, std::size_t rows, std::string& out) {
    // The word VALUES outside quotes, last; then the parenthesised list that
    // must end the statement.
    std::size_t valuesEnd = std::string_view::npos;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            continue;
        }
        if (i + 6 <= sql.size() && text::equalsNoCase(sql.substr(i, 6), "values") &&
            (i == 0 || !isWordByte(sql[i - 1])) && (i + 6 == sql.size() || !isWordByte(sql[i + 6])))
            valuesEnd = i + 6;
    }
    if (quote || valuesEnd == std::string_view::npos) return false;
    std::size_t open = valuesEnd;
    while (open < sql.size() && isBlank(sql[open])) ++open;
    if (open >= sql.size() || sql[open] != '(') return false;
    // The list's closing parenthesis, past nested ones and quoted literals.
    int depth = 0;
    std::size_t close = std::string_view::npos;
    for (std::size_t i = open; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return false;
    for (std::size_t i = close + 1; i < sql.size(); ++i)
        if (!isBlank(sql[i])) return false;
    const std::string_view list = sql.substr(open, close + 1 - open);
    std::string result;
    result.reserve(open + (list.size() + 1) * rows);
    result.append(sql.substr(0, open));
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) result.push_back(',');
        result.append(list);
    }
    out = std::move(result);
    return true;
}

}  // namespace k2
