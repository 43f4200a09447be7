/*
 * Folding and comparing walk the text by one rule, a byte from 0x81 up taking its successor along,
 * so a change to forEachFolded's pairing must be repeated in equalsNoCase.
 */
#include "text/LetterCase.h"

namespace k2::text {

std::string foldCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    forEachFolded(s, [&out](unsigned char c) { out.push_back(static_cast<char>(c)); });
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        // Testing x alone is enough, as a differing y fails either way. 0x81 0x41 and 0x81 0x61
        // stay unequal; a last byte without a successor is compared singly below.
        if (x >= 0x81 && i + 1 < a.size()) {
            // Both bytes of a double-byte character compare exactly.
            if (x != y || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        const unsigned char fx = (x >= 'A' && x <= 'Z') ? x - 'A' + 'a' : x;
        const unsigned char fy = (y >= 'A' && y <= 'Z') ? y - 'A' + 'a' : y;
        if (fx != fy) return false;
    }
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    // An empty prefix matches any s.
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace k2::text
