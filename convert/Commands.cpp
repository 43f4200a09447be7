#include "convert/Commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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

// The lock file that a spreadsheet program keeps beside a workbook it has
// open: Excel's "~$NAME" (for a long name "~$" replaces its first two
// characters), LibreOffice's ".~lock.NAME#".
QString lockFileOf(const QFileInfo& workbook) {
    const QString name = workbook.fileName();
    const QDir folder = workbook.dir();
    for (const QString& candidate :
         {QStringLiteral("~$") + name, QStringLiteral(".~lock.") + name + u'#',
          QStringLiteral("~$") + name.mid(2)}) {
        if (name.size() > 2 && QFileInfo::exists(folder.filePath(candidate))) return candidate;
    }
    return {};
}

void warnIfOpenElsewhere(RunShell& shell, const std::string& workbookPath) {
    const QFileInfo workbook(QString::fromStdString(workbookPath));
    const QString lock = lockFileOf(workbook);
    if (lock.isEmpty()) return;
    const QString text =
        QCoreApplication::translate(
            "convert",
            "The workbook \"%1\" is open in another program (the lock file %2 lies beside it). "
            "Changes not saved there yet are not read: save the workbook in that program first.")
            .arg(workbook.fileName(), lock);
    shell.showWarning(text::utf8ToGbk(text.toStdString()));
}

}  // namespace

std::int32_t connectWorkbook(DataComponents& dc, RunShell& shell, const std::string& workbookPath) {
    dc.excel_ADOConnection.close();
    dc.excel_ADOConnection.setConnectionString(workbookConnectionString(workbookPath));
    dc.excel_ADOConnection.open();
    dc.Excel_ADOTable.open();
    warnIfOpenElsewhere(shell, workbookPath);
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

std::string runSummary(const RunCounts& counts) {
    QString line =
        QCoreApplication::translate("convert", "Rows converted: %1, duplicates skipped: %2")
            .arg(counts.converted)
            .arg(counts.skipped);
    if (counts.generated > 0)
        line +=
            QCoreApplication::translate(
                "convert",
                ". Of these, %1 had no barcode beginning with 69 and got a generated shop code; "
                "converting the same file again adds them again.")
                .arg(counts.generated);
    return text::utf8ToGbk(line.toStdString());
}

RunOutcome runConversion(DataComponents& dc, RunShell& shell, const std::string& editText,
                         bool dryRun) {
    shell.clearStopRequested();
    shell.clearMemo();
    if (text::isBlank(editText)) {
        shell.showPlainMessage(gbk("选择文件！"));
        return RunOutcome::NoWorkbook;
    }
    ConversionRun run(dc, shell, dryRun);
    run.setUp();
    run.checkWorksheet();
    const bool interrupted = run.convertRows() == ConversionRun::End::Interrupted;
    shell.showNotice(gbk(interrupted ? "档案转换已中断！" : "档案转换完毕！"));
    shell.showSummary(runSummary(run.counts()));
    return interrupted ? RunOutcome::Interrupted : RunOutcome::Completed;
}

}  // namespace k2
