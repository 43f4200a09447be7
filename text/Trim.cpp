#include "text/Trim.h"

namespace k2::text {

std::string trim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isBlankByte(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && isBlankByte(static_cast<unsigned char>(s[end - 1]))) --end;
    return std::string(s.substr(begin, end - begin));
}

bool isBlank(std::string_view s) {
    for (char c : s)
        if (!isBlankByte(static_cast<unsigned char>(c))) return false;
    return true;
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
