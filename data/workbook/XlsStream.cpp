#include "data/workbook/XlsStream.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "data/DataError.h"
#include "data/workbook/GObject.h"
#include "data/workbook/WorkbookError.h"

namespace k2::xls {

namespace {

using workbook::fileNameOf;
using workbook::GErrorPtr;
using workbook::GObjectPtr;
using workbook::initGsf;

[[noreturn]] void refuse(const std::string& path, const QString& headline,
                         const std::string& detail = {}) {
    if (path.empty()) throw DataError(headline.toStdString(), detail);
    throw workbook::fileError(headline, path, detail);
}

// "… is not an Excel 97–2003 workbook", with what it is instead as the detail.
[[noreturn]] void notXls(const std::string& path, const std::string& detail) {
    refuse(path,
           QCoreApplication::translate("workbook",
                                       "The workbook \"%1\" is not an Excel 97–2003 workbook. "
                                       "Open it in the program that made it and save it as "
                                       "\"Excel 97–2003 workbook (*.xls)\".")
               .arg(fileNameOf(path)),
           detail);
}

// A path that names no regular, non-empty file; returns the file's size
// when it is known.
std::uintmax_t checkFile(const std::string& path, bool& sizeKnown) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (path.empty()) throw workbook::noWorkbookGivenError();
    if (!fs::exists(status)) throw workbook::missingWorkbookError(path);
    if (fs::is_directory(status))
        refuse(path,
               QCoreApplication::translate("workbook",
                                           "\"%1\" is a folder, not a workbook file. Choose a "
                                           "workbook inside it.")
                   .arg(fileNameOf(path)));
    const auto fileSize = fs::file_size(path, ec);
    if (!ec && fileSize == 0) throw workbook::emptyWorkbookError(path);
    sizeKnown = !ec;
    return fileSize;
}

// The first bytes of a file, for telling what it is when it is no compound file.
struct Head {
    unsigned char bytes[8] = {};
    std::size_t size = 0;

    bool startsWith(const char* magic, std::size_t n) const {
        return size >= n && std::memcmp(bytes, magic, n) == 0;
    }
    // A bare BIFF stream begins with its BOF record: 09 00 (Excel 2.x),
    // 09 02 (3.0), 09 04 (4.0) or 09 08 (5.0 and later).
    bool bareBiff() const {
        return size >= 4 && bytes[0] == 0x09 &&
               (bytes[1] == 0x00 || bytes[1] == 0x02 || bytes[1] == 0x04 || bytes[1] == 0x08);
    }
    // The BIFF version of a bare stream, or 0.
    int bareBiffVersion() const {
        if (!bareBiff() || size < 4) return 0;
        if (bytes[1] != 0x08) return bytes[1] == 0x00 ? 2 : bytes[1] == 0x02 ? 3 : 4;
        if (size < 6) return 0;
        const unsigned version = bytes[4] | (bytes[5] << 8);
        return version == 0x0600 ? 8 : version == 0x0500 ? 5 : 0;
    }
};

Head readHead(GsfInput* input) {
    Head head;
    const gsf_off_t size = gsf_input_size(input);
    const std::size_t n = size >= 8 ? 8 : size >= 4 ? 4 : 0;
    if (n > 0 && gsf_input_read(input, n, head.bytes)) head.size = n;
    gsf_input_seek(input, 0, G_SEEK_SET);
    return head;
}

// What a file that libgsf cannot open as a compound file is, told by its
// first bytes; a bare BIFF stream of Excel 5.0 or later is read as it is.
void refuseNoCompoundFile(const std::string& path, const Head& head) {
    if (head.startsWith("PK\x03\x04", 4))
        notXls(path, "it is a zip package (a newer .xlsx workbook?)");
    if (head.startsWith("\xD0\xCF\x11\xE0", 4))
        throw damagedXlsError(path, "its compound file cannot be read");
    if (head.bareBiffVersion() != 0) return;
    if (head.bareBiff()) throw tooOldError(path);
    notXls(path, "it is no OLE2 compound file");
}

GObjectPtr<GsfInput> openInput(const std::string& path) {
    GError* error = nullptr;
    GObjectPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &error));
    const GErrorPtr inputError(error);
    if (!input) {
        const std::string reason =
            error && error->message ? error->message : std::string("unknown reason");
        throw workbook::unreadableWorkbookError(path, reason);
    }
    return input;
}

