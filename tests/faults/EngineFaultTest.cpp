// Faults at the engine's level: the workbook changes after it was chosen, and
// a stored product number far longer than any real one.
#include <gtest/gtest.h>

#include <functional>

#include "FaultFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"
#include "data/AppPaths.h"
#include "data/DataError.h"

using namespace k2test;

namespace {

// A program folder with a SQLite target that the engine in this process uses.
class EngineFolder {
public:
    EngineFolder() {
        folder.writeDefaultMapping();
        folder.useSqlite();
        k2::setExecutableDirForTesting(folder.dir().string());
    }
    ~EngineFolder() { k2::setExecutableDirForTesting(""); }
    ProgramFolder folder;
};

std::vector<std::string> barcodes(int from, int to) {
    std::vector<std::string> out;
    char b[32];
    for (int i = from; i <= to; ++i) {
        std::snprintf(b, sizeof b, "69%011d", i);
        out.push_back(b);
    }
    return out;
}

struct ChangeCase {
    const char* name;
    // Changes the chosen workbook at `chosen`; `other` is another workbook.
    std::function<void(const std::filesystem::path& chosen, const std::filesystem::path& other)>
        change;
    bool readableAfter;  // choosing the file again reads the other workbook
};

const std::vector<ChangeCase>& changeCases() {
    namespace fs = std::filesystem;
    static const std::vector<ChangeCase> all = {
        {"Deleted", [](const fs::path& c, const fs::path&) { fs::remove(c); }, false},
        {"ReplacedByRenamingAnotherOverIt",
         [](const fs::path& c, const fs::path& o) { fs::rename(o, c); }, true},
        {"OverwrittenInPlaceWithAnother",
         [](const fs::path& c, const fs::path& o) { writeFile(c, readFile(o)); }, true},
        {"TruncatedToNothing", [](const fs::path& c, const fs::path&) { writeFile(c, ""); }, false},
        // Bytes that are no text: a text file would be a CSV of one worksheet.
        {"OverwrittenWithGarbage",
         [](const fs::path& c, const fs::path&) { writeFile(c, std::string(4096, '\x01')); },
         false},
    };
    return all;
}

class WorkbookChange : public ::testing::TestWithParam<ChangeCase> {};

std::string changeName(const ::testing::TestParamInfo<ChangeCase>& info) {
    return info.param.name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(AfterTheChoice, WorkbookChange, ::testing::ValuesIn(changeCases()),
                         changeName);

// The workbook is read whole when it is chosen: the run converts the rows that
// the choice counted, whatever happens to the file afterwards, and choosing
// the file again is what picks up a new one.
TEST_P(WorkbookChange, TheRunConvertsTheWorkbookAsChosenAndChoosingAgainReadsTheNewFile) {
    EngineFolder e;
    const auto chosen = e.folder / "products.xls";
    const auto other = e.folder / "other.xls";
    makeWorkbook(chosen, 5);
    jsonWorkbook(other, R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"],
                            ["6988888888881","替换","0101","1","个",1,2],
                            ["6988888888882","替换","0101","1","个",1,2]])");

    k2::DataComponents dc;
    QuietShell shell;
    EXPECT_EQ(k2::connectWorkbook(dc, shell, chosen.string()), 5);
    GetParam().change(chosen, other);

    EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
    EXPECT_EQ(e.folder.query("select sptm from spdw order by sptm"), barcodes(1, 5));
    EXPECT_EQ(shell.notices, std::vector<std::string>{"档案转换完毕！"});
    // A second run, still on the same choice, finds every row converted.
    EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
    EXPECT_EQ(shell.memo.size(), 5u);
    EXPECT_EQ(e.folder.count("spdw"), 5);

    if (GetParam().readableAfter) {
        EXPECT_EQ(k2::connectWorkbook(dc, shell, chosen.string()), 2);
        EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
        EXPECT_EQ(e.folder.count("spdw"), 7);
    } else {
        try {
            k2::connectWorkbook(dc, shell, chosen.string());
            ADD_FAILURE() << "choosing the changed file succeeded";
        } catch (const k2::DataError& error) {
            EXPECT_NE(std::string(error.what()).find(chosen.string()), std::string::npos)
                << error.what();
            RecordProperty("message", error.what());
        }
        EXPECT_EQ(e.folder.count("spdw"), 5);
    }
}

struct LongNumberCase {
    const char* name;
    char fill;           // the stored number: "01" and 99,998 of these
    std::string expect;  // the new number: its first bytes and its length
    size_t length;
};

class LongStoredNumber : public ::testing::TestWithParam<LongNumberCase> {};

INSTANTIATE_TEST_SUITE_P(Numbering, LongStoredNumber,
                         ::testing::Values(LongNumberCase{"AllNines", '9', "020000", 100000},
                                           LongNumberCase{"AllSmallZ", 'z', "02aaaa", 100000},
                                           LongNumberCase{"AllDigitsBelowNine", '5', "015555",
                                                          100000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LongStoredNumber, NumbersTheNextProductAfterAStoredNumberOf100000Characters) {
    EngineFolder e;
    const std::string stored = "01" + std::string(99998, GetParam().fill);
    e.folder.query("insert into spda (objid) values ('" + stored + "')");
    const auto book = e.folder / "one.xls";
    jsonWorkbook(book, R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"],
                           ["6900000000001","长编号","0101","1","个",1,2]])");

    k2::DataComponents dc;
    QuietShell shell;
    k2::connectWorkbook(dc, shell, book.string());
    EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
    const auto row = e.folder.query(
        "select substr(a.objid, 1, 6), length(a.objid), a.objid = w.objid, "
        "substr(a.objid, length(a.objid) - 1) from spda a join spdw w on w.objid = a.objid "
        "where w.sptm = '6900000000001'");
    const std::string last2 = GetParam().fill == '5' ? "56" : GetParam().expect.substr(4, 2);
    EXPECT_EQ(row, std::vector<std::string>{GetParam().expect + "|" +
                                            std::to_string(GetParam().length) + "|1|" + last2});
}
