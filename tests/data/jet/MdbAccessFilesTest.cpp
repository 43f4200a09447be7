// The Jet reader on files that Access wrote (tests/fixtures/mdb/access, see
// its README for source and licence), and on k2mapping's files edited the
// way Access edits them: rows that moved when they grew, and so on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "data/DataError.h"
#include "data/jet/MdbFile.h"
#include "text/Gbk.h"

using k2test::run;
using k2test::shellQuote;

namespace {

std::string access(const std::string& name) {
    return k2test::fixture("mdb/access/" + name).string();
}

// A table as text: one line per row, fields joined by "|", null as "-".
std::string rowsOf(const k2::MdbRows& t) {
    std::string out;
    for (const auto& row : t.rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += '|';
            out += row[i].isNull() ? std::string("-")
                                   : k2::text::gbkToUtf8(k2::mdbValueAsText(row[i]));
        }
        out += '\n';
    }
    return out;
}

std::string readOrMessage(const std::string& path, const std::string& table) {
    try {
        return rowsOf(k2::readMdbTable(path, table));
    } catch (const k2::DataError& e) {
        return std::string("refused: ") + e.what();
    }
}

TEST(AccessFiles, RowsThatAccessMovedReadInTheirPlace) {
    // Access 2000: rows 3 and 5 of Table1 grew and moved to other pages.
    const std::string rows = readOrMessage(access("overflowTestV2000.mdb"), "Table1");
    EXPECT_EQ(rows,
              "row1col1|-|-|-|-|-|-|-|-\n"
              "row2col1|row2col3|-|-|-|-|-|-|-\n"
              "-|row3col3|-|-|-|-|-|row3col9|-\n"
              "row4col1|row4col2|-|-|-|-|-|-|-\n"
              "-|row5col2|-|-|-|-|-|-|-\n"
              "-|row6col2|row6col3|-|-|-|-|-|-\n"
              "row7col1|-|-|-|-|row7col7|-|-|-\n");
}

TEST(AccessFiles, ACatalogRowThatAccessMovedDoesNotRefuseTheFile) {
    // Access 97: the catalog row of a query moved to another page.
    for (const char* table : {"Table1", "Table2", "Table3"}) {
        const auto path = access("queryTestV1997.mdb");
        EXPECT_NO_THROW(k2::checkMdbFile(path));
        try {
            const k2::MdbRows t = k2::readMdbTable(path, table);
            EXPECT_EQ(t.columns, (std::vector<std::string>{"col1", "col2", "col3"})) << table;
        } catch (const k2::DataError& e) {
            ADD_FAILURE() << table << ": " << e.what();
        }
    }
}

TEST(AccessFiles, AFixedLengthTextColumnReads) {
    // Access 2000: c_flag_ of users is a Text column of fixed length 1.
    const auto path = access("fixedTextTestV2000.mdb");
    try {
        const k2::MdbRows t = k2::readMdbTable(path, "users");
        const int flag = t.columnIndex("c_flag_");
        ASSERT_GE(flag, 0);
        ASSERT_EQ(t.rows.size(), 2u);
        for (const auto& row : t.rows) EXPECT_EQ(k2::mdbValueAsText(row[flag]), "N");
        EXPECT_EQ(k2::mdbValueAsText(t.rows[1][t.columnIndex("c_user_name")]), "Admin User");
    } catch (const k2::DataError& e) {
        ADD_FAILURE() << e.what();
    }
}

