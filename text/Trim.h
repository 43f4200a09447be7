// Trimming and byte cuts on GBK text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace k2::text {

// Blank bytes are 0x00 to 0x20: the blank and every control character.
inline bool isBlankByte(unsigned char c) {
    return c <= 0x20;
}

std::string trim(std::string_view s);
bool isBlank(std::string_view s);

// The first n bytes of s, without splitting a double-byte character: a lead
// byte that would be left alone at the end is dropped as well.
std::string cutWhole(std::string_view s, std::size_t n);

}  // namespace k2::text
