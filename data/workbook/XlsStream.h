// The workbook stream of an .xls file: the OLE2 compound file is opened
// through libgsf and its "Workbook" (BIFF8) or "Book" (BIFF5) stream read whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace k2::xls {

struct WorkbookStream {
    std::vector<std::uint8_t> bytes;
    int biff = 8;  // what the stream's name says: 8 or 5
};

// Reads the stream, or throws DataError naming the file and what is wrong with it.
WorkbookStream readWorkbookStream(const std::string& path);

}  // namespace k2::xls
