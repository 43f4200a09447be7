#include "text/Trim.h"

namespace k2::text {

std::string_view trimStart(std::string_view s, const Blanks& blanks) {
    while (!s.empty() && blanks.contains(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

std::string_view trimEnd(std::string_view s, const Blanks& blanks) {
    while (!s.empty() && blanks.contains(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string_view trimView(std::string_view s, const Blanks& blanks) {
    return trimEnd(trimStart(s, blanks), blanks);
}

std::string trim(std::string_view s) {
    return std::string(trimView(s, kControlBlanks));
}

bool isBlank(std::string_view s) {
    return trimStart(s, kControlBlanks).empty();
}

std::string cutWhole(std::string_view s, std::size_t n) {
    if (n >= s.size()) return std::string(s);
    // Pair bytes from the start as the system reads text: a byte of 0x81 or more followed
    // by a byte of 0x40 or more is one character. Stop at the first character that would
    // end past the cut.
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        const bool pair =
            c >= 0x81 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x40;
        const std::size_t width = pair ? 2 : 1;
        if (i + width > n) break;
        i += width;
    }
    return std::string(s.substr(0, i));
}

}  // namespace k2::text