// The compound file, or nullptr for a bare BIFF stream.
GObjectPtr<GsfInfile> openCompoundFile(const std::string& path, GsfInput* input) {
    const Head head = readHead(input);
    GError* error = nullptr;
    GObjectPtr<GsfInfile> ole(gsf_infile_msole_new(input, &error));
    const GErrorPtr oleError(error);
    if (!ole) {
        refuseNoCompoundFile(path, head);
        gsf_input_seek(input, 0, G_SEEK_SET);
    }
    return ole;
}

// The workbook stream: "Workbook" (BIFF8) before "Book" (BIFF5). Stream
// names compare without regard to case in OLE2.
GObjectPtr<GsfInput> findWorkbookStream(const std::string& path, GsfInfile* ole, int& biff) {
    bool encryptedPackage = false;
    const int children = gsf_infile_num_children(ole);
    for (const int version : {8, 5}) {
        const char* wanted = version == 8 ? "Workbook" : "Book";
        for (int i = 0; i < children; ++i) {
            const char* name = gsf_infile_name_by_index(ole, i);
            if (!name) continue;
            if (g_ascii_strcasecmp(name, "EncryptedPackage") == 0) encryptedPackage = true;
            if (g_ascii_strcasecmp(name, wanted) != 0) continue;
            GObjectPtr<GsfInput> stream(gsf_infile_child_by_index(ole, i));
            if (!stream) break;
            biff = version;
            return stream;
        }
    }
    if (encryptedPackage) throw workbook::passwordError(path);
    notXls(path, "it holds no workbook stream");
}

std::vector<std::uint8_t> readWhole(const std::string& path, GsfInput* stream,
                                    std::uintmax_t fileSize, bool sizeKnown) {
    const gsf_off_t size = gsf_input_size(stream);
    if (size < 0 || (sizeKnown && static_cast<std::uintmax_t>(size) > fileSize))
        throw damagedXlsError(path, "its workbook stream is larger than the file");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t chunk = std::min<std::size_t>(data.size() - done, 1 << 20);
        if (!gsf_input_read(stream, chunk, data.data() + done))
            throw damagedXlsError(path, "its workbook stream cannot be read to the end");
        done += chunk;
    }
    return data;
}

}  // namespace

WorkbookStream readWorkbookStream(const std::string& path) {
    bool sizeKnown = false;
    const std::uintmax_t fileSize = checkFile(path, sizeKnown);
    initGsf();
    const GObjectPtr<GsfInput> input = openInput(path);
    const GObjectPtr<GsfInfile> ole = openCompoundFile(path, input.get());
    WorkbookStream result;
    if (!ole) {
        result.biff = readHead(input.get()).bareBiffVersion();
        result.bytes = readWhole(path, input.get(), fileSize, sizeKnown);
        return result;
    }
    const GObjectPtr<GsfInput> stream = findWorkbookStream(path, ole.get(), result.biff);
    result.bytes = readWhole(path, stream.get(), fileSize, sizeKnown);
    return result;
}

DataError damagedXlsError(const std::string& path, const std::string& detail) {
    return workbook::damagedError(path, detail);
}

DataError tooOldError(const std::string& path) {
    const QString file = fileNameOf(path);
    DataError error(
        QCoreApplication::translate(
            "workbook",
            "The workbook \"%1\" is an Excel 2.x–4.0 worksheet, a format too old for "
            "this tool to read. Open it in Excel or LibreOffice and save it again as an "
            "Excel 97–2003 workbook (*.xls); then it can be read.")
            .arg(file)
            .toStdString());
    error.at(PlaceKind::File, path);
    return error;
}

}  // namespace k2::xls
