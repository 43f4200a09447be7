// The backend of the workbook (every format that openWorkbookFile reads:
// .xls, .xlsx, .ods, text), read as a table per worksheet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/Backend.h"
#include "data/workbook/Sheet.h"

namespace k2 {

// Opens at once and throws DataError on failure.
std::unique_ptr<Backend> openWorkbookBackend(const ConnectionString& cs);
// The index of the worksheet of that name (matched without regard to ASCII
// case), or the failure that the conversion gives: it names the sheets there are.
int requireSheet(const workbook::WorkbookFile& workbook, const std::string& gbkName);
// The worksheet table of one sheet as the conversion reads it: the column
// names as the conversion names them, then up to maxRows data rows (all when
// maxRows is 0), each cell as the text that the conversion reads. GBK.
std::vector<std::vector<std::string>> readWorksheetTable(const workbook::WorkbookFile& workbook,
                                                         int sheet, int maxRows);
// Lets Connection open this kind of connection string.
inline void registerWorkbookBackend() {
    registerBackend(BackendKind::Workbook, openWorkbookBackend);
}

}  // namespace k2
