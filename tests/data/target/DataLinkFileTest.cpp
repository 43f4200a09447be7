#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "data/DataError.h"
#include "data/Secrets.h"
#include "data/target/DataLinkFile.h"

namespace {

const std::string kInit = "Provider=SQLite;Data Source=库/目标.db";  // UTF-8

// Low byte first, without a byte-order mark, so callers prepend one where the case needs it: 库
// (U+5E93) becomes 93 5E.
std::string utf16le(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// High byte first: 库 becomes 5E 93.
std::string utf16be(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

// Spells out the init string again because kInit is a narrow string; a change to one must be made
// in the other.
const std::u16string kWindowsText =
    u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
    u"Provider=SQLite;Data Source=库/目标.db\r\n";
// Must stay below kInit, since namespace-scope objects in one file are initialised in order of
// definition.
const std::string kUtf8Text =
    "[oledb]\n; Everything after this line is an OLE DB initstring\n" + kInit + "\n";

TEST(DataLinkFile, ReadsTheInitStringHoweverTheFileWasSaved) {
    struct Case {
        const char* name;
        // A std::string keeps its length, so the zero bytes that ASCII characters have in UTF-16
        // don't cut the text short.
        std::string bytes;
    } cases[] = {
        {"UTF-16LE with a byte-order mark, as Windows writes it",
         "\xFF\xFE" + utf16le(kWindowsText)},
        {"UTF-16BE with a byte-order mark", "\xFE\xFF" + utf16be(kWindowsText)},
        {"UTF-16LE that lost its byte-order mark", utf16le(kWindowsText)},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + kUtf8Text},
        {"UTF-8 without a byte-order mark", kUtf8Text},
        {"UTF-8 with CRLF line ends and no final line end", "[oledb]\r\n; comment\r\n" + kInit},
        {"GBK, the ANSI code page of a plain editor",
         "[oledb]\r\n; c\r\nProvider=SQLite;Data Source=\xBF\xE2/\xC4\xBF\xB1\xEA.db\r\n"},
        {"blank lines and indented comment", "\n[oledb]\n\n   ; c\n  " + kInit + "  \n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(k2::dataLinkInitString(c.bytes, "x.udl"), kInit) << c.name;
    }
}

TEST(DataLinkFile, FailsNamingTheFile) {
    k2test::TempDir dir;
    const std::string missing = (dir / "目标数据库连接.udl").string();
    const std::string headerOnly = (dir / "header.udl").string();
    k2test::writeFile(headerOnly, "\xFF\xFE" + utf16le(u"[oledb]\r\n; Everything after\r\n"));
    const std::string empty = (dir / "empty.udl").string();
    k2test::writeFile(empty, "");
    const std::string nul = (dir / "nul.udl").string();
    k2test::writeFile(nul, "\xFF\xFE" + utf16le(u"[oledb]\r\nProvider=SQLite;Data Source=a" +
                                                std::u16string(1, u'\0') + u"b.db\r\n"));
    std::filesystem::create_directory(dir / "folder.udl");
    const std::string folder = (dir / "folder.udl").string();

    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {missing, "does not exist"},
        {headerOnly, "holds no connection string"},
        {empty, "holds no connection string"},
        {nul, "holds a NUL character in its connection string"},
        {folder, "is a folder"},
    };
    for (const auto& c : cases) {
        try {
            k2::readDataLinkFile(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const k2::DataError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

TEST(DataLinkFile, ReadsAFileOnDisk) {
    k2test::TempDir dir;
    const std::string path = (dir / "目标数据库连接.udl").string();
    k2test::writeFile(path, "\xFF\xFE" + utf16le(kWindowsText));
    EXPECT_EQ(k2::readDataLinkFile(path), kInit);
}

}  // namespace

// Reading a data-link file that holds a password makes the process
// non-dumpable, with no core size left; one without a password leaves it as
// it was. Each file is read in a child process of its own, which starts
// dumpable and holding nothing, and reports what it is left with.
TEST(DataLinkFile, APasswordInItMakesTheProcessNonDumpable) {
    const struct {
        const char* name;
        std::string init;
        bool secret;
    } cases[] = {
        {"SqliteWithoutPassword", kInit, false},
        {"PostgresPassword",
         "Provider=PostgreSQL;Data Source=db1;Initial Catalog=k2;User ID=u;Password=pw-1", true},
        {"EmptyPassword", "Provider=PostgreSQL;Data Source=db1;User ID=u;Password=", false},
        {"PwdInsideExtendedProperties",
         "Provider=MSDASQL.1;Extended Properties=\"DRIVER={PostgreSQL Unicode};SERVER=db1;"
         "UID=u;Pwd={pw;2}\"",
         true},
        {"SqlServerPassword",
         "Provider=SQLOLEDB.1;User ID=sa;Password=pw-3;Initial Catalog=k2;Data Source=db1", true},
    };
    for (const auto& c : cases) {
        k2test::TempDir dir;
        const std::string path = (dir / "目标数据库连接.udl").string();
        k2test::writeFile(path, "[oledb]\r\n" + c.init + "\r\n");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int status = 0;
            try {
                k2::forgetSecrets();
                prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
                k2::readDataLinkFile(path);
                rlimit core{};
                getrlimit(RLIMIT_CORE, &core);
                status = (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 1 : 0) +
                         (core.rlim_cur == 0 && core.rlim_max == 0 ? 2 : 0);
            } catch (...) {
                status = 9;
            }
            _exit(status);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        // Bit 0: not dumpable; bit 1: no core size. Without a secret the
        // core size stays what the test program was given.
        if (c.secret)
            EXPECT_EQ(WEXITSTATUS(status), 3) << c.name;
        else
            EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << c.name;
    }
}
