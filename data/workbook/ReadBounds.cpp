#include "data/workbook/ReadBounds.h"

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>

#include "data/DataError.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/WorkbookError.h"

namespace k2::workbook {

namespace {

// Whatever the file's size: a million cells or texts, 64 MB of text (a
// small workbook of long texts); in an .ods, whose repeats let a few bytes
// stand for a column filled down to the last row, 4 million cells. The
// ceilings are those of a worksheet of 1,048,576 rows of about 48 columns,
// and of the largest workbook file read at all (1 GB).
constexpr std::uint64_t kFloorCells = 1'000'000;
constexpr std::uint64_t kFloorOdsCells = 4'000'000;
constexpr std::uint64_t kFloorTexts = 1'000'000;
constexpr std::uint64_t kFloorTextBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kCeilingTexts = kMaxCells;
constexpr std::uint64_t kCeilingTextBytes = std::uint64_t{1} << 30;

// Per byte of the file, with room to spare over what real files hold:
// - .xlsx and .ods: deflate shrinks a worksheet's XML to 2–6 bytes a cell
//   (a 1,048,576-row .xlsx of product rows holds 0.18 cells a byte), a
//   string item to 3 or more, and text at most 10 to 20 times (.ods keeps
//   no string table: a text repeated down a column is stored in each cell);
// - .csv: a product row takes 5 bytes or more per field that holds a value;
// - .xls: a cell record takes 6 bytes or more, a string 3, so that the
//   ceilings decide.
struct PerByte {
    double cells, texts, textBytes;
};

PerByte perByte(FileFormat format) {
    switch (format) {
        case FileFormat::Xlsx:
        case FileFormat::Ods:
            return {2, 1, 32};
        case FileFormat::Csv:
            return {0.25, 0.25, 1};
        case FileFormat::Xls:
            break;
    }
    return {1.0 / 6, 1.0 / 3, 2};
}

std::uint64_t scaled(double ratio, std::uint64_t bytes, std::uint64_t floor,
                     std::uint64_t ceiling) {
    const double v = ratio * static_cast<double>(bytes);
    if (v >= static_cast<double>(ceiling)) return ceiling;
    return std::max(floor, static_cast<std::uint64_t>(v));
}

// 50,000,000
QString grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return QString::fromStdString(digits);
}

// 909 B, 147 KB, 9.5 MB
QString sizeText(std::uint64_t bytes) {
    if (bytes < 1024) return QString::number(bytes) + " B";
    if (bytes < (std::uint64_t{1} << 20)) return QString::number(bytes / 1024) + " KB";
    return QString::number(static_cast<double>(bytes) / (1 << 20), 'f', 1) + " MB";
}

}  // namespace

ReadLimits ReadLimits::of(FileFormat format, std::uint64_t fileBytes) {
    const PerByte r = perByte(format);
    ReadLimits limits;
    limits.cells = scaled(r.cells, fileBytes,
                          format == FileFormat::Ods ? kFloorOdsCells : kFloorCells, kMaxCells);
    limits.texts = scaled(r.texts, fileBytes, kFloorTexts, kCeilingTexts);
    limits.textBytes = scaled(r.textBytes, fileBytes, kFloorTextBytes, kCeilingTextBytes);
    limits.fileBytes = fileBytes;
    return limits;
}

ReadLimits ReadLimits::ofFile(FileFormat format, const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return of(format, ec ? 0 : size);
}

ReadTally::ReadTally(const ReadLimits& limits, std::string path, std::string sheet)
    : limits_(limits), path_(std::move(path)), sheet_(std::move(sheet)) {}

void ReadTally::restart(std::string sheet) {
    sheet_ = std::move(sheet);
    cells_ = texts_ = textBytes_ = 0;
}

void ReadTally::add(std::uint64_t cells, std::uint64_t texts, std::uint64_t textBytes) {
    if (cells != 0) {
        const std::uint64_t now = cells_.fetch_add(cells, std::memory_order_relaxed) + cells;
        if (now > limits_.cells) refuseCells(now);
    }
    if (texts != 0) {
        const std::uint64_t now = texts_.fetch_add(texts, std::memory_order_relaxed) + texts;
        if (now > limits_.texts) refuseTexts(now);
    }
    if (textBytes != 0) {
        const std::uint64_t now =
            textBytes_.fetch_add(textBytes, std::memory_order_relaxed) + textBytes;
        if (now > limits_.textBytes) refuseText(now);
    }
}

namespace {

[[noreturn]] void refuse(const QString& headline, const std::string& path, const std::string& sheet,
                         const std::string& detail) {
    DataError error = fileError(headline, path, detail);
    if (!sheet.empty()) error.at(PlaceKind::Sheet, sheet);
    throw error;
}

std::string boundDetail(const char* what, std::uint64_t reached, std::uint64_t bound,
                        std::uint64_t fileBytes) {
    return std::string(what) + " reach " + grouped(reached).toStdString() + ", past the bound of " +
           grouped(bound).toStdString() + " for a file of " + grouped(fileBytes).toStdString() +
           " bytes";
}

}  // namespace

void ReadTally::refuseCells(std::uint64_t cells) const {
    refuse(QCoreApplication::translate(
               "workbook",
               "The workbook \"%1\" is refused: its worksheet holds more than %2 cells with "
               "values (repeated rows and cells counted), more than a real workbook of its size "
               "(%3) holds. Remove the rows and cells below and right of the products (repeated "
               "or filled-down values), or split the products into smaller workbooks, and save "
               "it again.")
               .arg(fileNameOf(path_), grouped(limits_.cells), sizeText(limits_.fileBytes)),
           path_, sheet_, boundDetail("cells", cells, limits_.cells, limits_.fileBytes));
}

void ReadTally::refuseTexts(std::uint64_t texts) const {
    refuse(QCoreApplication::translate(
               "workbook",
               "The workbook \"%1\" is refused: it holds more than %2 texts, more than a real "
               "workbook of its size (%3) holds. Open it in the program that made it and save it "
               "again, or split the products into smaller workbooks.")
               .arg(fileNameOf(path_), grouped(limits_.texts), sizeText(limits_.fileBytes)),
           path_, sheet_, boundDetail("texts", texts, limits_.texts, limits_.fileBytes));
}

void ReadTally::refuseText(std::uint64_t bytes) const {
    refuse(QCoreApplication::translate(
               "workbook",
               "The workbook \"%1\" is refused: its texts come to more than %2 MB, more than a "
               "real workbook of its size (%3) holds. Remove the overlong texts (runs of blanks, "
               "repeated text), or split the products into smaller workbooks, and save it again.")
               .arg(fileNameOf(path_), QString::number(limits_.textBytes >> 20),
                    sizeText(limits_.fileBytes)),
           path_, sheet_, boundDetail("text bytes", bytes, limits_.textBytes, limits_.fileBytes));
}

}  // namespace k2::workbook
