#include "data/workbook/CsvReader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>

#include "data/workbook/WorkbookError.h"
#include "text/Gbk.h"
#include "text/LittleEndian.h"
#include "text/Utf8.h"

namespace k2::csv {

using workbook::Cell;
using workbook::CellKind;
using workbook::kMaxColumns;
using workbook::kMaxRows;
using workbook::Sheet;

namespace {

// The separator that the header line (outside quotes) holds most often;
// a comma when it holds none.
char findSeparator(std::string_view s) {
    // Counts up to the first line break outside quotes. A doubled quote flips the state twice and
    // so changes nothing. "a;b,c;d" has two semicolons against one comma and gives ';'; when comma
    // and semicolon tie without a tab, the comma stays.
    std::size_t comma = 0, tab = 0, semicolon = 0;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        comma += c == ',';
        tab += c == '\t';
        semicolon += c == ';';
    }
    // A tab is rarer inside a field than a comma: on a tie it wins.
    if (tab > 0 && tab >= comma && tab >= semicolon) return '\t';
    if (semicolon > comma && semicolon > tab) return ';';
    return ',';
}

}  // namespace

namespace {

std::u16string utf16Units(std::string_view bytes, bool little) {
    std::u16string out(bytes.size() / 2, u'\0');  // an odd last byte is no character
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char* p = bytes.data() + 2 * i;
        out[i] = little ? text::readLe16(p)
                        : static_cast<char16_t>(static_cast<unsigned char>(p[0]) << 8 |
                                                static_cast<unsigned char>(p[1]));
    }
    return out;
}

}  // namespace

std::optional<std::u16string> utf16Text(std::string_view bytes) {
    const bool little = bytes.starts_with("\xFF\xFE");
    if (!little && !bytes.starts_with("\xFE\xFF")) return std::nullopt;
    return utf16Units(bytes.substr(2), little);
}

std::optional<std::u16string> bomlessUtf16Text(std::string_view bytes) {
    // The high byte of the digits, separators and line ends of a CSV file is
    // zero: in a quarter of the first code units or more, and far more
    // often than the low byte is (U+4E00 一 has a zero low byte).
    const std::size_t units = std::min<std::size_t>(bytes.size(), 4096) / 2;
    std::size_t zeroFirst = 0, zeroSecond = 0;
    for (std::size_t i = 0; i < units; ++i) {
        zeroFirst += bytes[2 * i] == '\0';
        zeroSecond += bytes[2 * i + 1] == '\0';
    }
    if (units == 0) return std::nullopt;
    if (zeroSecond * 4 >= units && zeroSecond > 4 * zeroFirst) return utf16Units(bytes, true);
    if (zeroFirst * 4 >= units && zeroFirst > 4 * zeroSecond) return utf16Units(bytes, false);
    return std::nullopt;
}

std::unique_ptr<Workbook> Workbook::open(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > static_cast<std::uintmax_t>(kMaxFileBytes))
        throw workbook::fileError(
            QCoreApplication::translate("workbook",
                                        "The CSV file \"%1\" is larger than 1 GB and is not "
                                        "read. Split it into smaller files.")
                .arg(workbook::fileNameOf(path)),
            path);
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) throw workbook::unreadableWorkbookError(path, {});
    return fromBytes(path, std::move(bytes));
}

std::unique_ptr<Workbook> Workbook::fromBytes(const std::string& path, std::string bytes) {
    auto wb = std::make_unique<Workbook>();
    wb->path_ = path;
    wb->limits_ = workbook::ReadLimits::of(workbook::FileFormat::Csv, bytes.size());
    std::string_view v = bytes;
    const bool bom = v.starts_with("\xEF\xBB\xBF");
    if (bom) v.remove_prefix(3);
    if (const auto utf16 = utf16Text(v)) {
        wb->gbk_ = text::utf16ToGbk(*utf16);
    } else if (const auto bomless = bomlessUtf16Text(v)) {
        wb->gbk_ = text::utf16ToGbk(*bomless);
    } else if (const std::size_t nul = v.find('\0'); nul != std::string_view::npos) {
        const auto line = std::count(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
        throw workbook::fileError(
            QCoreApplication::translate(
                "workbook",
                "The CSV file \"%1\" holds a NUL byte in line %2, which no text holds. Open it in "
                "the program that made it and save it again as CSV text, or remove the NUL "
                "bytes.")
                .arg(workbook::fileNameOf(path))
                .arg(line + 1),
            path, "a NUL byte at byte " + std::to_string(nul + (bom ? 3 : 0) + 1));
    } else if (text::isValidUtf8(v)) {
        wb->gbk_ = text::utf8ToGbk(v);
    } else {
        // Anything else was saved in GBK, with a UTF-8 byte-order mark too
        // (an editor that got it wrong), as the data-link file is read.
        if (bom) bytes.erase(0, 3);
        wb->gbk_ = std::move(bytes);
    }
    wb->separator_ = findSeparator(wb->gbk_);
    // The one worksheet is named after the file, without its extension.
    const std::filesystem::path p(path);
    const std::string stem = p.stem().string();
    wb->sheetNames_.push_back(text::isValidUtf8(stem) ? text::utf8ToGbk(stem) : stem);
    return wb;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass over the RFC 4180 states
Sheet Workbook::readSheet(int index) const {
    Sheet sheet(sheetNames_.at(static_cast<std::size_t>(index)), false, nullptr);
    std::vector<Cell> cells;
    workbook::ReadTally tally(limits_, path_, text::gbkToUtf8(sheet.name()));
    std::size_t cellsCounted = 0, bytesCounted = 0, textBytes = 0;
    std::uint32_t row = 0, col = 0;
    std::string field;
    bool quotedField = false;
    // Counted line by line: a field of one byte costs a cell and its text.
    auto endLine = [&] {
        tally.add(cells.size() - cellsCounted, cells.size() - cellsCounted,
                  textBytes - bytesCounted);
        cellsCounted = cells.size();
        bytesCounted = textBytes;
    };
    auto endField = [&] {
        if (col >= kMaxColumns || row >= kMaxRows) {
            throw workbook::fileError(
                QCoreApplication::translate("workbook",
                                            "The CSV file \"%1\" has more than 1,048,576 rows "
                                            "or 16,384 columns, which no worksheet holds. Split "
                                            "it into smaller files.")
                    .arg(workbook::fileNameOf(path_)),
                path_, "line " + std::to_string(row + 1) + ", field " + std::to_string(col + 1));
        }
        if (!field.empty()) {
            Cell c{};
            c.row = row;
            c.col = static_cast<std::uint16_t>(col);
            c.kind = CellKind::Text;
            c.string = sheet.addText(field);
            textBytes += field.size();
            cells.push_back(c);
        }
        field.clear();
        quotedField = false;
        ++col;
    };
    const std::string& s = gbk_;
    std::size_t i = 0;
    bool lineHasData = false;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' && field.empty() && !quotedField) {
            // A quoted field: "" is one quote; it ends at a lone quote.
            quotedField = true;
            ++i;
            while (i < s.size()) {
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(s[i++]);
            }
            lineHasData = true;
            continue;
        }
        if (c == separator_) {
            endField();
            lineHasData = true;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (lineHasData || !field.empty()) endField();
            endLine();
            ++row;
            col = 0;
            lineHasData = false;
            i += c == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        field.push_back(c);
        lineHasData = true;
        ++i;
    }
    if (lineHasData || !field.empty()) endField();
    endLine();
    sheet.setCells(std::move(cells));
    return sheet;
}

}  // namespace k2::csv
