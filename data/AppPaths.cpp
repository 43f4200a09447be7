/*
 * Builds both configuration paths from one directory: the override if one is set, else the folder
 * of the running executable, looked up anew on each call.
 */
#include "data/AppPaths.h"

#include <filesystem>
#include <system_error>

namespace k2 {

namespace {
std::string& overrideDir() {
    static std::string dir;
    return dir;
}
}  // namespace

std::string executableDir() {
    if (!overrideDir().empty()) return overrideDir();
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string dir = exe.parent_path().string();
    // "/opt/app" becomes "/opt/app/", so callers can append a file name directly.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

void setExecutableDirForTesting(const std::string& dirWithSlash) {
    // An empty string removes the override.
    overrideDir() = dirWithSlash;
    if (!overrideDir().empty() && overrideDir().back() != '/') overrideDir() += '/';
}

std::string mappingStorePath() {
    return executableDir() + "format.mdb";
}

bool mappingStoreExists() {
    std::error_code ec;
    // Anything of that name: the reader says what it is when it is no file.
    return std::filesystem::exists(mappingStorePath(), ec);
}

std::string dataLinkPath() {
    return executableDir() + "目标数据库连接.udl";
}

}  // namespace k2
