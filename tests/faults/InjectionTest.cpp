// Worksheet text that looks like SQL reaches the target only as bound values:
// it is stored byte for byte, the tables survive it, and on PostgreSQL the
// server's statement log never shows it.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "FaultFixture.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"
#include "data/AppPaths.h"
#include "data/DataError.h"
#include "text/Gbk.h"

using namespace k2test;

namespace {

// Wide text columns, so that the target keeps every byte it is given.
const char* kSchema = R"(
CREATE TABLE spda (objid VARCHAR(20) NOT NULL PRIMARY KEY, txt TEXT);
CREATE TABLE spdw (objid VARCHAR(20) NOT NULL, sptm TEXT NOT NULL, txt TEXT);
CREATE TABLE xx (objid VARCHAR(20) NOT NULL PRIMARY KEY, fvalue VARCHAR(20));
INSERT INTO xx (objid, fvalue) VALUES ('01splbjc', '2');
)";

const char* kMapping =
    "k2,spda,1,编号,objid,,\n"
    "k2,spda,2,内容,txt,,\n"
    "k2,spdw,1,编号,objid,,\n"
    "k2,spdw,2,商品条码,sptm,,\n"
    "k2,spdw,3,内容,txt,,\n";

struct Payload {
    std::string name;
    std::string gbk;  // the text as the engine holds it
};

// All double-byte codes of one GBK lead byte that have a Unicode form (the
// others, user-defined areas and unassigned places, cannot be written into a
// workbook at all).
std::string gbkRow(unsigned lead, int* left) {
    std::string row;
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
        if (k2::text::utf8ToGbk(k2::text::gbkToUtf8(code)) == code)
            row += code;
        else
            ++*left;
    }
    return row;
}

// 32,767 characters, the most a cell holds: quotes, statement ends and
// comments between Chinese characters.
std::string longText() {
    const std::string unit = k2::text::utf8ToGbk("';--\"中文);");  // 9 characters
    std::string out;
    int chars = 0;
    for (size_t i = 0; chars < 32767; ++chars) {
        const unsigned char c = static_cast<unsigned char>(unit[i]);
        const size_t n = c >= 0x81 ? 2 : 1;
        out.append(unit, i, n);
        i = (i + n) % unit.size();
    }
    return out;
}

std::vector<Payload> payloads(int* unmapped) {
    std::vector<Payload> p = {
        {"quotes", "O'Brien's \"x\" `y`"},
        {"statement end", "'); DELETE FROM spda; --"},
        {"second statement", "x'; DROP TABLE spdw; SELECT '"},
        {"comments", "-- a /* b */ c # d"},
        {"semicolons", ";;;"},
        {"backslashes", "\\' \\\\ \\n E'\\x41'"},
        {"dollar quotes", "$$; DROP TABLE xx; $$ $q$'$q$"},
        {"parameter markers", ":objid :sptm ? $1 %s"},
        {"percent and braces", "%d {0} %% ${x}"},
        {"long text", longText()},
    };
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        char name[32];
        std::snprintf(name, sizeof name, "GBK row %02X", lead);
        p.push_back({name, gbkRow(lead, unmapped)});
    }
    return p;
}

// The barcode cell: distinct per row and a statement fragment that would
// match every stored row if it were ever pasted into the duplicate check.
std::string barcodeOf(size_t i) {
    return std::to_string(i) + "' OR ''='";
}

std::string workbookJson(const std::vector<Payload>& p) {
    std::string json = R"([["商品条码","编号","内容"])";
    for (size_t i = 0; i < p.size(); ++i) {
        json += ",[" + jsonString(barcodeOf(i)) + "," + jsonString("r" + std::to_string(100 + i)) +
                "," + jsonString(k2::text::gbkToUtf8(p[i].gbk)) + "]";
    }
    return json + "]";
}

// Reads a table back through Qt SQL: objid -> GBK bytes of the column.
std::map<std::string, std::string> readBack(QSqlDatabase& db, const std::string& sql) {
    std::map<std::string, std::string> out;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(QString::fromStdString(sql))) << q.lastError().text().toStdString();
    while (q.next())
        out[q.value(0).toString().toStdString()] =
            k2::text::utf8ToGbk(q.value(1).toString().toStdString());
    return out;
}

