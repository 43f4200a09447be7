// The report of a run as a workbook that Excel, WPS and LibreOffice open
// (.xlsx, written by libxlsxwriter): its summary, the rows it skipped as
// stored already, the rows that got an in-store code, and the bad cells.
#pragma once

#include <string>

#include "convert/ConversionRun.h"

namespace k2 {

// What the report says of the run around its rows.
struct ReportHeading {
    std::string workbookPath;  // UTF-8, as given
    std::string worksheet;     // GBK
    std::string started, ended;
    std::string outcome;  // UTF-8: how it ended, in words
    std::string failure;  // UTF-8: the failure's message; empty when none
};

// Writes the report to `path` (UTF-8, replaced when it exists). Throws
// DataError when the file cannot be written.
void writeRunReport(const std::string& path, const ReportHeading& heading, const RunRecord& record);

}  // namespace k2
