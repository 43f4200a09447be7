#include <gtest/gtest.h>

#include <filesystem>

#include "data/AppPaths.h"

namespace {

const k2::InstalledLayout kPackage{"/usr/bin/", "/etc/k2convert/", "/usr/share/k2convert/"};

TEST(AppFolders, AnInstalledCopyReadsTheSystemFoldersAndAnyOtherItsOwn) {
    struct Case {
        const char* executableDir;
        k2::InstalledLayout layout;
        bool installed;
        const char* configDir;
        const char* templatesDir;
    } cases[] = {
        {"/usr/bin/", kPackage, true, "/etc/k2convert/", "/usr/share/k2convert/templates/"},
        // The same folder written otherwise.
        {"/usr/bin", kPackage, true, "/etc/k2convert/", "/usr/share/k2convert/templates/"},
        {"/usr//./bin/", kPackage, true, "/etc/k2convert/", "/usr/share/k2convert/templates/"},
        {"/usr/bin/",
         {"/usr/bin", "/etc/k2convert", "/usr/share/k2convert"},
         true,
         "/etc/k2convert/",
         "/usr/share/k2convert/templates/"},
        // A build, a portable copy, a folder below or beside the program folder.
        {"/home/shop/k2convert/build-release/bin/", kPackage, false,
         "/home/shop/k2convert/build-release/bin/",
         "/home/shop/k2convert/build-release/bin/templates/"},
        {"/opt/k2/", kPackage, false, "/opt/k2/", "/opt/k2/templates/"},
        {"/usr/bin/k2/", kPackage, false, "/usr/bin/k2/", "/usr/bin/k2/templates/"},
        {"/usr/bin2/", kPackage, false, "/usr/bin2/", "/usr/bin2/templates/"},
        {"/usr/", kPackage, false, "/usr/", "/usr/templates/"},
        // Another install prefix.
        {"/opt/k2/bin/",
         {"/opt/k2/bin/", "/etc/opt/k2/k2convert/", "/opt/k2/share/k2convert/"},
         true,
         "/etc/opt/k2/k2convert/",
         "/opt/k2/share/k2convert/templates/"},
        {"/usr/bin/",
         {"/opt/k2/bin/", "/etc/opt/k2/k2convert/", "/opt/k2/share/k2convert/"},
         false,
         "/usr/bin/",
         "/usr/bin/templates/"},
        // A layout without a program folder installs nothing.
        {"/", {"", "/etc/k2convert/", "/usr/share/k2convert/"}, false, "/", "/templates/"},
    };
    for (const auto& c : cases) {
        const k2::AppFolders folders = k2::appFolders(c.executableDir, c.layout);
        EXPECT_EQ(folders.installed, c.installed) << c.executableDir;
        EXPECT_EQ(folders.configDir, c.configDir) << c.executableDir;
        EXPECT_EQ(folders.templatesDir, c.templatesDir) << c.executableDir;
    }
}

TEST(AppFolders, ThisBuildReadsItsFilesFromItsOwnFolder) {
    // The test program lies in the build's bin folder, which is no install
    // prefix's program folder.
    const std::string own = k2::executableDir();
    ASSERT_EQ(own, std::filesystem::weakly_canonical(K2_BIN_DIR).string() + "/");
    EXPECT_FALSE(k2::currentAppFolders().installed);
    EXPECT_EQ(k2::configDir(), own);
    EXPECT_EQ(k2::mappingStorePath(), own + "format.mdb");
    EXPECT_EQ(k2::dataLinkPath(), own + "目标数据库连接.udl");
    // The layout the build installs into is absolute.
    const k2::InstalledLayout layout = k2::installedLayout();
    for (const std::string& dir : {layout.programDir, layout.configDir, layout.shareDir}) {
        EXPECT_EQ(dir.front(), '/') << dir;
        EXPECT_EQ(dir.back(), '/') << dir;
    }
    EXPECT_TRUE(k2::appFolders(layout.programDir, layout).installed);
}

}  // namespace
