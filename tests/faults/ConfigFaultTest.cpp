// The batch command's files unreadable or garbage: format.mdb, the data-link
// file, the workbook and the SQLite target. Each run ends with exit status 1
// and one message that names the file, before anything is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "FaultFixture.h"

using namespace k2test;

namespace {

const char* kUdl = "目标数据库连接.udl";

// One way to spoil a ready program folder, and what the run must then say. A new row in cases() is
// enough to add a test, but its name matters too: the test looks for "Workbook" and "SqliteTarget"
// in it to choose its checks.
struct ConfigCase {
    const char* name;
    bool unreadable;  // chmod 000 and run as a user without rights
    // Called once the folder, its target and the workbook are in place, so it can change or remove
    // any of them.
    std::function<void(ProgramFolder&)> spoil;
    // Each part must occur somewhere in the output; their order is not checked.
    std::vector<std::string> expected;  // parts of the message
};

// Gives the same 8192 bytes on every call, so a failure can be repeated. The state wraps as
// unsigned arithmetic, and each byte is bits 16 to 23 of it: the first state is 3554416254,
// shifted right by 16 this is 54236, and its low byte is 220.
std::string randomBytes() {
    std::string s;
    unsigned x = 12345;
    for (int i = 0; i < 8192; ++i) {
        x = x * 1103515245 + 12345;
        s.push_back(static_cast<char>(x >> 16));
    }
    return s;
}

// Replaces the whole mode, so the owner loses access as well.
void chmod000(const std::filesystem::path& p) {
    std::filesystem::permissions(p, std::filesystem::perms::none);
}

// Root reads any file whatever its mode: such runs go as "nobody".
std::string asUnprivileged() {
    // An ordinary user is already stopped by the file mode and needs no prefix. The other result
    // ends in a blank, so a command can be appended to it directly.
    if (geteuid() != 0) return "";
    return "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
}

const std::vector<ConfigCase>& cases() {
    static const std::vector<ConfigCase> all = {
        {"FormatMdbWithoutReadPermission",
         true,
         [](ProgramFolder& f) { chmod000(f / "format.mdb"); },
         {"format.mdb", "Permission denied"}},
        {"DataLinkFileWithoutReadPermission",
         true,
         [](ProgramFolder& f) { chmod000(f / kUdl); },
         {kUdl, "cannot be read"}},
        {"WorkbookWithoutReadPermission",
         true,
         [](ProgramFolder& f) { chmod000(f / "products.xls"); },
         {"products.xls", "Permission denied"}},
        {"SqliteTargetWithoutReadPermission",
         true,
         [](ProgramFolder& f) { chmod000(f / "target.db"); },
         {"target.db", "cannot be opened"}},
        {"MissingFormatMdb",
         false,
         [](ProgramFolder& f) { std::filesystem::remove(f / "format.mdb"); },
         {"format.mdb", "does not exist", "spda"}},
        {"FormatMdbOfRandomBytes",
         false,
         [](ProgramFolder& f) { writeFile(f / "format.mdb", randomBytes()); },
         {"format.mdb", "is not an Access (Jet) database"}},
        {"FormatMdbOfText",
         false,
         [](ProgramFolder& f) { writeFile(f / "format.mdb", "fver,ftable,fid\nk2,spda,1\n"); },
         {"format.mdb"}},
        {"EmptyFormatMdb",
         false,
         [](ProgramFolder& f) { writeFile(f / "format.mdb", ""); },
         {"format.mdb"}},
        {"FormatMdbCutAfterItsFirstPage",
         false,
         [](ProgramFolder& f) {
             // Read whole before the write, because source and destination are the same path. A
             // file of 4096 bytes or fewer would come through uncut.
             const std::string mdb = readFile(f / "format.mdb");
             writeFile(f / "format.mdb", mdb.substr(0, 4096));
         },
         {"format.mdb"}},
        {"FormatMdbIsAFolder",
         false,
         [](ProgramFolder& f) {
             // The file has to go first: a directory cannot be created under a name that a regular
             // file holds.
             std::filesystem::remove(f / "format.mdb");
             std::filesystem::create_directory(f / "format.mdb");
         },
         {"format.mdb", "is a folder"}},
        {"DataLinkFileOfRandomBytes",
         false,
         [](ProgramFolder& f) { writeFile(f / kUdl, randomBytes()); },
         {kUdl}},
        {"EmptyDataLinkFile", false, [](ProgramFolder& f) { writeFile(f / kUdl, ""); }, {kUdl}},
        {"DataLinkFileIsAFolder",
         false,
         [](ProgramFolder& f) {
             std::filesystem::remove(f / kUdl);
             std::filesystem::create_directory(f / kUdl);
         },
         {kUdl}},
        {"MissingDataLinkFile",
         false,
         [](ProgramFolder& f) { std::filesystem::remove(f / kUdl); },
         {kUdl}},
        {"SqliteTargetOfRandomBytes",
         false,
         [](ProgramFolder& f) { writeFile(f / "target.db", randomBytes()); },
         {"target.db"}},
    };
    return all;
}

class ConfigFault : public ::testing::TestWithParam<ConfigCase> {};

// GoogleTest appends this to the test's name, so each case name must be unique and made of
// letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<ConfigCase>& info) {
    return info.param.name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Files, ConfigFault, ::testing::ValuesIn(cases()), caseName);

// The order counts: build a working folder, find out whether privileges can be dropped, spoil one
// file, run, then look at the target. Only the spoiled file should be able to make the run fail.
TEST_P(ConfigFault, EndsTheRunWithOneMessageNamingTheFileAndWritesNothing) {
    const ConfigCase& c = GetParam();
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.useSqlite();
    const std::string book = makeWorkbook(folder / "products.xls", 3);
    std::string prefix;
    if (c.unreadable) {
        prefix = asUnprivileged();
        if (!prefix.empty()) {
            // Tries the prefix on a command that does nothing, so that a system where setpriv is
            // missing or refused skips the case instead of failing it.
            const CommandResult probe = run(prefix + "true");
            if (probe.exitCode != 0) GTEST_SKIP() << "cannot drop privileges: " << probe.output;
        }
    }
    c.spoil(folder);
    // If the folder itself is closed to the other user, the run would fail for the wrong reason,
    // so the workbook serves as a sample. The workbook case is exempt, since there the failing
    // read is the fault under test.
    if (c.unreadable && run(prefix + "cat " + shellQuote(book) + " > /dev/null").exitCode != 0 &&
        std::string(c.name).find("Workbook") == std::string::npos) {
        GTEST_SKIP() << "the unprivileged user cannot read the folder's other files";
    }

    // The prefix stays unquoted because the shell must split it into words, while the paths are
    // quoted. With /dev/null as input, a prompt meets end of file and cannot hang the test.
    const CommandResult r =
        run(prefix + shellQuote(folder.batch()) + " " + shellQuote(book) + " < /dev/null");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    for (const auto& part : c.expected)
        EXPECT_NE(r.output.find(part), std::string::npos) << r.output;
    // In a build with sanitizers, a report could come with the expected exit status, so the output
    // is searched for one too.
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
    RecordProperty("message", r.output);

    // Undoes the chmod 000 of one case, so that the target can be opened again from here on. It
    // throws if the file is gone, so no case may delete target.db.
    std::filesystem::permissions(folder / "target.db", std::filesystem::perms(0644));
    // A target that was itself spoiled may no longer be a database that can be counted.
    if (std::string(c.name).find("SqliteTarget") == std::string::npos) {
        EXPECT_EQ(folder.count("spda"), 0);
        EXPECT_EQ(folder.count("spdw"), 0);
    }
}
