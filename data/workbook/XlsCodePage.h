// The byte strings of BIFF5 workbooks, in the code page that the workbook's
// CODEPAGE record names.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "data/DataError.h"

namespace k2::xls {

// A code page that this system cannot convert.
struct UnknownCodePage : std::runtime_error {
    explicit UnknownCodePage(std::uint16_t page)
        : std::runtime_error("code page " + std::to_string(page) + " has no converter"),
          codePage(page) {}
    std::uint16_t codePage;
};

// The name glibc's iconv would know the code page by, or empty when it has
// none; whether iconv has that converter shows when it is opened.
std::string iconvCodePageName(std::uint16_t codePage);

// The byte string in GBK. A byte that the code page lacks becomes "?".
// Throws UnknownCodePage for text beyond ASCII in a code page without a
// converter: that text is never guessed.
std::string codePageToGbk(const std::uint8_t* data, std::size_t size, std::uint16_t codePage);

// The failure for text in such a code page, naming the workbook.
DataError unknownCodePageError(const std::string& path, std::uint16_t codePage);

}  // namespace k2::xls
