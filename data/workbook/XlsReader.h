// Reads an Excel 97–2003 workbook (BIFF8, and BIFF5 workbooks of Excel 95):
// the OLE2 container through libgsf, the records of its "Workbook" (or
// "Book") stream with our own reader. Only what a product list needs is kept:
// worksheet names and each worksheet's cell values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace k2::xls {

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
    std::uint16_t row;  // 0-based worksheet row
    std::uint16_t col;  // 0-based worksheet column
    CellKind kind;
};

// The cells of one worksheet, sorted by row and column, one per position.
class Sheet {
public:
    const std::string& name() const { return name_; }  // GBK
    bool date1904() const { return date1904_; }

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
    const std::string& text(const Cell& cell) const;

private:
    friend class Workbook;
    std::string name_;
    bool date1904_ = false;
    int columns_ = 0;
    std::vector<Cell> cells_;
    std::vector<std::uint32_t> rowStart_;                     // rows()+1 offsets into cells_
    std::shared_ptr<const std::vector<std::string>> shared_;  // the workbook's string table
    std::vector<std::string> local_;  // strings stored in the worksheet itself
};

// An open workbook: its stream is read once at open and kept, the worksheets
// are decoded on demand. Every failure throws DataError naming the file.
class Workbook {
public:
    // Opens read-only; takes no lock on the file.
    static Workbook open(const std::string& path);

    const std::string& path() const { return path_; }
    bool date1904() const { return date1904_; }
    // The names of the worksheets in workbook order (GBK); charts and macro
    // sheets are not listed.
    const std::vector<std::string>& sheetNames() const { return sheetNames_; }
    // Index into sheetNames() of the worksheet of that name, matched without
    // regard to ASCII letter case; -1 when there is none.
    int findSheet(const std::string& gbkName) const;
    Sheet readSheet(int index) const;

private:
    struct Format {
        std::uint16_t index;
        bool date;
    };
    void readGlobals();
    std::string decodeBytes(const std::uint8_t* data, std::size_t size) const;  // BIFF5 text
    bool xfIsDate(std::uint16_t xf) const;
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    std::vector<std::uint8_t> stream_;
    int biff_ = 8;  // 8 or 5
    bool date1904_ = false;
    std::uint16_t codepage_ = 1252;
    std::vector<std::string> sheetNames_;
    std::vector<std::uint32_t> sheetOffsets_;
    std::shared_ptr<std::vector<std::string>> sst_;
    std::vector<bool> xfDate_;  // per XF index: its number format shows a date or time
};

// Whether a number format code shows a date or a time (it has y, m, d, h or
// s outside quotes, escapes and brackets, or an elapsed-time bracket).
bool isDateFormatCode(std::u16string_view code);

// The serial number of a date or time as text: "yyyy-mm-dd", followed by
// " hh:nn:ss" when the time of day (to the second) is not midnight.
std::string formatDateSerial(double serial, bool date1904);

// A number in general format with up to 15 significant digits: "12.5",
// "6901234567890", "1E15", "1E-5".
std::string formatGeneral(double value);

}  // namespace k2::xls
