// A password in the data-link file never shows: whatever fails, it is in no
// message, not on standard output or standard error, and in no file that the
// batch command writes.
#include <gtest/gtest.h>

#include "FaultFixture.h"

using namespace k2test;

namespace {

// The password k2pw logs in with in the cases that must get past the login; a wrong password is
// spelled out in its own case.
const char* kRight = "Secret-pw-42";

// One run of the batch command: the data-link string it gets, the password to look for afterwards,
// and the exit code and text that show the run ended where the case means it to.
struct SecretCase {
    const char* name;
    // The init string; ${PORT} and ${DB} are filled in.
    std::string init;
    // The bare password, without the quoting of the init string: Password="Wr0ng;pw'7" there is
    // Wr0ng;pw'7 here.
    std::string secret;
    // GOODBOOK stands for the workbook that converts without an error; other text reaches the
    // command unchanged.
    std::string args = "BOOK";  // BOOK is the workbook
    int exitCode = 1;
    // Without this check a run that stopped early for another reason would pass, as it has no
    // password to show.
    std::string expected;  // part of the output
};

// The search goes on behind the inserted value, so a value that contains the key is not filled
// again and the loop ends.
std::string fill(std::string s, const std::string& key, const std::string& value) {
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
        s.replace(at, key.size(), value);
    return s;
}

// Right for ASCII only, where each character is its byte and a zero: "pw" becomes 70 00 77 00.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

const std::string kPg = "Provider=PostgreSQL;Data Source=127.0.0.1:${PORT};Initial Catalog=${DB};";
// The quote after Extended Properties stays open here; each case adds UID and PWD and closes it.
const std::string kOdbc =
    "Provider=MSDASQL.1;Extended Properties=\"DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;"
    "PORT=${PORT};DATABASE=${DB};";

std::vector<SecretCase> cases() {
    return {
        {"WrongPasswordWithQuotesAndSemicolon", kPg + "User ID=k2pw;Password=\"Wr0ng;pw'7\"",
         "Wr0ng;pw'7", "BOOK", 1, "cannot be opened"},
        {"UserNameEqualToThePassword", kPg + "User ID=Secret-pw-42;Password=Secret-pw-42", kRight,
         "BOOK", 1, "cannot be opened"},
        {"UnreachableServer",
         "Provider=PostgreSQL;Data Source=127.0.0.1:1;Initial Catalog=${DB};User "
         "ID=k2pw;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "cannot be opened"},
        {"UnknownDatabase",
         "Provider=PostgreSQL;Data Source=127.0.0.1:${PORT};Initial Catalog=k2_no_such_db;User "
         "ID=k2pw;Password=" +
             std::string(kRight),
         kRight, "BOOK", 1, "k2_no_such_db"},
        {"StatementRejectedInTheMiddleOfARun", kPg + "User ID=k2pw;Password=" + kRight, kRight,
         "BOOK", 1, "numeric field overflow"},
        {"ClearingWithAWrongPassword", kPg + "User ID=k2pw;Password=Wr0ng-clear-9", "Wr0ng-clear-9",
         "--clear --yes", 1, "cannot be opened"},
        {"CompletedRunAndClearing", kPg + "User ID=k2pw;Password=" + kRight, kRight, "GOODBOOK", 0,
         "档案转换完毕！"},
        {"OdbcWrongPassword", kOdbc + "UID=k2pw;PWD=Wr0ng-odbc-7\"", "Wr0ng-odbc-7", "BOOK", 1,
         "cannot be opened"},
        {"OdbcStatementRejected", kOdbc + "UID=k2pw;PWD=" + kRight + "\"", kRight, "BOOK", 1,
         "overflow"},
    };
}

class Secrets : public ::testing::TestWithParam<SecretCase> {};

// GoogleTest wants unique names of letters and digits here, so a new case needs such a name.
std::string caseName(const ::testing::TestParamInfo<SecretCase>& info) {
    return info.param.name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Failures, Secrets, ::testing::ValuesIn(cases()), caseName);

TEST_P(Secrets, ThePasswordIsInNoMessageAndNoFileTheToolWrites) {
    const SecretCase& c = GetParam();
    const PgServer pg = sharedPgServer();
    if (!pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    ProgramFolder folder;
    folder.writeDefaultMapping();
    folder.usePostgres(pg, "", "k2pw");
    // A case may leave a placeholder out: UnreachableServer names port 1 itself, and fill then
    // changes nothing.
    folder.writeUdl(fill(fill(c.init, "${PORT}", pg.port), "${DB}", folder.database()));
    // The third row's price does not fit the target's NUMERIC(14,4).
    const std::string book = jsonWorkbook(folder / "products.xls", R"([
        ["商品条码","商品名称","类别编码","规格","单位","进价","售价"],
        ["6900000000001","绿茶","0101","500ml","瓶",2.5,3.5],
        ["6900000000002","红茶","0101","500ml","瓶",2.5,3.5],
        ["6900000000003","贵茶","0101","500ml","瓶",1e20,3.5]])");
    const std::string good = makeWorkbook(folder / "good.xls", 3);
    // GOODBOOK goes first because it contains BOOK; the other way round it would become GOOD
    // followed by the path of the wrong workbook.
    const std::string args =
        fill(fill(c.args, "GOODBOOK", shellQuote(good)), "BOOK", shellQuote(book));

    CommandResult r = folder.runBatch(args);
    // The output of the clearing is appended, so the search for the password below covers both
    // commands.
    if (c.exitCode == 0) {
        const CommandResult clear = folder.runBatch("--clear --yes");
        EXPECT_EQ(clear.exitCode, 0) << clear.output;
        r.output += clear.output;
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(c.secret), std::string::npos) << r.output;
    RecordProperty("message", r.output);

    // Nothing that the run left in its folder holds the password, in either encoding.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.dir())) {
        // The data-link file is left out because the test itself wrote the password there.
        if (!entry.is_regular_file() || entry.path().filename() == "目标数据库连接.udl") continue;
        const std::string bytes = readFile(entry.path());
        EXPECT_EQ(bytes.find(c.secret), std::string::npos) << entry.path();
        // The plain search misses UTF-16 text, which has a zero byte after each letter.
        EXPECT_EQ(bytes.find(utf16le(c.secret)), std::string::npos) << entry.path();
    }
}
