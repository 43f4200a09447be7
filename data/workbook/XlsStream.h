// The workbook stream of an .xls file: the OLE2 compound file is opened
// through libgsf and its "Workbook" (BIFF8) or "Book" (BIFF5) stream read
// whole. A file that is a bare BIFF stream, without the compound file around
// it (an Excel 2.x–4.0 worksheet, or a BIFF5 or BIFF8 workbook), is that
// stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/DataError.h"

namespace k2::xls {

struct WorkbookStream {
    std::vector<std::uint8_t> bytes;
    int biff = 8;  // what the stream's name says: 8 or 5; a bare stream's BOF: 2 to 8
};

// "The workbook … is damaged or truncated", naming the file by its full
// path, with what is wrong as the detail.
DataError damagedXlsError(const std::string& path, const std::string& detail);

// The failure for an Excel 2.x–4.0 file that holds no single worksheet.
DataError tooOldError(const std::string& path);

// Reads the stream, or throws DataError naming the file and what is wrong with it.
WorkbookStream readWorkbookStream(const std::string& path);

}  // namespace k2::xls
