#include "data/workbook/XlsCells.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <filesystem>

#include "data/DataError.h"
#include "data/workbook/WorkbookError.h"
#include "data/workbook/XlsCodePage.h"

namespace k2::xls {

using workbook::Cell;
using workbook::CellKind;

namespace {

// The two low bits of an RK value are flags: bit 1 marks an integer in the upper 30 bits, bit 0 a
// division by 100. So 4939 (1234 * 4 + 3) gives 1234, then 12.34.
double decodeRk(std::uint32_t rk) {
    double value;
    if (rk & 2) {
        // The cast to a signed type comes before the shift so that negative integers keep their
        // sign: 0xFFFFFFFE gives -1.
        value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // Without the integer flag, the upper 30 bits are the top of a double whose other bits are
        // zero: 0x3FF00000 gives 1.0.
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, 8);
    }
    if (rk & 1) value /= 100;
    return value;
}

std::size_t cellsIn(const Record& r, int biff) {
    if (biff <= 4 &&
        (r.code == kInteger2 || r.code == kNumber2 || r.code == kLabel2 || r.code == kBoolErr2))
        return 1;
    switch (r.code) {
        case kMulRk:
            return r.size >= 6 ? (r.size - 6) / 6 : 0;
        case kNumber:
        case kRk:
        case kRk3:
        case kLabelSst:
        case kLabel:
        case kRString:
        case kBoolErr:
        case kFormula:
        case kFormula3:
        case kFormula4:
            return 1;
        default:
            return 0;
    }
}

bool isFormula(std::uint16_t code) {
    return code == kFormula || code == kFormula3 || code == kFormula4;
}

// The name of an Excel 2.x cell record that may stand in a worksheet, or
// nullptr.
const char* excel2CellRecord(std::uint16_t code) {
    switch (code) {
        case kInteger2:
            return "INTEGER";
        case kNumber2:
            return "NUMBER";
        case kLabel2:
            return "LABEL";
        case kBoolErr2:
            return "BOOLERR";
        case kString2:
            return "STRING";
        default:
            return nullptr;
    }
}

}  // namespace

std::size_t countCells(const std::vector<std::uint8_t>& stream, std::size_t offset, int biff) {
    RecordWalker counter(stream, offset);
    Record r;
    std::size_t count = 0;
    int level = 0;
    while (counter.next(r) == RecordWalker::Step::Record) {
        if (isBof(r.code, biff))
            ++level;
        else if (r.code == kEof && --level == 0)
            break;
        else
            count += cellsIn(r, biff);
    }
    return count;
}

// Does not return: the decoders rely on the throw and read their fields unchecked after the size
// test. The argument continues the sentence "worksheet "name" …" in the detail.
void CellDecoder::damaged(const std::string& what) const {
    DataError error(
        QCoreApplication::translate(
            "workbook",
            "The worksheet \"%1\" of the workbook \"%2\" is damaged or truncated. Open "
            "the workbook in the program that made it and save it again.")
            .arg(QString::fromStdString(context_.sheetName), workbook::fileNameOf(context_.path))
            .toStdString(),
        "worksheet \"" + context_.sheetName + "\" " + what);
    throw std::move(
        error.at(PlaceKind::File, context_.path).at(PlaceKind::Sheet, context_.sheetName));
}

void CellDecoder::beyondSheet(std::uint32_t row, std::uint32_t col) const {
    DataError error = workbook::beyondSheetError(context_.path, context_.sheetName,
                                                 row + std::uint64_t{1}, col + std::uint64_t{1});
    throw locate(error, row, col);
}

// Row and column count from 0 here and are shown as the spreadsheet counts: row 0, column 27
// becomes row 1, column AB.
DataError& CellDecoder::locate(DataError& error, std::uint32_t row, std::uint32_t col) const {
    return error.at(PlaceKind::File, context_.path)
        .at(PlaceKind::Sheet, context_.sheetName)
        .at(PlaceKind::Row, std::to_string(row + 1))
        .at(PlaceKind::Column, columnLetters(col));
}

// A cell record of Excel 2.x has a layout of its own, which no writer of
// Excel 97–2003 workbooks uses: such a cell is refused rather than read
// wrongly or lost.
void CellDecoder::refuseExcel2Record(const Record& r, const char* name) const {
    std::uint32_t row = 0, col = 0;
    if (r.code == kString2) {
        row = cells_[pendingFormula_].row;
        col = cells_[pendingFormula_].col;
    } else if (r.size >= 4) {
        row = readLe16(r.data);
        col = readLe16(r.data + 2);
    }
    const QString file = workbook::fileNameOf(context_.path);
    DataError error(QCoreApplication::translate(
                        "workbook",
                        "The worksheet \"%1\" of the workbook \"%2\" holds a cell in a record of "
                        "Excel 2.x (%3), which this tool does not read. Open the workbook in Excel "
                        "or LibreOffice and save it again as an Excel 97–2003 workbook (*.xls).")
                        .arg(QString::fromStdString(context_.sheetName), file, QString(name))
                        .toStdString());
    throw locate(error, row, col);
}

