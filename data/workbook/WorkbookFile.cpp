// Opens a workbook by what the file holds, never by its name: an OLE2
// compound file or a bare BIFF stream is an Excel 97–2003 (or older) workbook,
// a zip package an .xlsx or .ods workbook by its content, text a CSV file.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>

#include "data/DataError.h"
#include "data/RegularFile.h"
#include "data/workbook/CsvReader.h"
#include "data/workbook/OdsReader.h"
#include "data/workbook/Sheet.h"
#include "data/workbook/WorkbookError.h"
#include "data/workbook/XlsReader.h"
#include "data/workbook/XlsxReader.h"
#include "data/workbook/ZipPackage.h"
#include "text/LetterCase.h"

namespace k2::workbook {

namespace {

// Text has no NUL byte and no control characters other than tab, line
// breaks, form feed and the DOS end-of-file mark.
bool looksLikeText(std::string_view head) {
    for (char ch : head) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below 0x20.
        // As unsigned values they pass, so GBK or UTF-8 text is accepted.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) return false;
        if (c == 0x7F) return false;
    }
    return true;
}

bool isTextUnits(const std::u16string& units) {
    for (char16_t c : units) {
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f' && c != 0x1A)
            return false;
        if (c == 0x7F) return false;
    }
    return true;
}

// UTF-16 text with a byte-order mark, judged as looksLikeText judges bytes.
bool looksLikeUtf16Text(std::string_view head) {
    const auto units = csv::utf16Text(head);
    return units && isTextUnits(*units);
}

// Text but for NUL bytes: UTF-16 that lost its byte-order mark, or text that
// a program padded with NULs (which the CSV reader then names).
bool looksLikeTextWithNul(std::string_view head) {
    if (head.find('\0') == std::string_view::npos) return false;
    if (const auto units = csv::bomlessUtf16Text(head)) return isTextUnits(*units);
    std::string rest(head);
    std::erase(rest, '\0');
    return looksLikeText(rest);
}

// A bare stream starts with a BOF record, whose code is stored low byte first: 09 08 is 0x0809.
// Text that starts with a tab and a letter does not match.
bool isBareBiff(std::string_view head) {
    return head.size() >= 2 && head[0] == '\x09' &&
           (head[1] == '\x00' || head[1] == '\x02' || head[1] == '\x04' || head[1] == '\x08');
}

std::unique_ptr<WorkbookFile> openZip(const std::string& path) {
    // Opened here only to tell the kind by its content; the reader that is chosen gets the path,
    // not this package.
    ZipPackage package(path, "zip package");
    if (ods::Workbook::isSpreadsheetPackage(package)) return ods::Workbook::open(path);
    if (xlsx::Workbook::isWorkbookPackage(package)) return xlsx::Workbook::open(path);
    throw fileError(QCoreApplication::translate(
                        "workbook",
                        "The file \"%1\" is a zip package but no workbook (a document or an "
                        "archive?). This tool reads Excel workbooks (.xls, .xlsx), OpenDocument "
                        "spreadsheets (.ods) and CSV text files (.csv); choose one of these.")
                        .arg(fileNameOf(path)),
                    path);
}

}  // namespace

// Gives the position in sheetNames() of the first name that matches, or -1 when none does, so test
// the result before using it as an index.
int WorkbookFile::findSheet(const std::string& gbkName) const {
    const std::vector<std::string>& names = sheetNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text::equalsNoCase(names[i], gbkName)) return static_cast<int>(i);
    return -1;
}

std::unique_ptr<WorkbookFile> openWorkbookFile(const std::string& path) {
    checkRegularFile(path, FileRole::Workbook);
    namespace fs = std::filesystem;
    if (path.empty()) throw noWorkbookGivenError();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) throw missingWorkbookError(path);
    std::string head(4096, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        // The system's reason: "Permission denied".
        if (!in) throw unreadableWorkbookError(path, std::strerror(errno));
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
    }
    if (head.empty()) throw emptyWorkbookError(path);

    if (head.starts_with("\xD0\xCF\x11\xE0") || isBareBiff(head))
        return std::make_unique<xls::Workbook>(xls::Workbook::open(path));
    if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) return openZip(path);
    if (looksLikeText(head) || looksLikeUtf16Text(head) || looksLikeTextWithNul(head))
        return csv::Workbook::open(path);
    throw fileError(QCoreApplication::translate(
                        "workbook",
                        "The file \"%1\" is no workbook of a kind this tool reads. It reads "
                        "Excel workbooks (.xls, .xlsx), OpenDocument spreadsheets (.ods) and CSV "
                        "text files (.csv); save the data in one of these and choose that file.")
                        .arg(fileNameOf(path)),
                    path);
}

}  // namespace k2::workbook
