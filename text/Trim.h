// Trimming and byte cuts on GBK text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace k2::text {

// A set of single bytes that trimming removes.
class Blanks {
public:
    // The bytes of `bytes` (a string_view, so that it may hold NUL).
    constexpr explicit Blanks(std::string_view bytes) {
        for (char c : bytes) add(static_cast<unsigned char>(c));
    }
    // Every byte from 0x00 to `last`.
    static constexpr Blanks upTo(unsigned char last) {
        Blanks b{std::string_view()};
        for (unsigned c = 0; c <= last; ++c) b.add(static_cast<unsigned char>(c));
        return b;
    }
    constexpr bool contains(unsigned char c) const {
        return ((bits_[c / 64] >> (c % 64)) & 1U) != 0;
    }

private:
    constexpr void add(unsigned char c) { bits_[c / 64] |= std::uint64_t{1} << (c % 64); }
    std::array<std::uint64_t, 4> bits_{};
};

// The blank and every control character, 0x00 to 0x20: what the system
// trims from cell texts, mapping fields and values.
inline constexpr Blanks kControlBlanks = Blanks::upTo(0x20);
// The blank and the tab.
inline constexpr Blanks kSpacesAndTabs{" \t"};
// The white space of a line and its break: blank, tab, CR, LF.
inline constexpr Blanks kLineWhiteSpace{" \t\r\n"};
// What may stand before a line's end in a text file: blank, tab, the CR of a
// CRLF break, and the NUL that an odd-sized UTF-16 file leaves.
inline constexpr Blanks kLineEndBlanks{std::string_view(" \t\r\0", 4)};
// The C locale's white space (std::isspace): blank, \t, \n, \v, \f, \r.
inline constexpr Blanks kAsciiWhiteSpace{" \t\n\v\f\r"};

// s without the bytes of `blanks` at its start, at its end, or at both.
std::string_view trimStart(std::string_view s, const Blanks& blanks);
std::string_view trimEnd(std::string_view s, const Blanks& blanks);
std::string_view trimView(std::string_view s, const Blanks& blanks);

// s without blank and control bytes (kControlBlanks) at both ends.
std::string trim(std::string_view s);
// Whether s holds nothing but blank and control bytes.
bool isBlank(std::string_view s);

// The first n bytes of s, without splitting a double-byte character: a lead
// byte that would be left alone at the end is dropped as well.
std::string cutWhole(std::string_view s, std::size_t n);

}  // namespace k2::text
