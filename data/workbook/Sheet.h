// The cells of one worksheet, as every workbook reader delivers them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/workbook/CellFormat.h"
#include "data/workbook/TextTable.h"

namespace k2::workbook {

// A worksheet holds at most this many rows and columns, in every format the
// tool reads (an .xls sheet of Excel 97–2003 is smaller still).
inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxColumns = 16384;
// A worksheet may hold at most this many cells with values, repeats counted.
inline constexpr std::size_t kMaxCells = 50'000'000;

enum class CellKind : std::uint8_t {
    Number,   // a number, or a formula's cached number
    Date,     // a number whose format shows a date or time; the value is the serial
    Boolean,  // number 1 or 0
    Text,     // string index
    Error,    // an error value (#N/A, #DIV/0! …); reads as empty
    Empty,    // a formula without a cached result; reads as empty
};

// One cell with a value. Blank cells (formatting only) are not stored.
struct Cell {
    union {
        double number;
        std::uint32_t string;  // index into Sheet::text()
    };
    std::uint32_t row;  // 0-based worksheet row
    std::uint16_t col;  // 0-based worksheet column
    CellKind kind;
};

// The cells of one worksheet, sorted by row and column, one per position.
class Sheet {
public:
    Sheet() = default;
    // A reader builds a sheet: its name, date system and the workbook's string
    // table, then its texts and its cells.
    Sheet(std::string gbkName, DateSystem dates, std::shared_ptr<const TextTable> shared);
    Sheet(std::string gbkName, bool date1904, std::shared_ptr<const TextTable> shared)
        : Sheet(std::move(gbkName), date1904 ? DateSystem::Excel1904 : DateSystem::Excel1900,
                std::move(shared)) {}
    // Adds a text of the sheet itself and returns its index for Cell::string.
    std::uint32_t addText(std::string_view gbk);
    // Adds texts that take the next indices, in order.
    void addTexts(TextTable gbk);
    void replaceText(std::uint32_t index, std::string_view gbk);
    // Takes the cells in any order; a later cell at the same position wins.
    void setCells(std::vector<Cell> cells);

    const std::string& name() const { return name_; }  // GBK
    DateSystem dateSystem() const { return dates_; }
    bool date1904() const { return dates_ == DateSystem::Excel1904; }

    // Rows 0 .. rows()-1: up to the last row that holds a value.
    int rows() const { return static_cast<int>(rowStart_.empty() ? 0 : rowStart_.size() - 1); }
    // Columns 0 .. columns()-1: up to the last column that holds a value.
    int columns() const { return columns_; }
    // The cell at a position, or nullptr when it holds no value.
    const Cell* find(int row, int col) const;
    // The cells of one row, in column order.
    const Cell* rowBegin(int row) const { return cells_.data() + rowStart_[row]; }
    const Cell* rowEnd(int row) const { return cells_.data() + rowStart_[row + 1]; }
    // The text of a Text cell, GBK.
    std::string_view text(const Cell& cell) const;

private:
    std::size_t sharedCount() const;

    std::string name_;
    DateSystem dates_ = DateSystem::Excel1900;
    int columns_ = 0;
    std::vector<Cell> cells_;
    std::vector<std::uint32_t> rowStart_;      // rows()+1 offsets into cells_
    std::shared_ptr<const TextTable> shared_;  // the workbook's string table
    TextTable local_;                          // strings stored in the worksheet itself
};

// An open workbook of any format: its worksheets by name, decoded on demand.
// Every failure throws DataError naming the file.
class WorkbookFile {
public:
    virtual ~WorkbookFile() = default;
    // Held through a pointer: a copy would slice.
    WorkbookFile(const WorkbookFile&) = delete;
    WorkbookFile& operator=(const WorkbookFile&) = delete;
    virtual const std::string& path() const = 0;
    // The names of the worksheets in workbook order (GBK); charts and macro
    // sheets are not listed.
    virtual const std::vector<std::string>& sheetNames() const = 0;
    virtual Sheet readSheet(int index) const = 0;
    // Index into sheetNames() of the worksheet of that name, matched without
    // regard to ASCII letter case; -1 when there is none.
    int findSheet(const std::string& gbkName) const;

protected:
    WorkbookFile() = default;
    WorkbookFile(WorkbookFile&&) = default;
    WorkbookFile& operator=(WorkbookFile&&) = default;
};

// Opens a workbook read-only, taking no lock on the file.
std::unique_ptr<WorkbookFile> openWorkbookFile(const std::string& path);

}  // namespace k2::workbook
