// The check of the whole worksheet against the mapping before the first
// insert: a run writes nothing while a column is missing or a cell does not
// convert, and it lists every such problem at once.
#pragma once

#include <string>
#include <vector>

#include "convert/ColumnRule.h"
#include "data/DataError.h"
#include "data/Dataset.h"

namespace k2 {

// The worksheet lacks columns that the mapping names; the window offers to
// match them with columns of the worksheet (ColumnMatching.h). Names GBK.
class MissingColumns : public DataError {
public:
    MissingColumns(const std::string& headline, std::vector<std::string> missing,
                   std::vector<std::string> unread, std::vector<ColumnMatch> proposals)
        : DataError(headline),
          missing_(std::move(missing)),
          unread_(std::move(unread)),
          proposals_(std::move(proposals)) {}
    // The mapping's names that the worksheet lacks, in mapping order.
    const std::vector<std::string>& missing() const { return missing_; }
    // The worksheet's columns that the mapping does not read.
    const std::vector<std::string>& unread() const { return unread_; }
    // The likeliest of those for each missing name that has a likely one.
    const std::vector<ColumnMatch>& proposals() const { return proposals_; }

private:
    std::vector<std::string> missing_, unread_;
    std::vector<ColumnMatch> proposals_;
};

// Lists at most this many bad cells, then gives a count of the rest.
inline constexpr int kListedBadCells = 100;

// A cell that does not convert to its mapping type (GBK texts).
struct BadCell {
    int row;  // as the spreadsheet numbers it
    std::string column;
    std::string value;
    bool integer;
};
// What is wrong with it, for a list (UTF-8): "worksheet row 5, column …".
std::string badCellLine(const BadCell& cell);

// Throws DataError when a column match (Table::columnMatches) names a column
// that the mapping does not read or the worksheet lacks, or two names share a
// column; MissingColumns naming every worksheet column that the mapping names
// and the worksheet lacks; else every cell that does not convert to its mapping
// type, in rows whose barcode `duplicateCheck` (the prepared duplicate-barcode
// statement) does not find stored. Leaves the worksheet at its first row.
// The message names the workbook at `workbookPath` and the worksheet.
// `badCells`, when given, receives every bad cell before the failure.
void checkWorksheet(Table& worksheet, const std::vector<ColumnRule>& spdaRules,
                    const std::vector<ColumnRule>& spdwRules, Query& duplicateCheck,
                    const std::string& workbookPath, std::vector<BadCell>* badCells = nullptr);

// What a run would store otherwise than the worksheet shows it, said before
// anything is written (GBK, one text each): a worksheet without product
// rows; number cells in a category column (a number has no leading zeros);
// barcodes that are trimmed or cut to 13 characters. Leaves the worksheet at
// its first row.
std::vector<std::string> worksheetWarnings(Table& worksheet,
                                           const std::vector<ColumnRule>& spdaRules);

}  // namespace k2
