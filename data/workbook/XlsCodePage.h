// The byte strings of BIFF5 workbooks, in the code page that the workbook's
// CODEPAGE record names.
#pragma once

#include <cstdint>
#include <string>

namespace k2::xls {

// The byte string in GBK. A byte that the code page lacks becomes "?".
std::string codePageToGbk(const std::uint8_t* data, std::size_t size, std::uint16_t codePage);

}  // namespace k2::xls
