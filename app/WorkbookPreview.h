// What k2convert-batch shows of a workbook without converting it: the names
// of its worksheets, and a worksheet table as the conversion reads it.
// Neither touches format.mdb nor the target.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace k2 {

// The worksheet names, one per line, UTF-8.
void printSheetNames(std::FILE* out, const std::string& workbookPath);

// The worksheet table as CSV in UTF-8 with RFC 4180 quoting: the column
// names, then `rows` data rows (all when 0). gbkSheet names the worksheet;
// with `anyOnlySheet` a workbook without it that has one worksheet only is
// shown from that one, as the conversion reads it.
void printPreview(std::FILE* out, const std::string& workbookPath, const std::string& gbkSheet,
                  int rows, bool anyOnlySheet);

// One CSV line of UTF-8 fields, with its line end.
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace k2