std::string CellDecoder::bytes(const std::uint8_t* data, std::size_t size, std::uint32_t row,
                               std::uint32_t col) const {
    // Row and column serve only the error: the conversion knows just the code page, so the place
    // is added here.
    try {
        return codePageToGbk(data, size, context_.codePage);
    } catch (const UnknownCodePage& unknown) {
        DataError error = unknownCodePageError(context_.path, unknown.codePage);
        throw locate(error, row, col);
    }
}

// The decoders of the common cells are inline, and decode() comes after
// them: it runs once per record of a worksheet.
inline void CellDecoder::number(const Record& r) {
    // Row, column and format index take 6 bytes and the double 8, hence 14. An RK value takes 4,
    // hence 10 in rk().
    if (r.size < 14) damaged("has a short number record");
    const std::uint8_t* d = r.data;
    add(readLe16(d), readLe16(d + 2), numberKind(readLe16(d + 4)), f64(d + 6), 0);
}

inline void CellDecoder::rk(const Record& r) {
    if (r.size < 10) damaged("has a short number record");
    const std::uint8_t* d = r.data;
    add(readLe16(d), readLe16(d + 2), numberKind(readLe16(d + 4)), decodeRk(readLe32(d + 6)), 0);
}

inline void CellDecoder::mulRk(const Record& r) {
    if (r.size < 6) damaged("has a short number record");
    const std::uint8_t* d = r.data;
    const std::uint16_t row = readLe16(d);
    const std::uint16_t first = readLe16(d + 2);
    const std::size_t n = (r.size - 6) / 6;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = d + 4 + i * 6;
        add(row, static_cast<std::uint32_t>(first + i), numberKind(readLe16(e)),
            decodeRk(readLe32(e + 2)), 0);
    }
}

inline void CellDecoder::labelSst(const Record& r) {
    if (r.size < 10) damaged("has a short text record");
    const std::uint8_t* d = r.data;
    // Valid indexes run from 0 to sharedCount - 1. Testing here keeps a bad one out of the cells.
    if (readLe32(d + 6) >= context_.sharedCount)
        damaged("refers to a string the string table lacks");
    add(readLe16(d), readLe16(d + 2), CellKind::Text, 0, readLe32(d + 6));
}

// A BIFF8 string that may go on in CONTINUE records.
std::string CellDecoder::longString(const Record& r, std::size_t offset, RecordWalker& walker) {
    // The first part is the rest of this record after offset, which must not exceed r.size or the
    // subtraction wraps. The reader then sees all parts as one string.
    parts_.assign(1, std::span(r.data + offset, r.size - offset));
    walker.takeContinues(parts_);
    PartReader reader(parts_);
    return reader.unicodeString(false);
}

void CellDecoder::label(const Record& r, RecordWalker& walker) {
    if (r.size < 8) damaged("has a short text record");
    const std::uint8_t* d = r.data;
    std::string s;
    if (context_.biff == 8) {
        s = longString(r, 6, walker);
    } else {
        // Before BIFF8 the length counts bytes and is capped at what the record holds: a stated 20
        // in a record of 18 bytes reads 10.
        const std::size_t n = std::min<std::size_t>(readLe16(d + 6), r.size - 8);
        s = bytes(d + 8, n, readLe16(d), readLe16(d + 2));
    }
    add(readLe16(d), readLe16(d + 2), CellKind::Text, 0, sheet_.addText(std::move(s)));
}

inline void CellDecoder::boolErr(const Record& r) {
    if (r.size < 8) damaged("has a short boolean record");
    const std::uint8_t* d = r.data;
    // Byte 7 tells an error from a boolean, and byte 6 holds the value. Which error it is gets
    // dropped.
    if (d[7])
        add(readLe16(d), readLe16(d + 2), CellKind::Error, 0, 0);
    else
        add(readLe16(d), readLe16(d + 2), CellKind::Boolean, d[6] ? 1.0 : 0.0, 0);
}

// The cached result of a formula: a number, or in its first byte the kind
// of a result that is no number, marked by 0xFFFF in its last two bytes.
// The FORMULA records of Excel 3.0 and 4.0, which some writers still use,
// lack the 4 bytes before the formula's length that BIFF5 and BIFF8 have.
void CellDecoder::formula(const Record& r) {
    if (r.size < (r.code == kFormula ? 20u : 18u)) damaged("has a short formula record");
    const std::uint8_t* d = r.data;
    formulaResult(readLe16(d), readLe16(d + 2), numberKind(readLe16(d + 4)), d + 6);
}

