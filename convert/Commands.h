// The three commands of the tool, without any window: the window's click
// handlers and the batch command call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/ConversionRun.h"
#include "convert/DataComponents.h"
#include "convert/RunShell.h"

namespace k2 {

// The file-choice command after its dialog: reconnects the workbook
// connection to `workbookPath` (UTF-8, unchanged), opens the worksheet and
// shows "共(n)条" in the status label, with the worksheet's name when it is
// not Sheet1. Returns n. A workbook without Sheet1 that has one worksheet
// only is read from that one, unless `anyOnlySheet` is false (a worksheet
// asked for by name).
std::int32_t connectWorkbook(DataComponents& dc, RunShell& shell, const std::string& workbookPath,
                             bool anyOnlySheet = true);

// The clear command: asks "真要清空档案吗？", then reconnects the target and
// empties spda and spdw. Returns false when the user cancelled.
bool clearProductTables(DataComponents& dc, RunShell& shell);
// Its question (GBK), and what it does once the answer is OK: for the window,
// which asks on its own thread and clears on another.
std::string clearQuestion();
void emptyProductTables(DataComponents& dc, RunShell& shell);

// The undo command: takes back the newest run of the import journal that
// stored rows and is not undone yet. Runs are undone one at a time, newest
// first, so that the numbering of the older ones stays in order.
struct UndoPlan {
    int runId = 0;
    std::string question;  // GBK: which run, and what undoing it removes
};
// Finds the run to undo; without one the shell's notice says why, and
// nothing is returned. Reads only.
std::optional<UndoPlan> findRunToUndo(DataComponents& dc, RunShell& shell);
// Removes the planned run's products from spda and spdw in one transaction
// under the claim of a run, marks it undone and says how many rows went and
// how many were gone already. Fails, changing nothing, when the run is no
// longer the one to undo.
void undoRun(DataComponents& dc, RunShell& shell, const UndoPlan& plan);

enum class UndoOutcome { Undone, NothingToUndo, Cancelled };
// Both, with the question in between: for the batch command.
UndoOutcome undoLastRun(DataComponents& dc, RunShell& shell);

enum class RunOutcome {
    NoWorkbook,   // the edit box was blank: "选择文件！"
    Completed,    // "档案转换完毕！"
    Interrupted,  // "档案转换已中断！"
};

// The conversion run. `editText` is the edit box's text (GBK); it only has to
// be non-blank. Failures propagate as DataError after the current row's
// transaction has been rolled back.
// After the closing notice the shell's summary line says how many rows were
// converted and skipped. With `dryRun` the run stores nothing (see
// ConversionRun), and instead of the closing notice the summary says so.
// `record`, when given, receives what the run did row by row. With
// `updateExisting` the rows whose product is stored update it instead of
// being skipped.
RunOutcome runConversion(DataComponents& dc, RunShell& shell, const std::string& editText,
                         bool dryRun = false, RunRecord* record = nullptr,
                         bool updateExisting = false);

// The summary line of a run (GBK): 已转换 n 条，跳过重复 m 条 (with updates
// 已转换 n 条，更新 u 条，无变化 s 条，跳过重复 m 条), and the rows with
// generated barcodes when there are any.
std::string runSummary(const RunCounts& counts);
// The summary line of a trial run (GBK): 试转换完毕，没有存入任何数据：可转换 n 条…
std::string trialSummary(const RunCounts& counts, bool interrupted);

}  // namespace k2
