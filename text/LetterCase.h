// Letter case of ASCII letters in GBK (or UTF-8) text: names of columns,
// parameters, keys and keywords match without regard to it. Both bytes of a
// double-byte GBK character stay as they are, since a trail byte may look
// like a letter; UTF-8 text has no ASCII byte inside a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace k2::text {

// Calls f with each byte of s, ASCII capitals turned into small letters.
template <typename F>
void forEachFolded(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x81 && i + 1 < s.size()) {
            f(c);
            f(static_cast<unsigned char>(s[++i]));
            continue;
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        f(c);
    }
}

std::string foldCase(std::string_view s);
// foldCase(a) == foldCase(b), without building either.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view s, std::string_view prefix);

}  // namespace k2::text
