// Failures about a workbook file, as every reader raises them: a translated
// headline that names the file by its name, the full path as the place, the
// technical cause as the detail.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "data/FileError.h"

namespace k2::workbook {

using k2::fileError;
using k2::fileNameOf;

// The column as the spreadsheet names it, from 0: A … Z, AA …
std::string columnLetters(std::uint32_t col);

// A workbook path that names no file to read: none given, nothing there,
// a file that may not be read (the system's reason as the detail), an empty
// file.
DataError noWorkbookGivenError();
DataError missingWorkbookError(const std::string& path);
DataError unreadableWorkbookError(const std::string& path, const std::string& reason);
DataError emptyWorkbookError(const std::string& path);

// "The workbook … is damaged or truncated. Open it in the program that made
// it and save it again.", with what is wrong as the detail.
DataError damagedError(const std::string& path, const std::string& detail);
// The failure for a workbook that is protected with a password (.xls,
// .xlsx and .ods alike).
DataError passwordError(const std::string& path);

// A cell past row 1,048,576 or column 16,384 (both 1-based here), which no
// worksheet holds; `sheet` is UTF-8.
DataError beyondSheetError(const std::string& path, const std::string& sheet, std::uint64_t row,
                           std::uint64_t col);

}  // namespace k2::workbook
