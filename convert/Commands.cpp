#include "convert/Commands.h"

#include <ctime>
#include <optional>
#include <vector>

#include "convert/ComputedValues.h"
#include "convert/ProductNumbering.h"
#include "convert/RowCommitter.h"
#include "convert/RunState.h"
#include "data/AppPaths.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/jet/FieldList.h"
#include "text/Gbk.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// A text the user sees, in GBK.
std::string gbk(const char* utf8) {
    return text::utf8ToGbk(utf8);
}

void reopenTarget(DataComponents& dc) {
    dc.ADOConnection2.close();
    dc.ADOConnection2.setConnectionString(targetConnectionString(executableDir()));
    dc.ADOConnection2.open();
}

void buildInsert(DataComponents& dc, Query& insert, const char* table) {
    std::string columns, params;
    try {
        columns = GetFieldList(dc.AccADOConnection, "", table);
        params = GetFieldList(dc.AccADOConnection, ":", table);
    } catch (const DataError& e) {
        // Without format.mdb the mapping-store connection has nothing to open;
        // the layer's own message would not say which file is missing.
        if (mappingStoreExists()) throw;
        throw DataError("The mapping store " + mappingStorePath() +
                        " does not exist, so the columns of " + table + " are unknown (" +
                        e.what() + ")");
    }
    insert.close();
    insert.clearSql();
    insert.addSql(std::string("insert into ") + table + " (" + columns + ") ");
    insert.addSql("values (" + params + ") ");
}

void openMappingCursor(Query& cursor, const char* table) {
    cursor.close();
    cursor.clearSql();
    cursor.addSql(std::string("select * from tabledef where fver='k2' and ftable='") + table +
                  "' order by fid ");
    cursor.open();
}

// One mapping row as the run reads it: source and descend trimmed, ftype as
// stored, fwidth as an integer.
struct MappingRow {
    std::string source;
    std::string descend;
    std::string ftype;
    std::int32_t fwidth = 0;
};

// The rows of a mapping cursor, walked from its first row. The cursor holds a
// fixed result for the whole run, so its rows are read once, at the first
// converted worksheet row, and reused for every later one.
const std::vector<MappingRow>& mappingRows(Query& mapping,
                                           std::optional<std::vector<MappingRow>>& cache) {
    if (cache) return *cache;
    std::vector<MappingRow> rows;
    mapping.first();
    while (!mapping.eof()) {
        MappingRow row;
        row.source = text::trim(mapping.fieldAsText("source"));
        row.descend = text::trim(mapping.fieldAsText("descend"));
        row.ftype = mapping.fieldAsText("ftype");
        row.fwidth = mapping.fieldAsInteger("fwidth");
        rows.push_back(std::move(row));
        mapping.next();
    }
    cache = std::move(rows);
    return *cache;
}

// Evaluates every mapping row of one target table for the current worksheet
// row and binds the values to the insert statement.
void bindRow(DataComponents& dc, TargetTable table, const std::vector<MappingRow>& mapping,
             Query& insert, RunState& state) {
    for (const MappingRow& row : mapping) {
        try {
            BoundValue value =
                !row.source.empty() && row.source[0] == '='
                    ? computeValue(table, std::string_view(row.source).substr(1), row.ftype,
                                   dc.Excel_ADOTable, state, dc.spbhADOQuery)
                    : plainColumnValue(dc.Excel_ADOTable, row.source, row.ftype, row.fwidth);
            insert.setParam(row.descend, std::move(value));
        } catch (const DataError& e) {
            throw DataError(std::string("Mapping row of ") + tableName(table) + " for column \"" +
                            text::gbkToUtf8(row.descend) + "\" (source \"" +
                            text::gbkToUtf8(row.source) + "\"): " + e.what());
        }
    }
}

void closeDown(DataComponents& dc) {
    dc.Excel_ADOTable.close();
    dc.drdc_ADOQuery1.close();
    dc.dr_ADOQuery1.close();
    dc.drdc_ADOQuery2.close();
    dc.dr_ADOQuery2.close();
    dc.ADOQuery1.close();
}

void execInsert(Query& insert, const char* table) {
    try {
        insert.execSql();
    } catch (const DataError& e) {
        throw DataError(std::string("Insert into ") + table + " failed: " + e.what());
    }
}

}  // namespace

std::string currentTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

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

    // Set-up.
    if (mappingStoreExists()) {
        dc.AccADOConnection.close();
        dc.AccADOConnection.setConnectionString(mappingStoreConnectionString(mappingStorePath()));
        dc.AccADOConnection.open();
    }
    reopenTarget(dc);
    dc.ADOQuery1.close();
    dc.ADOQuery1.clearSql();
    dc.ADOQuery1.addSql("select objid from spdw  where sptm=:sptm ");

    RunState state;
    state.RunTimestamp = currentTimestamp();
    state.CategoryCodeWidth = setUpNumbering(dc.spbhADOQuery);
    buildInsert(dc, dc.dr_ADOQuery1, "spda");
    buildInsert(dc, dc.dr_ADOQuery2, "spdw");
    openMappingCursor(dc.drdc_ADOQuery1, "spda");
    openMappingCursor(dc.drdc_ADOQuery2, "spdw");
    dc.Excel_ADOTable.open();
    dc.Excel_ADOTable.first();

    const std::string duplicatePrefix = gbk("条码重复:");
    const std::string progressOpen = gbk("转换(");
    const int rowCount = dc.Excel_ADOTable.recordCount();

    // One worksheet row at a time; each converted row is written whole or not at all.
    RowCommitter rows(dc.ADOConnection2);
    std::optional<std::vector<MappingRow>> spdaMapping, spdwMapping;
    while (!dc.Excel_ADOTable.eof()) {
        const int position = dc.Excel_ADOTable.recNo();
        shell.setStatus(progressOpen + std::to_string(position) + "/" + std::to_string(rowCount) +
                        ")");
        shell.pumpMessages();
        if (shell.stopRequested()) {
            rows.finish();
            closeDown(dc);
            shell.showNotice(gbk("档案转换已中断！"));
            return RunOutcome::Interrupted;
        }

        try {
            const std::string barcode = text::trim(dc.Excel_ADOTable.fieldAsText(barcodeColumn()));
            if (!barcode.empty()) {
                dc.ADOQuery1.close();
                dc.ADOQuery1.setParam("sptm", barcode);
                dc.ADOQuery1.open();
                if (!dc.ADOQuery1.isEmpty()) {
                    shell.addMemoLine(duplicatePrefix + barcode);
                    dc.Excel_ADOTable.next();
                    continue;
                }
            }

            rows.beginRow();
            try {
                state.RowProductNo.clear();
                bindRow(dc, TargetTable::Spda, mappingRows(dc.drdc_ADOQuery1, spdaMapping),
                        dc.dr_ADOQuery1, state);
                execInsert(dc.dr_ADOQuery1, "spda");
                bindRow(dc, TargetTable::Spdw, mappingRows(dc.drdc_ADOQuery2, spdwMapping),
                        dc.dr_ADOQuery2, state);
                execInsert(dc.dr_ADOQuery2, "spdw");
                rows.endRow();
            } catch (...) {
                rows.abandonRow();
                throw;
            }
        } catch (const DataError& e) {
            rows.salvage();
            // The worksheet row as the spreadsheet numbers it: the header is row 1.
            throw DataError("Worksheet row " + std::to_string(position + 1) + ": " + e.what());
        }
        dc.Excel_ADOTable.next();
    }
    rows.finish();

    closeDown(dc);
    shell.showNotice(gbk("档案转换完毕！"));
    return RunOutcome::Completed;
}

}  // namespace k2