std::uint32_t get16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
void put16(std::string& b, size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// A data page of a k2mapping file, edited as Access edits it.
struct Page {
    std::string& b;
    size_t page;
    size_t size;

    size_t base() const { return page * size; }
    size_t rowCountAt() const { return base() + (size == 4096 ? 12 : 8); }
    size_t entry(unsigned row) const { return rowCountAt() + 2 + 2 * row; }
    unsigned rows() const { return get16(b, rowCountAt()); }
    size_t start(unsigned row) const { return get16(b, entry(row)) & 0x1FFF; }
    size_t end(unsigned row) const { return row == 0 ? size : start(row - 1); }
    void flag(unsigned row, std::uint32_t flags) { put16(b, entry(row), start(row) | flags); }
};

// Moves row "row" of page "from" the way Access does when a row grows: its
// data goes, flagged 0x8000, after the last row of page "to", and a 4-byte
// pointer flagged 0x4000 takes its place.
void moveRow(std::string& b, size_t pageSize, size_t from, unsigned row, size_t to) {
    Page src{b, from, pageSize}, dst{b, to, pageSize};
    const std::string data = b.substr(src.base() + src.start(row), src.end(row) - src.start(row));
    const unsigned n = dst.rows();
    const size_t at = dst.end(n) - data.size();
    ASSERT_GT(at, dst.entry(n + 1) - dst.base()) << "no room on page " << to;
    b.replace(dst.base() + at, data.size(), data);
    put16(b, dst.entry(n), static_cast<std::uint32_t>(at | 0x8000));
    put16(b, dst.rowCountAt(), n + 1);
    put16(b, dst.base() + 2,
          get16(b, dst.base() + 2) - static_cast<std::uint32_t>(data.size()) - 2);
    const size_t ptr = src.base() + src.start(row);
    b[ptr] = static_cast<char>(n);
    b[ptr + 1] = static_cast<char>(to & 0xFF);
    b[ptr + 2] = static_cast<char>((to >> 8) & 0xFF);
    b[ptr + 3] = static_cast<char>((to >> 16) & 0xFF);
    src.flag(row, 0x4000);
}

struct Written {
    std::filesystem::path file;
    std::string bytes;
    size_t pageSize;
};

Written writeMapping(const k2test::TempDir& dir, const std::string& rows, bool jet3) {
    k2test::writeFile(dir / "in.csv", "fver,ftable,fid,source,descend,ftype,fwidth\n" + rows);
    Written w{dir / "f.mdb", {}, jet3 ? 2048u : 4096u};
    const auto r = run(shellQuote((k2test::binDir() / "k2mapping").string()) + " write --force " +
                       (jet3 ? "--jet3 " : "") + shellQuote((dir / "in.csv").string()) + " " +
                       shellQuote(w.file.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    w.bytes = k2test::readFile(w.file);
    return w;
}

std::string manyRows() {
    std::string csv;
    for (int i = 1; i <= 300; ++i) {
        csv += "k2,spda," + std::to_string(i) + ",source " + std::to_string(i) + ",d,,\n";
    }
    return csv;
}

// k2mapping puts the catalog's rows on page 3 and tabledef's from page 5 on.
constexpr size_t kCatalogRows = 3;
constexpr size_t kFirstRows = 5;

// Turns tabledef's column "source" of a Jet 4 file written with
// --uncompressed into a Memo column, as Access does when its type is
// changed, and stores "text" (UTF-16LE) in the first row's value, whose
// written text must be "MEMO!!", on long-value pages appended to the file.
void storeMemo(std::string& b, const std::u16string& text, size_t claimedExtra = 0) {
    constexpr size_t kPage = 4096;
    const size_t source = 4 * kPage + 63 + 3 * 25;  // the column entry of "source"
    ASSERT_EQ(b[source], 0x0A);
    b[source] = 0x0C;
    put16(b, source + 23, 0);
    const std::string marker("M\0E\0M\0O\0!\0!\0", 12);
    const size_t at = b.find(marker, 5 * kPage);
    ASSERT_NE(at, std::string::npos);
    std::string data;
    for (char16_t c : text)
        data += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const auto firstPage = static_cast<std::uint32_t>(b.size() / kPage);
    std::string header(12, '\0');
    const size_t claimed = data.size() + claimedExtra;
    put16(header, 0, claimed & 0xFFFF);
    put16(header, 2, static_cast<std::uint32_t>(claimed >> 16));
    put16(header, 4, firstPage << 8);
    put16(header, 6, firstPage >> 8);
    b.replace(at, 12, header);
    const size_t chunk = 4000;
    for (size_t off = 0; off < data.size(); off += chunk) {
        const std::string part = data.substr(off, chunk);
        const bool last = off + chunk >= data.size();
        const auto next =
            last ? 0u : (firstPage + 1 + static_cast<std::uint32_t>(off / chunk)) << 8;
        std::string page(kPage, '\0');
        page[0] = page[1] = 0x01;
        page.replace(4, 4, "LVAL");
        put16(page, 12, 1);
        const size_t start = kPage - 4 - part.size();
        put16(page, 14, static_cast<std::uint32_t>(start));
        put16(page, start, next & 0xFFFF);
        put16(page, start + 2, next >> 16);
        page.replace(start + 4, part.size(), part);
        b += page;
    }
}

// A Jet 4 tabledef of one row whose "source" is written as "MEMO!!".
std::filesystem::path writeMemoMapping(const k2test::TempDir& dir) {
    k2test::writeFile(dir / "in.csv",
                      "fver,ftable,fid,source,descend,ftype,fwidth\nk2,spda,1,MEMO!!,spmc,,\n");
    const auto file = dir / "f.mdb";
    EXPECT_EQ(run(shellQuote((k2test::binDir() / "k2mapping").string()) + " write --uncompressed " +
                  shellQuote((dir / "in.csv").string()) + " " + shellQuote(file.string()))
                  .exitCode,
              0);
    return file;
}

TEST(MemoValues, AMemoLongerThan16383BytesReadsWhole) {
    k2test::TempDir dir;
    const auto file = writeMemoMapping(dir);
    std::string b = k2test::readFile(file);
    std::u16string memo;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        memo += u"\u5546\u54C1" + std::u16string(1, static_cast<char16_t>('a' + i % 26)) + u"|";
        expected += "商品" + std::string(1, static_cast<char>('a' + i % 26)) + "|";
    }
    storeMemo(b, memo);
    k2test::writeFile(file, b);
    try {
        const k2::MdbRows t = k2::readMdbTable(file.string(), "tabledef");
        ASSERT_EQ(t.rows.size(), 1u);
        const std::string got = k2::text::gbkToUtf8(t.rows[0][t.columnIndex("source")].text);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the memo was cut or changed";
        EXPECT_EQ(k2::mdbValueAsText(t.rows[0][t.columnIndex("descend")]), "spmc");
    } catch (const k2::DataError& e) {
        ADD_FAILURE() << e.what();
    }
}

// The header's code page lies in its RC4-masked part; the mask is the same
// in every file, so a new value is the old one's bytes XOR old XOR new.
void setCodePage(std::string& b, std::uint32_t from, std::uint32_t to) {
    b[0x3C] = static_cast<char>(b[0x3C] ^ (from & 0xFF) ^ (to & 0xFF));
    b[0x3D] = static_cast<char>(b[0x3D] ^ (from >> 8) ^ (to >> 8));
}

// The user's MDBICONV and MDB_JET3_CHARSET are neither followed nor changed:
// reading a file sets no variable of the environment, which other threads
// read at the same time.
TEST(MappingText, IsDecodedByTheFileAloneAndTheEnvironmentIsLeftAsItWas) {
    ASSERT_EQ(setenv("MDB_JET3_CHARSET", "CP1252", 1), 0);
    ASSERT_EQ(setenv("MDBICONV", "ISO-8859-1", 1), 0);
    // k2mapping writes GBK text and names code page 936; "商" is C9 CC,
    // which code page 1251 reads as "ЙМ". Jet 4 text is UTF-16.
    const struct {
        bool jet3;
        std::uint32_t codePage;
        const char* reads;
    } cases[] = {{true, 936, "商品"}, {true, 0, "商品"}, {true, 1251, "ЙМЖ·"}, {false, 0, "商品"}};
    for (const auto& c : cases) {
        k2test::TempDir dir;
        Written w = writeMapping(dir, "k2,spda,1,商品,spmc,,\n", c.jet3);
        if (c.jet3) setCodePage(w.bytes, 936, c.codePage);
        k2test::writeFile(w.file, w.bytes);
        EXPECT_EQ(readOrMessage(w.file.string(), "tabledef"),
                  std::string("k2|spda|1|") + c.reads + "|spmc|-|-\n")
            << (c.jet3 ? "Jet 3, code page " : "Jet 4") << c.codePage;
        EXPECT_STREQ(std::getenv("MDB_JET3_CHARSET"), "CP1252");
        EXPECT_STREQ(std::getenv("MDBICONV"), "ISO-8859-1");
    }
    unsetenv("MDB_JET3_CHARSET");
    unsetenv("MDBICONV");
}

TEST(Jet3Text, ACodePageThatNoConverterKnowsIsRefusedWithAMessage) {
    k2test::TempDir dir;
    Written w = writeMapping(dir, "k2,spda,1,a,b,,\n", true);
    setCodePage(w.bytes, 936, 54321);
    k2test::writeFile(w.file, w.bytes);
    const std::string m = readOrMessage(w.file.string(), "tabledef");
    EXPECT_NE(m.find("code page 54321"), std::string::npos) << m;
    EXPECT_NE(m.find(w.file.string()), std::string::npos) << m;
}

TEST(MemoValues, AMemoWhosePagesHoldLessThanItClaimsIsRefusedNotCut) {
    k2test::TempDir dir;
    const auto file = writeMemoMapping(dir);
    std::string b = k2test::readFile(file);
    storeMemo(b, std::u16string(20000, u'x'), 100);
    k2test::writeFile(file, b);
    const std::string m = readOrMessage(file.string(), "tabledef");
    EXPECT_NE(m.find("cut short: it should hold 40100 bytes, but only 40000"), std::string::npos)
        << m;
    EXPECT_NE(m.find("page 5, row 0"), std::string::npos) << m;
}

class MovedRows : public testing::TestWithParam<bool> {};

TEST_P(MovedRows, ATabledefRowThatMovedReadsInItsPlace) {
    k2test::TempDir dir;
    Written w = writeMapping(dir, manyRows(), GetParam());
    const std::string before = rowsOf(k2::readMdbTable(w.file.string(), "tabledef"));
    const size_t lastPage = w.bytes.size() / w.pageSize - 1;
    ASSERT_GT(lastPage, kFirstRows) << "the rows need several pages";
    moveRow(w.bytes, w.pageSize, kFirstRows, 3, lastPage);
    k2test::writeFile(w.file, w.bytes);
    EXPECT_EQ(readOrMessage(w.file.string(), "tabledef"), before);
}

TEST_P(MovedRows, ACatalogRowThatMovedStillNamesItsTable) {
    k2test::TempDir dir;
    Written w = writeMapping(dir, "k2,spda,1,a,objid,,\nk2,spdw,2,b,sptm,,\n", GetParam());
    const std::string before = rowsOf(k2::readMdbTable(w.file.string(), "tabledef"));
    Page catalog{w.bytes, kCatalogRows, w.pageSize};
    moveRow(w.bytes, w.pageSize, kCatalogRows, catalog.rows() - 1, kCatalogRows);
    k2test::writeFile(w.file, w.bytes);
    EXPECT_EQ(readOrMessage(w.file.string(), "tabledef"), before);
}

TEST_P(MovedRows, AMovedRowWhosePointerWasDeletedStaysDeleted) {
    k2test::TempDir dir;
    Written w = writeMapping(dir, manyRows(), GetParam());
    const size_t lastPage = w.bytes.size() / w.pageSize - 1;
    moveRow(w.bytes, w.pageSize, kFirstRows, 3, lastPage);
    Page(w.bytes, kFirstRows, w.pageSize).flag(3, 0xC000);  // Access deletes the pointer row
    k2test::writeFile(w.file, w.bytes);

    const k2::MdbRows t = k2::readMdbTable(w.file.string(), "tabledef");
    EXPECT_EQ(t.rows.size(), 299u);
    EXPECT_EQ(rowsOf(t).find("source 4|"), std::string::npos) << "the deleted row came back";
    // libmdb alone shows it.
    const auto exported = run("mdb-export " + shellQuote(w.file.string()) + " tabledef").output;
    EXPECT_NE(exported.find("\"source 4\""), std::string::npos) << exported;
}

TEST_P(MovedRows, APointerToNoMovedRowIsCalledDamaged) {
    k2test::TempDir dir;
    Written w = writeMapping(dir, manyRows(), GetParam());
    const size_t lastPage = w.bytes.size() / w.pageSize - 1;
    moveRow(w.bytes, w.pageSize, kFirstRows, 3, lastPage);
    Page last{w.bytes, lastPage, w.pageSize};
    last.flag(last.rows() - 1, 0xC000);  // the data deleted, the pointer left
    k2test::writeFile(w.file, w.bytes);
    const std::string m = readOrMessage(w.file.string(), "tabledef");
    EXPECT_NE(m.find("damaged"), std::string::npos) << m;
    EXPECT_NE(m.find("page " + std::to_string(kFirstRows) + ", row 3"), std::string::npos) << m;
}

INSTANTIATE_TEST_SUITE_P(Formats, MovedRows, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Jet3" : "Jet4");
                         });

}  // namespace
