// The Jet reader against what k2mapping writes, against mdbtools' own
// programs, and against files that are missing, foreign, truncated or garbled.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/DataError.h"
#include "data/Dataset.h"
#include "data/jet/MdbFile.h"
#include "text/Gbk.h"

using k2test::binDir;
using k2test::run;
using k2test::shellQuote;

namespace {

const char kHeader[] = "fver,ftable,fid,source,descend,ftype,fwidth\n";

// The CSV takes the database's name plus ".csv", so one directory can hold several pairs. The
// flags go into the command unquoted, so an empty string adds no argument at all.
std::filesystem::path writeMdb(const k2test::TempDir& dir, const std::string& csv,
                               const std::string& flags, const std::string& name) {
    const auto csvPath = dir / (name + ".csv");
    k2test::writeFile(csvPath, csv);
    const auto out = dir / name;
    const auto r = run(shellQuote((binDir() / "k2mapping").string()) + " write --force " + flags +
                       " " + shellQuote(csvPath.string()) + " " + shellQuote(out.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
}

// The rest is appended as it stands, so it must bring its own leading space, as in " tabledef".
std::string mdbtool(const std::string& command, const std::filesystem::path& file,
                    const std::string& rest = "") {
    const auto r = run(command + " " + shellQuote(file.string()) + rest);
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.output;
    return r.output;
}

// The reader's view of the whole tabledef, in the CSV form that mdb-export prints.
std::string readAsExport(const std::filesystem::path& file) {
    const k2::MdbRows t = k2::readMdbTable(file.string(), "tabledef");
    std::string out;
    for (size_t i = 0; i < t.columns.size(); ++i) out += (i ? "," : "") + t.columns[i];
    out += '\n';
    for (const auto& row : t.rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) out += ',';
            // Text is quoted, a number is bare and a null leaves nothing between its commas, so an
            // empty text and a null stay distinct. The reader gives GBK while mdb-export's output
            // is compared as UTF-8, hence the conversion.
            if (row[i].kind == k2::MdbValue::Kind::Text) {
                out += '"' + k2::text::gbkToUtf8(row[i].text) + '"';
            } else if (!row[i].isNull()) {
                out += std::to_string(row[i].integer);
            }
        }
        out += '\n';
    }
    return out;
}

class MdbFormats : public testing::TestWithParam<const char*> {};

// The export is first compared with fixed text and then with our reader's view; comparing the two
// readers alone would miss a mistake in the written file that both repeat.
TEST_P(MdbFormats, MdbtoolsAndOurReaderReadBackWhatWasWritten) {
    k2test::TempDir dir;
    const std::string csv = k2test::readFile(k2test::fixture("mdb/mapping.csv"));
    const auto file = writeMdb(dir, csv, GetParam(), "format.mdb");

    EXPECT_EQ(mdbtool("mdb-tables -1", file), "tabledef\n");
    const std::string schema = mdbtool("mdb-schema", file);
    for (const char* column :
         {"[fver]\t\t\tText (255)", "[ftable]\t\t\tText (255)", "[fid]\t\t\tLong Integer",
          "[source]\t\t\tText (255)", "[descend]\t\t\tText (255)", "[ftype]\t\t\tText (255)",
          "[fwidth]\t\t\tLong Integer"}) {
        EXPECT_NE(schema.find(column), std::string::npos) << column << "\n" << schema;
    }
    const std::string exported = mdbtool("mdb-export", file, " tabledef");
    // Rows are expected in stored order, not sorted by fid: spda comes as 1, 3, 2, 10, 4.
    EXPECT_EQ(exported,
              "fver,ftable,fid,source,descend,ftype,fwidth\n"
              "\"k2\",\"spda\",1,\"=ProductNo\",\"objid\",,\n"
              "\"k2\",\"spda\",3,\"商品名称\",\"spmc\",,40\n"
              "\"k2\",\"spda\",2,\"=PinyinCode(商品名称)\",\"zjm\",,10\n"
              "\"k2\",\"spda\",10,\"零售价\",\"lsj\",\"float\",\n"
              "\"k2\",\"spda\",4,\"规格\",\"gg\",,20\n"
              "\"k2\",\"spdw\",2,\"商品条码\",\"sptm\",,20\n"
              "\"k2\",\"spdw\",1,\"=ProductNo\",\"objid\",,\n"
              "\"k1\",\"spdw\",3,\"旧条码\",\"oldtm\",,\n"
              "\"k2\",\"xx\",1,\"x\",\"notused\",\"int\",\n");
    EXPECT_EQ(readAsExport(file), exported);
}

TEST_P(MdbFormats, HundredsOfRowsSpanSeveralDataPages) {
    k2test::TempDir dir;
    std::string csv = kHeader;
    const int rows = 600;
    // The rows are written from 600 down to 1, so a query that ignored its "order by fid" would
    // begin with d600 and fail below.
    for (int i = rows; i >= 1; --i) {
        csv += "k2,spda," + std::to_string(i) + ",source" + std::to_string(i) + ",d" +
               std::to_string(i) + ",,\n";
    }
    const auto file = writeMdb(dir, csv, GetParam(), "many.mdb");
    EXPECT_GE(std::filesystem::file_size(file), 8u * 2048) << "the rows need several pages";

    const std::string exported = mdbtool("mdb-export", file, " tabledef");
    EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), rows + 1);
    EXPECT_EQ(readAsExport(file), exported);

    k2::Connection c;
    c.setConnectionString(k2::mappingStoreConnectionString(file.string()));
    k2::Query q(&c);
    q.addSql("select descend from tabledef where fver='k2' and ftable='spda' order by fid ");
    q.open();
    ASSERT_EQ(q.recordCount(), rows);
    int expected = 1;
    for (q.first(); !q.eof(); q.next(), ++expected) {
        // A numeric sort puts d2 after d1; sorting fid as text would put d10 there. The assertion
        // stops at the first wrong row instead of reporting hundreds.
        ASSERT_EQ(q.fieldAsText("descend"), "d" + std::to_string(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MdbFormats, testing::Values("", "--uncompressed", "--jet3"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest takes just letters, digits and underscores in a
                             // parameter's name and wants each name to be unique, so the flags are
                             // mapped to words. The copy into a string makes the comparisons below
                             // go by content, not by pointer.
                             const std::string p = info.param;
                             return p.empty()       ? std::string("Jet4")
                                    : p == "--jet3" ? std::string("Jet3")
                                                    : std::string("Jet4Plain");
                         });

// Opening a connection on the file: the message it fails with, or "" when it opens.
std::string openFailure(const std::filesystem::path& file) {
    // Goes through connection, query and rows, since damage may show at any of these steps. Just a
    // DataError is turned into a message; another exception leaves the function and fails the
    // test.
    k2::Connection c;
    c.setConnectionString(k2::mappingStoreConnectionString(file.string()));
    try {
        c.open();
        k2::Query q(&c);
        q.addSql("select * from tabledef order by fid");
        q.open();
        for (q.first(); !q.eof(); q.next()) q.fieldAsText("descend");
    } catch (const k2::DataError& e) {
        return e.what();
    }
    return "";
}

TEST(MdbFile, ForeignOrMissingFilesGiveAMessageThatNamesThem) {
    k2test::TempDir dir;
    const auto good = writeMdb(dir, std::string(kHeader) + "k2,spda,1,a,b,,\n", "", "good.mdb");
    std::string later = k2test::readFile(good);
    later[0x14] = 0x03;  // the version byte of a later Access format
    std::string text(8192, 'x');
    // short.mdb is the first page alone, with the version byte set back from 3 to 1, so the
    // version is accepted and the absent pages are what the reader has to notice.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"empty.mdb", "", "not an Access (Jet) database"},
        {"text.mdb", text, "not an Access (Jet) database"},
        {"later.mdb", later, "later format"},
        {"short.mdb", later.substr(0, 4096).replace(0x14, 1, 1, '\x01'), "damaged or truncated"},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        k2test::writeFile(path, c.bytes);
        const std::string m = openFailure(path);
        EXPECT_NE(m.find(c.says), std::string::npos) << c.name << ": " << m;
        EXPECT_NE(m.find(path.string()), std::string::npos) << c.name << ": " << m;
    }
    EXPECT_NE(openFailure(dir / "absent.mdb").find("does not exist"), std::string::npos);
    std::filesystem::create_directory(dir / "folder.mdb");
    EXPECT_NE(openFailure(dir / "folder.mdb").find("not a file"), std::string::npos);
}

// Low byte first: 34 12 reads as 0x1234. The casts are needed because char may be signed, and a
// byte such as 0xC9 would then spread ones over the upper bits.
std::uint32_t get16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
// Stores the low 16 bits of v, low byte first; higher bits are dropped, so v must stay below
// 65536.
void put16(std::string& b, size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// k2mapping puts tabledef's definition on page 4 and its rows from page 5 on.
constexpr size_t kJet4Page = 4096;
constexpr size_t kTableDef = 4 * kJet4Page;
constexpr size_t kFirstRows = 5 * kJet4Page;

TEST(MdbFile, RowsWrittenBeforeColumnsWereAddedReadTheNewColumnsAsNull) {
    k2test::TempDir dir;
    const auto file = writeMdb(dir, std::string(kHeader) + "k2,spda,1,a,objid,,\n", "", "f.mdb");
    std::string b = k2test::readFile(file);
    // Add two Long Integer columns, numbers 7 and 8, to the definition, as
    // Access does when a column is added: the stored rows stay as they are.
    const size_t entries = kTableDef + 63, oldCount = get16(b, kTableDef + 45);
    size_t namesEnd = entries + oldCount * 25;
    // A name is a two-byte length followed by that many bytes; stepping over all of them finds
    // where the new names go.
    for (size_t i = 0; i < oldCount; ++i) namesEnd += 2 + get16(b, namesEnd);
    std::string names;
    for (const char* n : {"added7", "added8"}) {
        // The length counts bytes, not letters: the six letters of "added7" give 12.
        names += std::string{static_cast<char>(std::strlen(n) * 2), 0};
        for (const char* c = n; *c; ++c) names += std::string{*c, 0};
    }
    std::string columns;
    for (unsigned num : {7u, 8u}) {
        std::string e(25, '\0');
        e[0] = 0x04;
        put16(e, 5, num);
        put16(e, 9, num);
        e[15] = 0x03;
        // The table already has two Long Integers of 4 bytes each, fid and fwidth, so the new
        // columns get offsets 8 and 12.
        put16(e, 21, 8 + (num - 7) * 4);
        put16(e, 23, 4);
        columns += e;
    }
    std::string def = b.substr(kTableDef, namesEnd - kTableDef);
    // The names go in first because they lie behind the column entries; inserting the entries
    // first would shift the place that namesEnd marks.
    def.insert(namesEnd - kTableDef, names);
    def.insert(entries + oldCount * 25 - kTableDef, columns);
    put16(def, 41, oldCount + 2);
    put16(def, 45, oldCount + 2);
    // Overwrites instead of inserting: the 78 added bytes (two entries of 25, two names of 14)
    // replace what followed the old names, so the file keeps its length and the rows still begin
    // on page 5.
    b.replace(kTableDef, def.size(), def);
    k2test::writeFile(file, b);

    k2::Connection c;
    c.setConnectionString(k2::mappingStoreConnectionString(file.string()));
    k2::Query q(&c);
    q.addSql("select * from tabledef");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldAsText("descend"), "objid");
    // A column that the stored row lacks is null, which the query gives as empty text and as zero.
    EXPECT_EQ(q.fieldAsText("added8"), "");
    EXPECT_EQ(q.fieldAsInteger("added7"), 0);
}

TEST(MdbFile, EveryTruncatedCopyIsRefused) {
    k2test::TempDir dir;
    std::string csv = kHeader;
    for (int i = 0; i < 200; ++i) csv += "k2,spda," + std::to_string(i) + ",some source,d,,\n";
    const auto good = writeMdb(dir, csv, "", "good.mdb");
    const std::string bytes = k2test::readFile(good);
    // Without this check, a file that never opens would pass the loop below.
    ASSERT_EQ(openFailure(good), "");
    const auto cut = dir / "cut.mdb";
    // Steps of 1024 bytes cut inside pages as well as at their ends. The loop starts with an empty
    // file and stops before the full size, which would open.
    for (size_t size = 0; size < bytes.size(); size += 1024) {
        k2test::writeFile(cut, bytes.substr(0, size));
        EXPECT_NE(openFailure(cut), "") << "a copy cut to " << size << " bytes was read";
    }
}

// Garbled copies: each either reads or gives a DataError. The sanitizers of
// the test build catch a read out of bounds; a loop would never return.
void garble(const std::filesystem::path& good, const k2test::TempDir& dir) {
    const std::string bytes = k2test::readFile(good);
    const auto bad = dir / "bad.mdb";
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    size_t refused = 0, tried = 0;
    // Every byte that holds something, and the headers of all pages, set to
    // values typical of damage: all bits, none, and a random one.
    const size_t pageSize = bytes[0x14] == 0 ? 2048 : 4096;
    for (size_t at = 0; at < bytes.size(); ++at) {
        // A zero byte is tried just within the first 64 bytes of a page; skipping the others keeps
        // the number of copies down.
        if (bytes[at] == 0 && at % pageSize >= 64) continue;
        const unsigned char values[] = {0xFF, 0x00, static_cast<unsigned char>(random())};
        for (unsigned char v : values) {
            if (static_cast<unsigned char>(bytes[at]) == v) continue;
            // Starts from the good bytes again, so a copy differs from them in one byte alone.
            std::string copy = bytes;
            copy[at] = static_cast<char>(v);
            k2test::writeFile(bad, copy);
            ++tried;
            if (!openFailure(bad).empty()) ++refused;
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(tried, refused) << "garbage in text or unused bytes still reads";
}

TEST(MdbFile, GarbledJet4CopiesGiveAMessageOrARead) {
    k2test::TempDir dir;
    // The rows hold Chinese text, nulls, an fwidth and an ftype, so the damage can strike text and
    // numbers alike.
    garble(writeMdb(dir, std::string(kHeader) + "k2,spda,1,商品名称,spmc,,40\nk2,spdw,2,b,,int,\n",
                    "", "good.mdb"),
           dir);
}

TEST(MdbFile, GarbledJet3CopiesGiveAMessageOrARead) {
    k2test::TempDir dir;
    // With this flag garble() finds a version byte of 0 and counts in pages of 2048 bytes, so the
    // page headers it tries lie twice as close.
    garble(writeMdb(dir, std::string(kHeader) + "k2,spda,1,商品名称,spmc,,40\nk2,spdw,2,b,,int,\n",
                    "--jet3", "good.mdb"),
           dir);
}

}  // namespace
