#include "data/RegularFile.h"

#include <QCoreApplication>
#include <filesystem>

#include "data/DataError.h"
#include "data/FileError.h"

namespace k2 {

namespace {

namespace fs = std::filesystem;

QString roleName(FileRole role) {
    switch (role) {
        case FileRole::Workbook:
            return QCoreApplication::translate("data", "workbook");
        case FileRole::DataLink:
            return QCoreApplication::translate("data", "data-link file");
        case FileRole::MappingStore:
            return QCoreApplication::translate("data", "mapping file format.mdb");
        case FileRole::SqliteTarget:
            return QCoreApplication::translate("data", "SQLite database");
    }
    return {};
}

// The largest size still accepted: a mapping store of exactly 268435456 bytes (1 << 28) passes,
// one byte more is refused.
std::uintmax_t maxBytes(FileRole role) {
    switch (role) {
        case FileRole::Workbook:
            return kMaxWorkbookBytes;
        case FileRole::DataLink:
            return kMaxDataLinkBytes;
        case FileRole::MappingStore:
            return kMaxMappingStoreBytes;
        case FileRole::SqliteTarget:
            return kMaxSqliteTargetBytes;
    }
    // Reached only by a value outside the enumerators; a limit of 0 then refuses any file that is
    // not empty.
    return 0;
}

// What a path that is no regular file is, in the user's words.
QString kindOf(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return QCoreApplication::translate("data", "a folder");
        case fs::file_type::fifo:
            return QCoreApplication::translate("data", "a named pipe (FIFO)");
        case fs::file_type::character:
        case fs::file_type::block:
            return QCoreApplication::translate("data", "a device");
        case fs::file_type::socket:
            return QCoreApplication::translate("data", "a socket");
        default:
            return QCoreApplication::translate("data", "no regular file");
    }
}

// Counts 1024 * 1024 bytes to the megabyte, with one decimal: 1572864 bytes give "1.5".
QString megabytes(std::uintmax_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

}  // namespace

void checkRegularFile(const std::string& path, FileRole role) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return;
    // The headline names the file, the place gives its full path: the same
    // name may sit in several folders.
    const QString file = fileNameOf(path);
    if (!fs::is_regular_file(status)) {
        throw DataError(QCoreApplication::translate(
                            "data",
                            "The %1 \"%2\" is %3, not a file. Give the path of the file "
                            "itself.")
                            .arg(roleName(role), file, kindOf(status.type()))
                            .toStdString())
            .at(PlaceKind::File, path);
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > maxBytes(role)) {
        throw DataError(QCoreApplication::translate(
                            "data",
                            "The %1 \"%2\" is %3 MB, larger than a %1 can be (at most %4 MB). "
                            "Check that the path names the right file.")
                            .arg(roleName(role), file, megabytes(size), megabytes(maxBytes(role)))
                            .toStdString())
            .at(PlaceKind::File, path);
    }
}

}  // namespace k2