void CellDecoder::formulaResult(std::uint16_t row, std::uint16_t col, CellKind numberKind,
                                const std::uint8_t* v) {
    if (readLe16(v + 6) != 0xFFFF) {
        add(row, col, numberKind, f64(v), 0);
    } else if (v[0] == 0) {
        add(row, col, CellKind::Text, 0, sheet_.addText(std::string()));
        pendingFormula_ = cells_.size() - 1;
    } else if (v[0] == 1) {
        add(row, col, CellKind::Boolean, v[2] ? 1.0 : 0.0, 0);
    } else if (v[0] == 2) {
        add(row, col, CellKind::Error, 0, 0);
    } else {
        add(row, col, CellKind::Empty, 0, 0);
    }
}

void CellDecoder::formulaString(const Record& r, RecordWalker& walker) {
    if (pendingFormula_ == SIZE_MAX) return;
    std::string s;
    if (context_.biff == 8) {
        s = longString(r, 0, walker);
    } else if (r.code == kString2) {  // Excel 2.x: a one-byte length
        if (r.size < 1) damaged("has a short formula result");
        const Cell& cell = cells_[pendingFormula_];
        s = bytes(r.data + 1, std::min<std::size_t>(r.data[0], r.size - 1), cell.row, cell.col);
    } else {
        if (r.size < 2) damaged("has a short formula result");
        const Cell& cell = cells_[pendingFormula_];
        s = bytes(r.data + 2, std::min<std::size_t>(readLe16(r.data), r.size - 2), cell.row,
                  cell.col);
    }
    sheet_.replaceText(cells_[pendingFormula_].string, std::move(s));
    pendingFormula_ = SIZE_MAX;
}

// The cell records of Excel 2.x, in a worksheet of Excel 2.x–4.0: row,
// column, three bytes of attributes, the value. False for any other record.
bool CellDecoder::decodeExcel2(const Record& r) {
    const std::uint8_t* d = r.data;
    const auto need = [&](std::size_t size, const char* what) {
        if (r.size < size) damaged(std::string("has a short ") + what + " record");
    };
    switch (r.code) {
        case kInteger2:
            need(9, "number");
            add(readLe16(d), readLe16(d + 2), numberKind2(d + 4), readLe16(d + 7), 0);
            return true;
        case kNumber2:
            need(15, "number");
            add(readLe16(d), readLe16(d + 2), numberKind2(d + 4), f64(d + 7), 0);
            return true;
        case kLabel2: {
            need(8, "text");
            const std::uint16_t row = readLe16(d), col = readLe16(d + 2);
            std::string s = bytes(d + 8, std::min<std::size_t>(d[7], r.size - 8), row, col);
            add(row, col, CellKind::Text, 0, sheet_.addText(std::move(s)));
            return true;
        }
        case kBoolErr2:
            need(9, "boolean");
            if (d[8])
                add(readLe16(d), readLe16(d + 2), CellKind::Error, 0, 0);
            else
                add(readLe16(d), readLe16(d + 2), CellKind::Boolean, d[7] ? 1.0 : 0.0, 0);
            return true;
        case kFormula:  // Excel 2.x's FORMULA: the result after the attributes
            need(17, "formula");
            formulaResult(readLe16(d), readLe16(d + 2), numberKind2(d + 4), d + 7);
            return true;
        case kIxfe2:
            if (r.size >= 2) ixfe_ = readLe16(d);
            return true;
        default:
            return false;
    }
}

void CellDecoder::decode(const Record& r, RecordWalker& walker) {
    if (context_.biff <= 4 && decodeExcel2(r)) {
        // A formula's STRING record follows it directly; nothing else waits.
        if (r.code != kFormula && r.code != kIxfe2) pendingFormula_ = SIZE_MAX;
        return;
    }
    if (const char* name = context_.biff >= 5 ? excel2CellRecord(r.code) : nullptr) {
        // A STRING that follows no formula holds no cell's value.
        if (r.code != kString2 || pendingFormula_ != SIZE_MAX) refuseExcel2Record(r, name);
    }
    switch (r.code) {
        case kNumber:
            number(r);
            break;
        case kRk:
        case kRk3:
            rk(r);
            break;
        case kMulRk:
            mulRk(r);
            break;
        case kLabelSst:
            labelSst(r);
            break;
        case kLabel:
        case kRString:
            label(r, walker);
            break;
        case kBoolErr:
            boolErr(r);
            break;
        case kFormula:
        case kFormula3:
        case kFormula4:
            formula(r);
            break;
        case kString:
            formulaString(r, walker);
            break;
        case kString2:
            if (context_.biff <= 4) formulaString(r, walker);
            break;
        case kBlank:
        case kBlank2:
        case kMulBlank:
            break;  // formatting only, no value
        default:
            break;
    }
    // A formula's STRING record follows it directly (or after its
    // shared-formula, array or table record); nothing else waits.
    if (!isFormula(r.code) && r.code != kString && r.code != kSharedFormula && r.code != kArray &&
        r.code != kTable)
        pendingFormula_ = SIZE_MAX;
}

}  // namespace k2::xls
