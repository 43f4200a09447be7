#include "convert/DataComponents.h"

#include "convert/TargetCauses.h"
#include "data/AppPaths.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/jet/MappingStoreBackend.h"
#include "data/target/TargetBackend.h"
#include "data/workbook/WorkbookBackend.h"

namespace k2 {

DataComponents::DataComponents() {
    registerWorkbookBackend();
    registerMappingStoreBackend();
    registerTargetBackend();
    // Until a workbook is chosen, the workbook connection names none.
    excel_ADOConnection.setConnectionString(workbookConnectionString(""));
    Excel_ADOTable.setTableName("Sheet1$");
}

void reopenTarget(DataComponents& dc) {
    dc.ADOConnection2.close();
    dc.ADOConnection2.setConnectionString(targetConnectionString(configDir()));
    try {
        dc.ADOConnection2.open();
    } catch (const DataError& e) {
        throw explainOpenFailure(e);
    }
}

}  // namespace k2
