#include "app/WorkbookPreview.h"

#include "data/workbook/Sheet.h"
#include "data/workbook/WorkbookBackend.h"
#include "text/Gbk.h"

namespace k2 {

void printSheetNames(std::FILE* out, const std::string& workbookPath) {
    const auto workbook = workbook::openWorkbookFile(workbookPath);
    for (const std::string& name : workbook->sheetNames())
        std::fprintf(out, "%s\n", text::gbkToUtf8(name).c_str());
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line.push_back(',');
        const std::string& f = fields[i];
        // A byte search is enough in UTF-8, where no byte of a multi-byte character equals a
        // comma, quote or line break.
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            line += f;
            continue;
        }
        line.push_back('"');
        for (char c : f) {
            // A quote inside the field is doubled: a"b is written as "a""b".
            if (c == '"') line.push_back('"');
            line.push_back(c);
        }
        line.push_back('"');
    }
    line.push_back('\n');
    return line;
}

void printPreview(std::FILE* out, const std::string& workbookPath, const std::string& gbkSheet,
                  int rows, bool anyOnlySheet) {
    const auto workbook = workbook::openWorkbookFile(workbookPath);
    int index = workbook->findSheet(gbkSheet);
    if (index < 0 && anyOnlySheet && workbook->sheetNames().size() == 1) index = 0;
    if (index < 0) index = requireSheet(*workbook, gbkSheet);
    for (std::vector<std::string>& line : readWorksheetTable(*workbook, index, rows)) {
        for (std::string& cell : line) cell = text::gbkToUtf8(cell);
        std::fputs(csvLine(line).c_str(), out);
    }
}

}  // namespace k2
