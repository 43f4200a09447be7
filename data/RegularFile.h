// The files the tool reads must be regular files of a sane size: a named
// pipe would hang the open, a link to /dev/zero would be read for ever.
#pragma once

#include <cstdint>
#include <string>

namespace k2 {

enum class FileRole {
    Workbook,      // at most kMaxWorkbookBytes
    DataLink,      // 目标数据库连接.udl, at most kMaxDataLinkBytes
    MappingStore,  // format.mdb, at most kMaxMappingStoreBytes
    SqliteTarget,  // the SQLite database that the data-link file names
};

inline constexpr std::uintmax_t kMaxWorkbookBytes = std::uintmax_t{1} << 30;      // 1 GB
inline constexpr std::uintmax_t kMaxDataLinkBytes = std::uintmax_t{1} << 20;      // 1 MB
inline constexpr std::uintmax_t kMaxMappingStoreBytes = std::uintmax_t{1} << 28;  // 256 MB
inline constexpr std::uintmax_t kMaxSqliteTargetBytes = std::uintmax_t{1} << 40;  // 1 TB

// Throws DataError, saying what the path is instead, when `path` (links
// followed) names something other than a regular file, or a file larger than
// the role allows. A path that names nothing is left to the caller, which
// says that it does not exist in its own words.
void checkRegularFile(const std::string& path, FileRole role);

}  // namespace k2