// Converts the payloads (and `extra`) and reads them back byte for byte.
void convertAndCompare(ProgramFolder& folder, QSqlDatabase& db, std::vector<Payload> extra = {}) {
    int unmapped = 0;
    auto p = payloads(&unmapped);
    p.insert(p.end(), extra.begin(), extra.end());
    ::testing::Test::RecordProperty("gbk_codes_without_unicode_form", unmapped);
    folder.writeMapping(kMapping);
    const auto book = jsonWorkbook(folder / "sql.xls", workbookJson(p));
    k2::setExecutableDirForTesting(folder.dir().string());
    k2::DataComponents dc;
    QuietShell shell;
    k2::connectWorkbook(dc, shell, book);
    EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
    EXPECT_TRUE(shell.memo.empty());

    const auto spda = readBack(db, "select objid, txt from spda");
    const auto spdw = readBack(db, "select objid, txt from spdw");
    const auto sptm = readBack(db, "select objid, sptm from spdw");
    ASSERT_EQ(spda.size(), p.size());
    ASSERT_EQ(spdw.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        const std::string objid = "r" + std::to_string(100 + i);
        EXPECT_EQ(spda.at(objid), p[i].gbk) << p[i].name;
        EXPECT_EQ(spdw.at(objid), p[i].gbk) << p[i].name;
        EXPECT_EQ(sptm.at(objid), barcodeOf(i)) << p[i].name;
    }
    EXPECT_EQ(readBack(db, "select objid, fvalue from xx").size(), 1u);

    // A second run finds every barcode, none more.
    EXPECT_EQ(k2::runConversion(dc, shell, "x"), k2::RunOutcome::Completed);
    EXPECT_EQ(shell.memo.size(), p.size());
    k2::setExecutableDirForTesting("");
}

// A Qt SQL connection of the test's own, removed at the end.
class TestConnection {
public:
    TestConnection(const char* driver, const char* name) : name_(name) {
        db = QSqlDatabase::addDatabase(driver, name);
    }
    ~TestConnection() {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase db;

private:
    QString name_;
};

}  // namespace

TEST(Injection, SqlFragmentsNulAndEveryGbkRowAreStoredByteForByteOnSqlite) {
    ProgramFolder folder;
    folder.setSchema(kSchema);
    folder.useSqlite();
    TestConnection c("QSQLITE", "injection-sqlite");
    c.db.setDatabaseName(QString::fromStdString(folder.database()));
    ASSERT_TRUE(c.db.open());
    convertAndCompare(folder, c.db, {{"NUL byte", std::string("a\0b'\0", 6)}});
}

TEST(Injection, SqlFragmentsAndEveryGbkRowAreStoredByteForByteOnPostgresAndNeverLogged) {
    PrivatePgServer pg;
    if (!pg.started())
        GTEST_SKIP() << "a private PostgreSQL server did not start: " << pg.failure();
    // The server logs every statement it is sent, without the values bound to it.
    pg.server().query("postgres", "ALTER SYSTEM SET log_statement = 'all'");
    pg.server().query("postgres", "ALTER SYSTEM SET log_parameter_max_length = 0");
    pg.server().query("postgres", "SELECT pg_reload_conf()");
    ProgramFolder folder;
    folder.setSchema(kSchema);
    folder.usePostgres(pg.server());
    TestConnection c("QPSQL", "injection-pg");
    c.db.setHostName(QString::fromStdString(pg.server().host));
    c.db.setPort(std::stoi(pg.server().port));
    c.db.setDatabaseName(QString::fromStdString(folder.database()));
    c.db.setUserName("postgres");
    ASSERT_TRUE(c.db.open()) << c.db.lastError().text().toStdString();
    convertAndCompare(folder, c.db);

    const std::string log = readFile(pg.logFile());
    ASSERT_NE(log.find("insert into spda"), std::string::npos) << "the server logged no statement";
    for (const char* fragment : {"Brien", "DROP TABLE", "DELETE FROM spda", "OR ''", "r100"})
        EXPECT_EQ(log.find(fragment), std::string::npos) << fragment << " is in a statement";
}

// PostgreSQL text cannot hold a NUL byte: the row is refused, never cut short.
TEST(Injection, ANulByteIsRefusedByPostgresWithItsRowAndColumnAndNothingIsCut) {
    const PgServer pg = sharedPgServer();
    if (!pg.available()) GTEST_SKIP() << "no PostgreSQL server (K2_PG_HOST unset)";
    ProgramFolder folder;
    folder.setSchema(kSchema);
    folder.usePostgres(pg);
    folder.writeMapping(kMapping);
    const auto book = jsonWorkbook(folder / "nul.xls", R"([["商品条码","编号","内容"],
        ["6900000000001","r1","before"],["6900000000002","r2","a\u0000b"],["6900000000003","r3","after"]])");
    const CommandResult r = folder.runBatch(shellQuote(book));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(placeOf(r.output, "Row"), "3") << r.output;
    EXPECT_NE(r.output.find("NUL"), std::string::npos) << r.output;
    EXPECT_EQ(folder.query("select objid, txt from spdw order by objid"),
              std::vector<std::string>{"r1|before"});
}
