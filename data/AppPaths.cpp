#include "data/AppPaths.h"

#include <filesystem>
#include <system_error>

#ifndef K2_INSTALLED_PROGRAM_DIR
#error "the build names the installed layout (data/CMakeLists.txt)"
#endif

namespace k2 {

namespace {

std::string& overrideDir() {
    static std::string dir;
    return dir;
}

std::string withSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// "/usr/./bin//" and "/usr/bin/" name one folder; a comparison of the texts
// must not tell them apart.
std::string normalDir(const std::string& dir) {
    return withSlash(std::filesystem::path(dir).lexically_normal().string());
}

// The configured folder with symbolic links resolved as far as it exists,
// as /proc/self/exe names the executable (/bin is a link to /usr/bin on a
// merged /usr).
std::string resolvedDir(const std::string& dir) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(dir, ec);
    return withSlash(ec ? dir : real.string());
}

}  // namespace

AppFolders appFolders(const std::string& executableDirWithSlash, const InstalledLayout& layout) {
    const std::string own = normalDir(executableDirWithSlash);
    if (!layout.programDir.empty() && own == normalDir(layout.programDir))
        return {true, normalDir(layout.configDir), normalDir(layout.shareDir) + "templates/"};
    return {false, own, own + "templates/"};
}

InstalledLayout installedLayout() {
    static const InstalledLayout layout{resolvedDir(K2_INSTALLED_PROGRAM_DIR),
                                        withSlash(K2_INSTALLED_CONFIG_DIR),
                                        withSlash(K2_INSTALLED_SHARE_DIR)};
    return layout;
}

AppFolders currentAppFolders() {
    return appFolders(executableDir(), installedLayout());
}

std::string executableDir() {
    if (!overrideDir().empty()) return overrideDir();
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return withSlash(exe.parent_path().string());
}

void setExecutableDirForTesting(const std::string& dirWithSlash) {
    // An empty string removes the override.
    overrideDir() = dirWithSlash;
    if (!overrideDir().empty() && overrideDir().back() != '/') overrideDir() += '/';
}

std::string configDir() {
    return currentAppFolders().configDir;
}

std::string mappingStorePath() {
    return configDir() + "format.mdb";
}

bool mappingStoreExists() {
    std::error_code ec;
    // Anything of that name: the reader says what it is when it is no file.
    return std::filesystem::exists(mappingStorePath(), ec);
}

std::string dataLinkPath() {
    return configDir() + "目标数据库连接.udl";
}

}  // namespace k2
