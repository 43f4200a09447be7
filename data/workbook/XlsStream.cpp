#include "data/workbook/XlsStream.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "data/DataError.h"

namespace k2::xls {

namespace {

// Owns one reference to a GObject.
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::once_flag gsfInitOnce;

void initGsf() {
    std::call_once(gsfInitOnce, [] {
        gsf_init();
        // libgsf logs what it finds wrong in a damaged file; the failure we
        // raise says it to the user instead.
        g_log_set_handler(
            "libgsf:msole", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

std::string describe(const std::string& path) {
    return "The workbook \"" + path + "\"";
}

// A path that names no regular, non-empty file; returns the file's size
// when it is known.
std::uintmax_t checkFile(const std::string& path, bool& sizeKnown) {
    namespace fs = std::filesystem;
    const std::string where = describe(path);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (path.empty()) throw DataError("No workbook file is given (the path is empty).");
    if (!fs::exists(status)) throw DataError(where + " does not exist.");
    if (fs::is_directory(status)) throw DataError(where + " is a folder, not a workbook file.");
    const auto fileSize = fs::file_size(path, ec);
    if (!ec && fileSize == 0)
        throw DataError(where + " is an empty file, not an Excel 97–2003 workbook.");
    sizeKnown = !ec;
    return fileSize;
}

// What a file that libgsf cannot open as a compound file is, told by its first bytes.
[[noreturn]] void refuseNoCompoundFile(const std::string& path, const char* head, bool gotHead) {
    const std::string where = describe(path);
    if (gotHead && std::memcmp(head, "PK\x03\x04", 4) == 0) {
        throw DataError(where +
                        " is not an Excel 97–2003 workbook: it is a zip package (a newer .xlsx "
                        "workbook?). Save it as \"Excel 97–2003 workbook (*.xls)\".");
    }
    if (gotHead && std::memcmp(head, "\xD0\xCF\x11\xE0", 4) == 0)
        throw DataError(where + " is damaged or truncated: its compound file cannot be read.");
    throw DataError(where + " is not an Excel 97–2003 workbook (it is no OLE2 compound file).");
}

GObjectPtr<GsfInfile> openCompoundFile(const std::string& path) {
    GError* error = nullptr;
    GObjectPtr<GsfInput> input(gsf_input_stdio_new(path.c_str(), &error));
    GErrorPtr inputError(error);
    if (!input) {
        const std::string reason =
            error && error->message ? error->message : std::string("unknown reason");
        throw DataError(describe(path) + " cannot be read: " + reason + ".");
    }
    char head[8] = {};
    const bool gotHead = gsf_input_size(input.get()) >= 4 &&
                         gsf_input_read(input.get(), 4, reinterpret_cast<guint8*>(head));
    gsf_input_seek(input.get(), 0, G_SEEK_SET);
    error = nullptr;
    GObjectPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &error));
    GErrorPtr oleError(error);
    if (!ole) refuseNoCompoundFile(path, head, gotHead);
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
    const std::string where = describe(path);
    if (encryptedPackage)
        throw DataError(where +
                        " is protected with a password; remove the password and save it again.");
    throw DataError(where + " is not an Excel 97–2003 workbook: it holds no workbook stream.");
}

std::vector<std::uint8_t> readWhole(const std::string& path, GsfInput* stream,
                                    std::uintmax_t fileSize, bool sizeKnown) {
    const std::string where = describe(path);
    const gsf_off_t size = gsf_input_size(stream);
    if (size < 0 || (sizeKnown && static_cast<std::uintmax_t>(size) > fileSize))
        throw DataError(where +
                        " is damaged or truncated (its workbook stream is larger than the file).");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t chunk = std::min<std::size_t>(data.size() - done, 1 << 20);
        if (!gsf_input_read(stream, chunk, data.data() + done))
            throw DataError(
                where +
                " is damaged or truncated (its workbook stream cannot be read to the end).");
        done += chunk;
    }
    return data;
}

}  // namespace

WorkbookStream readWorkbookStream(const std::string& path) {
    bool sizeKnown = false;
    const std::uintmax_t fileSize = checkFile(path, sizeKnown);
    initGsf();
    const GObjectPtr<GsfInfile> ole = openCompoundFile(path);
    WorkbookStream result;
    const GObjectPtr<GsfInput> stream = findWorkbookStream(path, ole.get(), result.biff);
    result.bytes = readWhole(path, stream.get(), fileSize, sizeKnown);
    return result;
}

}  // namespace k2::xls
