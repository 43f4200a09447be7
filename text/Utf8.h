// UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past
// U+10FFFF. The edges of the program that meet UTF-8 (data-link files, the
// mapping CSV, the converter to GBK) check and convert it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace k2::text {

// The character at the start of a UTF-8 text.
struct Utf8Char {
    char32_t code = 0;
    // Bytes the character spans. For an invalid sequence: the bytes up to the
    // first one that cannot continue it (at least 1), so that each invalid
    // sequence is replaced once.
    std::size_t length = 0;
    bool valid = false;
};

// Whether every byte is below 0x80: such text is the same in UTF-8 and GBK.
// Looks at eight bytes at a time; it runs for most values on their way to
// and from the target.
inline bool isAscii(std::string_view s) {
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

// s must not be empty.
Utf8Char decodeUtf8(std::string_view s);
bool isValidUtf8(std::string_view s);

// UTF-16 code units of valid UTF-8; nullopt for invalid UTF-8.
std::optional<std::u16string> utf8ToUtf16(std::string_view s);
// UTF-8 of UTF-16 code units; an unpaired surrogate becomes "?", as Qt's
// encoder makes it.
std::string utf16ToUtf8(std::u16string_view s);

}  // namespace k2::text
