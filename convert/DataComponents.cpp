#include "convert/DataComponents.h"

#include "data/ConnectionString.h"

namespace k2 {

DataComponents::DataComponents() {
    // Until a workbook is chosen, the workbook connection names none.
    excel_ADOConnection.setConnectionString(workbookConnectionString(""));
    Excel_ADOTable.setTableName("Sheet1$");
}

}  // namespace k2
