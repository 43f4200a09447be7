// The cell records of a worksheet substream, decoded into cells.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/DataError.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/WorkbookError.h"
#include "data/workbook/XlsRecords.h"

namespace k2::xls {

// What decoding the cells of one worksheet needs of its workbook.
struct CellContext {
    const std::string& path;
    const std::string& sheetName;  // UTF-8, for messages
    int biff;                      // 8 or 5; 2 to 4 for Excel 2.x–4.0
    std::uint16_t codePage;        // of byte strings (BIFF2 to 5)
    std::size_t sharedCount;       // strings in the workbook's string table
    const std::vector<bool>& xfDate;
    const std::vector<bool>& formatDate;  // Excel 2.x: per number format
};

using workbook::columnLetters;

// The number of cells that the records of a worksheet substream hold, for
// storing them without spare capacity.
std::size_t countCells(const std::vector<std::uint8_t>& stream, std::size_t offset, int biff);

// Decodes the records of one worksheet (not those of a chart embedded in it)
// into cells and the sheet's own texts. A record too short for its kind
// throws DataError; damage inside a string throws Damaged.
class CellDecoder {
public:
    CellDecoder(const CellContext& context, workbook::Sheet& sheet,
                std::vector<workbook::Cell>& cells)
        : context_(context), sheet_(sheet), cells_(cells) {}

    void decode(const Record& r, RecordWalker& walker);

private:
    // In the class: it runs once per cell.
    // A column past the last of a worksheet is refused: the record's own
    // column fields hold up to 65,535, and a MULRK counts on from its first.
    void add(std::uint16_t row, std::uint32_t col, workbook::CellKind kind, double number,
             std::uint32_t string) {
        if (col >= workbook::kMaxColumns) beyondSheet(row, col);
        workbook::Cell& c = cells_.emplace_back();
        if (kind == workbook::CellKind::Text)
            c.string = string;
        else
            c.number = number;
        c.row = row;
        c.col = static_cast<std::uint16_t>(col);
        c.kind = kind;
    }
    workbook::CellKind numberKind(std::uint16_t xf) const {
        return xf < context_.xfDate.size() && context_.xfDate[xf] ? workbook::CellKind::Date
                                                                  : workbook::CellKind::Number;
    }
    // Excel 2.x cells carry three bytes of attributes in place of an XF
    // index: the XF (63: the one the IXFE record before gave) in the low 6
    // bits of the first, the number format in those of the second.
    workbook::CellKind numberKind2(const std::uint8_t* attributes) const {
        const std::uint16_t xf = (attributes[0] & 0x3F) == 63 ? ixfe_ : attributes[0] & 0x3F;
        const unsigned format = attributes[1] & 0x3F;
        return (format < context_.formatDate.size() && context_.formatDate[format]) ||
                       numberKind(xf) == workbook::CellKind::Date
                   ? workbook::CellKind::Date
                   : workbook::CellKind::Number;
    }
    bool decodeExcel2(const Record& r);
    void formulaResult(std::uint16_t row, std::uint16_t col, workbook::CellKind numberKind,
                       const std::uint8_t* result);
    void number(const Record& r);
    void rk(const Record& r);
    void mulRk(const Record& r);
    void labelSst(const Record& r);
    void label(const Record& r, RecordWalker& walker);
    void boolErr(const Record& r);
    void formula(const Record& r);
    void formulaString(const Record& r, RecordWalker& walker);
    std::string longString(const Record& r, std::size_t offset, RecordWalker& walker);
    std::string bytes(const std::uint8_t* data, std::size_t size, std::uint32_t row,
                      std::uint32_t col) const;
    DataError& locate(DataError& error, std::uint32_t row, std::uint32_t col) const;
    [[noreturn]] void refuseExcel2Record(const Record& r, const char* name) const;
    [[noreturn]] void damaged(const std::string& what) const;
    [[noreturn]] void beyondSheet(std::uint32_t row, std::uint32_t col) const;

    const CellContext& context_;
    workbook::Sheet& sheet_;
    std::vector<workbook::Cell>& cells_;
    std::vector<std::span<const std::uint8_t>> parts_;
    std::size_t pendingFormula_ = SIZE_MAX;  // cell waiting for its STRING record
    std::uint16_t ixfe_ = 0;
};

}  // namespace k2::xls
