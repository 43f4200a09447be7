#include "data/workbook/XlsReader.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <span>

#include "data/DataError.h"
#include "data/workbook/CellFormat.h"
#include "data/workbook/WorkbookError.h"
#include "data/workbook/XlsCells.h"
#include "data/workbook/XlsCodePage.h"
#include "data/workbook/XlsRecords.h"
#include "data/workbook/XlsStream.h"
#include "text/Gbk.h"
#include "text/Utf8.h"

namespace k2::xls {

using workbook::builtinFormatIsDate;
using workbook::Cell;
using workbook::isDateFormatCode;
using workbook::Sheet;

void Workbook::fail(const std::string& what) const {
    throw damagedXlsError(path_, what);
}

Workbook Workbook::open(const std::string& path) {
    Workbook wb;
    wb.path_ = path;
    WorkbookStream stream = readWorkbookStream(path);
    wb.stream_ = std::move(stream.bytes);
    wb.biff_ = stream.biff;
    wb.sst_ = std::make_shared<workbook::TextTable>();
    wb.limits_ = workbook::ReadLimits::ofFile(workbook::FileFormat::Xls, path);
    wb.readGlobals();
    return wb;
}

std::string Workbook::decodeBytes(const std::uint8_t* data, std::size_t size) const {
    return codePageToGbk(data, size, codepage_);
}

// ---- The workbook globals ---------------------------------------------------

void Workbook::readBof(RecordWalker& walker) {
    Record r;
    if (walker.next(r) != RecordWalker::Step::Record || !isBof(r.code, 2)) {
        throw workbook::fileError(
            QCoreApplication::translate("workbook",
                                        "The workbook \"%1\" is not an Excel 97–2003 workbook. "
                                        "Open it in the program that made it and save it as "
                                        "\"Excel 97–2003 workbook (*.xls)\".")
                .arg(workbook::fileNameOf(path_)),
            path_, "its stream does not begin with a BOF record");
    }
    if (r.code != kBof) return readOldBof(r);
    if (r.size < 4) throw tooOldError(path_);
    const std::uint16_t version = readLe16(r.data);
    // The version field decides; when a writer left it at something else,
    // the stream's name ("Workbook" or "Book") has already decided.
    if (version == 0x0600)
        biff_ = 8;
    else if (version == 0x0500)
        biff_ = 5;
    if (biff_ == 8) codepage_ = 1200;
}

// Excel 2.x–4.0 saved each worksheet as a file of its own: one substream,
// its formats and cells together, and no name but the file's. Excel 4.0's
// workbooks (several sheets behind a globals substream, BOF type 0x0100)
// and files of charts or macros alone are refused as too old.
void Workbook::readOldBof(const Record& r) {
    biff_ = r.code == kBof2 ? 2 : r.code == kBof3 ? 3 : 4;
    const std::uint16_t type = r.size >= 4 ? readLe16(r.data + 2) : 0x0010;
    if (type != 0x0010) throw tooOldError(path_);
    codepage_ = 1252;
    const std::filesystem::path p(path_);
    const std::string stem = p.stem().string();
    sheetNames_.push_back(text::isValidUtf8(stem) ? text::utf8ToGbk(stem) : stem);
    sheetOffsets_.push_back(0);
}

void Workbook::readGlobals() {
    RecordWalker walker(stream_, 0);
    readBof(walker);
    Globals globals;
    Record r;
    try {
        for (;;) {
            const auto step = walker.next(r);
            if (step == RecordWalker::Step::End) fail("the workbook globals have no end record");
            if (step == RecordWalker::Step::Damaged)
                fail("a record runs past the end of the workbook stream");
            if (r.code == kEof) break;
            readGlobalRecord(r, walker, globals);
        }
    } catch (const Damaged& d) {
        fail(d.what());
    }
    resolveDateFormats(globals);
}

void Workbook::readGlobalRecord(const Record& r, RecordWalker& walker, Globals& globals) {
    switch (r.code) {
        case kFilePass:
            throw workbook::passwordError(path_);
        case kCodePage:
            if (r.size >= 2 && biff_ != 8) codepage_ = readLe16(r.data);
            break;
        case kDateMode:
            if (r.size >= 2) date1904_ = readLe16(r.data) == 1;
            break;
        case kXf:
            if (r.size >= 4) globals.xfFormats.push_back(readLe16(r.data + 2));
            break;
        case kFormat:
            readFormat(r, globals);
            break;
        case kFormat2:  // Excel 2.x and 3.0 only
            if (biff_ <= 4) readFormat(r, globals);
            break;
        case kXf2:
            // Excel 2.x: the number format in the low 6 bits of byte 2.
            if (biff_ <= 4 && r.size >= 3) globals.xfFormats.push_back(r.data[2] & 0x3F);
            break;
        case kXf3:
        case kXf4:
            if (biff_ <= 4 && r.size >= 2) globals.xfFormats.push_back(r.data[1]);
            break;
        case kBoundSheet:
            readBoundSheet(r);
            break;
        case kSst:
            readSharedStrings(r, walker);
            break;
        default:
            break;
    }
}

// A number format that cannot be read, shorter than it says or in a code
// page without a converter, costs only itself: it shows General.
void Workbook::readFormat(const Record& r, Globals& globals) const {
    if (biff_ <= 4) {
        // Excel 2.x–4.0 number their formats by their order; Excel 4.0
        // leaves two bytes before the text.
        const std::size_t at = r.code == kFormat2 ? 0 : 2;
        Format f{static_cast<std::uint16_t>(globals.formats.size()), u"General"};
        try {
            if (r.size > at && r.data[at] <= r.size - at - 1)
                f.code = text::gbkToUtf16(decodeBytes(r.data + at + 1, r.data[at]));
        } catch (const UnknownCodePage&) {
        }
        globals.formats.push_back(std::move(f));
        return;
    }
    if (r.size < 2) return;
    Format f{readLe16(r.data), u"General"};
    try {
        if (biff_ == 8)
            f.code = text::gbkToUtf16(recordString(r, 2, false));
        else if (r.size >= 3 && r.data[2] <= r.size - 3)
            f.code = text::gbkToUtf16(decodeBytes(r.data + 3, r.data[2]));
    } catch (const Damaged&) {
    } catch (const UnknownCodePage&) {
    }
    globals.formats.push_back(std::move(f));
}

void Workbook::readBoundSheet(const Record& r) {
    if (r.size < 8) fail("a worksheet entry is too short");
    const std::uint32_t offset = readLe32(r.data);
    const std::uint8_t type = r.data[5];
    std::string name;
    if (biff_ == 8) {
        name = recordString(r, 6, true);
    } else {
        const std::size_t n = std::min<std::size_t>(r.data[6], r.size - 7);
        try {
            name = decodeBytes(r.data + 7, n);
        } catch (const UnknownCodePage& unknown) {
            throw unknownCodePageError(path_, unknown.codePage);
        }
    }
    if (type == 0) {
        sheetNames_.push_back(std::move(name));
        sheetOffsets_.push_back(offset);
    }
}

void Workbook::readSharedStrings(const Record& r, RecordWalker& walker) {
    if (biff_ != 8 || r.size < 8) return;
    const std::uint32_t unique = readLe32(r.data + 4);
    std::vector<std::span<const std::uint8_t>> parts{std::span(r.data + 8, r.size - 8)};
    walker.takeContinues(parts);
    workbook::ReadTally tally(limits_, path_);
    PartReader reader(parts);
    while (sst_->size() < unique && !reader.atEnd()) {
        const std::string s = reader.unicodeString(false, true);
        tally.add(0, 1, s.size());
        sst_->add(s);
    }
    sst_->shrinkToFit();
}

// Each XF's number format shows a date or not; a workbook's own format of an
// index replaces the built-in one.
void Workbook::resolveDateFormats(const Globals& globals) {
    auto isDateIndex = [&](std::uint16_t index) {
        for (auto it = globals.formats.rbegin(); it != globals.formats.rend(); ++it)
            if (it->index == index) return isDateFormatCode(it->code);
        // Excel 2.x–4.0 write every format they use; their own built-in
        // list has its dates and times at 12 to 20.
        if (biff_ <= 4) return index >= 12 && index <= 20;
        return builtinFormatIsDate(index);
    };
    xfDate_.reserve(globals.xfFormats.size());
    for (std::uint16_t f : globals.xfFormats) xfDate_.push_back(isDateIndex(f));
    if (biff_ == 2) {
        formatDate_.resize(64);
        for (std::uint16_t i = 0; i < 64; ++i) formatDate_[i] = isDateIndex(i);
    }
}

// ---- Worksheets -------------------------------------------------------------

Sheet Workbook::readSheet(int index) const {
    Sheet sheet(sheetNames_.at(static_cast<std::size_t>(index)), date1904_, sst_);
    const std::uint32_t offset = sheetOffsets_[static_cast<std::size_t>(index)];
    if (offset >= stream_.size())
        fail("worksheet \"" + text::gbkToUtf8(sheet.name()) +
             "\" lies outside the workbook stream");
    // Count the cells first so that they are stored without spare capacity:
    // a worksheet of a million cells is the common large case.
    std::vector<Cell> cells;
    const std::size_t count = countCells(stream_, offset, biff_);
    workbook::ReadTally(limits_, path_, text::gbkToUtf8(sheet.name())).add(count, 0, 0);
    cells.reserve(count);
    readSheetRecords(index, sheet, cells);
    sheet.setCells(std::move(cells));
    return sheet;
}

// The records of one worksheet substream, up to its end record; those of the
// charts embedded in it, each between its own BOF and EOF, are passed over.
void Workbook::readSheetRecords(int index, Sheet& sheet, std::vector<Cell>& cells) const {
    const std::string sheetName = text::gbkToUtf8(sheet.name());
    const std::string sheetWhere = "worksheet \"" + sheetName + "\"";
    RecordWalker walker(stream_, sheetOffsets_[static_cast<std::size_t>(index)]);
    Record r;
    if (walker.next(r) != RecordWalker::Step::Record || !isBof(r.code, biff_))
        fail(sheetWhere + " does not begin where the workbook says");

    const CellContext context{path_,        sheetName, biff_,      codepage_,
                              sst_->size(), xfDate_,   formatDate_};
    CellDecoder decoder(context, sheet, cells);
    int depth = 1;
    try {
        for (;;) {
            const auto step = walker.next(r);
            if (step == RecordWalker::Step::End) fail(sheetWhere + " has no end record");
            if (step == RecordWalker::Step::Damaged)
                fail(sheetWhere + " has a record that runs past the end of the stream");
            if (isBof(r.code, biff_)) {
                ++depth;
            } else if (r.code == kEof) {
                if (--depth == 0) break;
            } else if (depth == 1) {
                decoder.decode(r, walker);
            }
        }
    } catch (const Damaged& d) {
        fail(sheetWhere + ": " + d.what());
    }
}

}  // namespace k2::xls
