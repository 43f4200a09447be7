// Reads an Excel 97–2003 workbook (BIFF8, and BIFF5 workbooks of Excel 95),
// and the one worksheet of an Excel 2.x, 3.0 or 4.0 file (BIFF2 to 4):
// the OLE2 container through libgsf (XlsStream), the records of its
// "Workbook" (or "Book") stream with our own reader (XlsRecords, XlsCells).
// Only what a product list needs is kept: worksheet names and each
// worksheet's cell values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/workbook/ReadBounds.h"
#include "data/workbook/Sheet.h"

namespace k2::xls {

class RecordWalker;
struct Record;

// An open workbook: its stream is read once at open and kept, the worksheets
// are decoded on demand. Every failure throws DataError naming the file.
class Workbook final : public workbook::WorkbookFile {
public:
    // Opens read-only; takes no lock on the file.
    static Workbook open(const std::string& path);

    const std::string& path() const override { return path_; }
    bool date1904() const { return date1904_; }
    const std::vector<std::string>& sheetNames() const override { return sheetNames_; }
    workbook::Sheet readSheet(int index) const override;

private:
    struct Format {
        std::uint16_t index;
        std::u16string code;
    };
    // What the globals gather before the XF records can be told apart.
    struct Globals {
        std::vector<Format> formats;
        std::vector<std::uint16_t> xfFormats;
    };
    void readGlobals();
    void readBof(RecordWalker& walker);
    void readOldBof(const Record& r);
    void readGlobalRecord(const Record& r, RecordWalker& walker, Globals& globals);
    void readFormat(const Record& r, Globals& globals) const;
    void readBoundSheet(const Record& r);
    void readSharedStrings(const Record& r, RecordWalker& walker);
    void resolveDateFormats(const Globals& globals);
    void readSheetRecords(int index, workbook::Sheet& sheet,
                          std::vector<workbook::Cell>& cells) const;
    std::string decodeBytes(const std::uint8_t* data, std::size_t size) const;  // BIFF5 text
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    std::vector<std::uint8_t> stream_;
    int biff_ = 8;  // 8 or 5; 2, 3 or 4 for an Excel 2.x–4.0 worksheet
    bool date1904_ = false;
    std::uint16_t codepage_ = 1252;
    std::vector<std::string> sheetNames_;
    std::vector<std::uint32_t> sheetOffsets_;
    std::shared_ptr<workbook::TextTable> sst_;
    workbook::ReadLimits limits_;
    std::vector<bool> xfDate_;  // per XF index: its number format shows a date or time
    // Excel 2.x: per number format, by its place among the FORMAT records.
    std::vector<bool> formatDate_;
};

}  // namespace k2::xls
