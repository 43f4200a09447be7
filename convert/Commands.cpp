#include "convert/Commands.h"

#include "convert/ConversionRun.h"
#include "data/ConnectionString.h"
#include "text/Gbk.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// A text the user sees, in GBK.
std::string gbk(const char* utf8) {
    return text::utf8ToGbk(utf8);
}

}  // namespace

std::int32_t connectWorkbook(DataComponents& dc, RunShell& shell, const std::string& workbookPath) {
    dc.excel_ADOConnection.close();
    dc.excel_ADOConnection.setConnectionString(workbookConnectionString(workbookPath));
    dc.excel_ADOConnection.open();
    dc.Excel_ADOTable.open();
    const std::int32_t count = dc.Excel_ADOTable.recordCount();
    shell.setStatus(gbk("共(") + std::to_string(count) + gbk(")条"));
    return count;
}

bool clearProductTables(DataComponents& dc, RunShell& shell) {
    if (!shell.confirm(gbk("真要清空档案吗？"))) return false;
    reopenTarget(dc);
    dc.dr_ADOQuery1.close();
    dc.dr_ADOQuery1.clearSql();
    dc.dr_ADOQuery1.addSql("TRUNCATE TABLE spda ");
    dc.dr_ADOQuery1.execSql();
    dc.dr_ADOQuery1.clearSql();
    dc.dr_ADOQuery1.addSql("TRUNCATE TABLE spdw ");
    dc.dr_ADOQuery1.execSql();
    shell.showNotice(gbk("档案删除完毕！"));
    return true;
}

RunOutcome runConversion(DataComponents& dc, RunShell& shell, const std::string& editText) {
    shell.clearStopRequested();
    shell.clearMemo();
    if (text::isBlank(editText)) {
        shell.showPlainMessage(gbk("选择文件！"));
        return RunOutcome::NoWorkbook;
    }
    ConversionRun run(dc, shell);
    run.setUp();
    run.checkWorksheet();
    if (run.convertRows() == ConversionRun::End::Interrupted) {
        shell.showNotice(gbk("档案转换已中断！"));
        return RunOutcome::Interrupted;
    }
    shell.showNotice(gbk("档案转换完毕！"));
    return RunOutcome::Completed;
}

}  // namespace k2
