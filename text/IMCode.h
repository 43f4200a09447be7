// The pinyin code of GBK text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace k2 {

std::string GetIMCode(std::string_view gbkText, std::int32_t flags, std::int32_t maxLength);

namespace text {

// GetIMCode's constant tables, under the names their description gives.
extern const std::array<const char*, 406> PinyinSyllables;  // index 1..405; [0] unused
extern const std::array<const char*, 94> Row2Numerals;      // trail bytes 0xA1..0xFE of row 0xA2
extern const std::array<const char*, 24> GreekLetters;
constexpr int kGbkLeadCount = 126;   // 0x81..0xFE
constexpr int kGbkTrailCount = 191;  // 0x40..0xFE
extern const std::uint16_t GbkSyllableIndex[kGbkLeadCount * kGbkTrailCount];

}  // namespace text

}  // namespace k2
