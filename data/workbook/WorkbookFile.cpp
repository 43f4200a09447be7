#include "data/workbook/Sheet.h"
#include "data/workbook/XlsReader.h"
#include "text/LetterCase.h"

namespace k2::workbook {

int WorkbookFile::findSheet(const std::string& gbkName) const {
    const std::vector<std::string>& names = sheetNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text::equalsNoCase(names[i], gbkName)) return static_cast<int>(i);
    return -1;
}

std::unique_ptr<WorkbookFile> openWorkbookFile(const std::string& path) {
    return std::make_unique<xls::Workbook>(xls::Workbook::open(path));
}

}  // namespace k2::workbook
