// Conversion between GBK (code page 936) and Unicode, done only at the edges:
// the screen, the workbook, the mapping store and the target database.
#pragma once

#include <string>
#include <string_view>

namespace k2::text {

// A character without a GBK form becomes one "?". Invalid UTF-8 bytes become "?".
std::string utf8ToGbk(std::string_view utf8);
// A byte sequence that is no GBK character becomes U+FFFD.
std::string gbkToUtf8(std::string_view gbk);
// The same into `out`, reusing its memory; gbk must not lie inside out.
void gbkToUtf8(std::string_view gbk, std::string& out);
std::string utf16ToGbk(std::u16string_view utf16);
std::u16string gbkToUtf16(std::string_view gbk);

}  // namespace k2::text
