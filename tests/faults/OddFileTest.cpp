// Each file the batch command reads given as something that is no regular
// file, or as a file far too large: the run ends at once with a message that
// says what the path is, and writes nothing. A named pipe used to hang the
// run, and a link to /dev/zero to fill the memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FaultFixture.h"

using namespace k2test;

namespace {

const char* const kFiles[] = {"products.xls", "目标数据库连接.udl", "format.mdb", "target.db"};

struct OddKind {
    const char* name;
    void (*make)(const std::filesystem::path&);
    const char* says;
};

const OddKind kKinds[] = {
    {"a named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
     "is a named pipe (FIFO), not a file"},
    {"a link to /dev/zero",
     [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
     "is a device, not a file"},
    {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
     "is a folder, not a file"},
};

// Runs the batch command on products.xls; a hang ends after 60 s as 124.
CommandResult convert(const ProgramFolder& folder) {
    return run("timeout 60 " + shellQuote(folder.batch()) + " " +
               shellQuote((folder / "products.xls").string()) + " < /dev/null");
}

}  // namespace

TEST(OddFile, EveryFileThatIsNoRegularFileIsRefusedAtOnceSayingWhatItIs) {
    for (const char* file : kFiles) {
        for (const OddKind& kind : kKinds) {
            SCOPED_TRACE(std::string(file) + " as " + kind.name);
            ProgramFolder folder;
            folder.writeDefaultMapping();
            folder.useSqlite();
            makeWorkbook(folder / "products.xls", 3);
            std::filesystem::remove(folder / file);
            kind.make(folder / file);
            const CommandResult r = convert(folder);
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find(kind.says), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(file), std::string::npos) << r.output;
            if (std::string(file) != "target.db") {
                EXPECT_EQ(folder.count("spda"), 0);
                EXPECT_EQ(folder.count("spdw"), 0);
            }
        }
    }
}

TEST(OddFile, AFileLargerThanItsKindCanBeIsRefusedWithItsSizeAndTheBound) {
    const struct {
        const char* file;
        const char* size;  // for truncate -s: a sparse file, no disk used
        const char* says;
    } cases[] = {
        {"目标数据库连接.udl", "2M",
         "is 2.0 MB, larger than a data-link file can be (at most 1.0 MB)"},
        {"format.mdb", "300M", "is 300.0 MB, larger than a mapping file format.mdb can be"},
        {"products.xls", "1100M",
         "is 1100.0 MB, larger than a workbook can be (at most 1024.0 MB)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramFolder folder;
        folder.writeDefaultMapping();
        folder.useSqlite();
        makeWorkbook(folder / "products.xls", 3);
        ASSERT_EQ(
            run("truncate -s " + std::string(c.size) + " " + shellQuote((folder / c.file).string()))
                .exitCode,
            0);
        const CommandResult r = convert(folder);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(folder.count("spda"), 0);
    }
}
