// k2mapping's files as Access lays them out, compared field by field with
// files that Access wrote (tests/fixtures/mdb/access), and read back by a
// reader built apart from libmdb: mdb-reader (tests/tools/mdb-reader,
// installed by scripts/install-deps.sh).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "data/DataError.h"
#include "data/jet/MdbFile.h"
#include "text/Gbk.h"

using k2test::run;
using k2test::shellQuote;

namespace {

// Each byte goes through unsigned char first, as a plain char from 80h up may be negative and its
// sign bits would fill the result. Bytes 34 12 give 0x1234. The index is not checked, so the
// caller has to keep at + 1 inside the string.
std::uint32_t le16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
// The low half comes first: bytes 01 00 00 0F give 0x0001 and 0x0F00, together 0x0F000001.
std::uint32_t le32(const std::string& b, size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// The fields of one table definition that every Access file agrees on.
struct TableDefinition {
    // Counted here from the start of the page: with a length of 500, the marker is read at 498 and
    // 499.
    std::uint32_t length = 0;      // of the definition, which ends the list of long-value maps
    std::uint32_t endMarker = 0;   // the two bytes before that end
    std::uint32_t freeSpace = 0;   // Jet 4
    std::uint32_t magic = 0;       // Jet 4
    std::uint32_t autoNumber = 0;  // Jet 4: the step of numbering
    std::uint32_t namesEnd = 0;    // where the column names end
    struct Column {
        std::uint32_t magic = 0;  // Jet 4
        std::uint32_t one = 0;    // Jet 3
        std::uint32_t sortOrder = 0;
        std::uint32_t codePage = 0;  // Jet 3
        int type = 0;
    };
    std::vector<Column> columns;
};

// Walks one definition in the order it lies on the page: fixed fields, index entries, column
// entries, column names. Only this one page is cut out, so the definition must fit in it; one that
// went on in another page would send the offsets past the end of t. Fields marked for one format
// stay 0 in the other.
TableDefinition readDefinition(const std::string& b, std::uint32_t page) {
    // The byte at 0x14 of the file's first page tells the formats apart, 0 being Jet 3. Page size
    // and all the offsets below hang on it.
    const bool jet4 = b[0x14] != 0;
    const size_t size = jet4 ? 4096 : 2048;
    const std::string t = b.substr(page * size, size);
    TableDefinition d;
    d.length = le32(t, 8);
    d.endMarker = le16(t, d.length - 2);
    if (jet4) {
        d.freeSpace = le16(t, 2);
        d.magic = le32(t, 12);
        d.autoNumber = static_cast<unsigned char>(t[24]);
    }
    const std::uint32_t numCols = le16(t, jet4 ? 45 : 25);
    // The column entries start behind the fixed part and the index entries, whose count is stored
    // at 51 or 31. Two index entries in a Jet 4 file put the first column at 63 + 2 * 12 = 87.
    size_t pos = (jet4 ? 63 : 43) + le32(t, jet4 ? 51 : 31) * (jet4 ? 12 : 8);
    for (std::uint32_t i = 0; i < numCols; ++i, pos += jet4 ? 25 : 18) {
        TableDefinition::Column c;
        c.type = static_cast<unsigned char>(t[pos]);
        if (jet4) {
            c.magic = le32(t, pos + 1);
            c.sortOrder = le16(t, pos + 11);
        } else {
            c.one = le16(t, pos + 7);
            c.sortOrder = le16(t, pos + 9);
            c.codePage = le16(t, pos + 11);
        }
        d.columns.push_back(c);
    }
    // After the loop above, pos stands behind the last column entry, where the names begin. Each
    // name has its length in bytes before it, two bytes in Jet 4 and one in Jet 3. "Id" moves pos
    // by 2 + 4 in Jet 4, where a character takes two bytes, and by 1 + 2 in Jet 3.
    for (std::uint32_t i = 0; i < numCols; ++i) {
        pos += jet4 ? 2 + le16(t, pos) : 1 + static_cast<unsigned char>(t[pos]);
    }
    d.namesEnd = static_cast<std::uint32_t>(pos);
    return d;
}

struct CatalogRow {
    std::int64_t id = 0, parentId = 0, type = 0;
    std::string name;
};

// Reads through k2mapping's own reader, for Access's files as well as ours. Cells are looked up by
// column name, so the two catalogs may order their columns differently.
std::vector<CatalogRow> readCatalog(const std::string& path) {
    const k2::MdbRows t = k2::readMdbTable(path, "MSysObjects", k2::MdbText::Utf8);
    std::vector<CatalogRow> rows;
    for (const auto& r : t.rows) {
        rows.push_back({r[t.columnIndex("Id")].integer, r[t.columnIndex("ParentId")].integer,
                        r[t.columnIndex("Type")].integer, r[t.columnIndex("Name")].text});
    }
    return rows;
}

// Gives the first row with exactly this name, case included, or null. The pointer leads into rows
// and is good only as long as that vector lives unchanged.
const CatalogRow* find(const std::vector<CatalogRow>& rows, const std::string& name) {
    for (const auto& r : rows) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

// The flags go into the command unquoted, so that an empty string adds no argument at all. They
// are part of the file name too: "--jet3" gives k2mapping--jet3.mdb. A failed run is recorded
// here, but the path is returned all the same.
std::filesystem::path writeMapping(const k2test::TempDir& dir, const std::string& flags) {
    const auto out = dir / ("k2mapping" + flags + ".mdb");
    const auto r = run(shellQuote((k2test::binDir() / "k2mapping").string()) + " write --force " +
                       flags + " " + shellQuote(k2test::fixture("mdb/mapping.csv").string()) + " " +
                       shellQuote(out.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
}

struct Format {
    const char* name;
    const char* flags;
    const char* accessFile;  // one that Access wrote in the same format
    const char* accessTable;
};

class LikeAccess : public testing::TestWithParam<Format> {};

TEST_P(LikeAccess, TheCatalogHasTheTablesContainerAndEveryTableIsInIt) {
    k2test::TempDir dir;
    const auto ours = writeMapping(dir, GetParam().flags);
    const std::string access =
        k2test::fixture("mdb/access/" + std::string(GetParam().accessFile)).string();
    // Access's file goes through the same checks as ours, so an expectation that Access itself
    // does not meet fails as well.
    for (const std::string& path : {ours.string(), access}) {
        const auto rows = readCatalog(path);
        const CatalogRow* tables = find(rows, "Tables");
        const CatalogRow* databases = find(rows, "Databases");
        // This has to stop the test, as both pointers are followed below.
        ASSERT_TRUE(tables && databases) << path;
        EXPECT_EQ(tables->id, 0x0F000001) << path;
        EXPECT_EQ(tables->parentId, 0x0F000000) << path;
        EXPECT_EQ(tables->type, 3) << path;
        EXPECT_EQ(databases->parentId, 0x0F000000) << path;
        // Type 1 marks a table, and the parent of each must be the Tables container. The system
        // tables count too, not just tabledef.
        for (const auto& r : rows) {
            if (r.type == 1) {
                EXPECT_EQ(r.parentId, tables->id) << path << ": " << r.name;
            }
        }
        ASSERT_TRUE(find(rows, "MSysObjects")) << path;
        EXPECT_EQ(find(rows, "MSysObjects")->id, 2) << path;
    }
}

TEST_P(LikeAccess, TableDefinitionsEndAndAreMarkedAsAccessWritesThem) {
    k2test::TempDir dir;
    const std::string ours = k2test::readFile(writeMapping(dir, GetParam().flags));
    const std::string access =
        k2test::readFile(k2test::fixture("mdb/access/" + std::string(GetParam().accessFile)));
    const bool jet4 = ours[0x14] != 0;
    const size_t pageSize = jet4 ? 4096 : 2048;
    const auto accessRows =
        readCatalog(k2test::fixture("mdb/access/" + std::string(GetParam().accessFile)).string());
    // The id of a table in the catalog serves as the page number of its definition, which is why
    // the catalog itself, with id 2, is read from page 2 below. The table named in the parameters
    // must exist, as the result of find is followed at once.
    const auto accessTable =
        static_cast<std::uint32_t>(find(accessRows, GetParam().accessTable)->id);
    // The catalog of each, and a user table without indexes: tabledef, and one of Access's.
    const std::pair<TableDefinition, TableDefinition> pairs[] = {
        {readDefinition(ours, 2), readDefinition(access, 2)},
        {readDefinition(ours, 4), readDefinition(access, accessTable)}};
    // k is k2mapping's definition and a is Access's.
    for (const auto& [k, a] : pairs) {
        EXPECT_EQ(k.endMarker, 0xFFFFu);
        EXPECT_EQ(a.endMarker, 0xFFFFu);
        // readDefinition leaves magic and autoNumber at 0 for Jet 3, so these two comparisons tell
        // something for Jet 4 only.
        EXPECT_EQ(k.magic, a.magic);
        EXPECT_EQ(k.autoNumber, a.autoNumber);
        if (jet4) {
            // The free space must shrink as the definition grows: a length of 500 leaves 4096 -
            // 500 - 8 = 3588.
            EXPECT_EQ(k.freeSpace, pageSize - k.length - 8);
            EXPECT_EQ(a.freeSpace, pageSize - a.length - 8);
        }
        // The columns are not paired up. Each of ours is held against Access's first one, so the
        // two tables may differ in number and types of columns.
        for (const auto& c : k.columns) {
            EXPECT_EQ(c.magic, a.columns[0].magic);
            EXPECT_EQ(c.one, a.columns[0].one);
            // Only text columns, type 0x0A, are held to a sort order and code page. For Jet 4
            // codePage was never read and is 0.
            if (c.type == 0x0A) {
                EXPECT_EQ(c.sortOrder, 0x0409u);
                EXPECT_EQ(c.codePage, jet4 ? 0u : 936u);  // Access writes the header's, 1252
            }
        }
    }
    // Without indexes or long-value columns, the marker follows the names.
    EXPECT_EQ(pairs[1].first.namesEnd + 2, pairs[1].first.length);
    // Names that end at 300 leave 300 and 301 to the marker and give a length of 302.
    EXPECT_EQ(pairs[1].second.namesEnd + 2, pairs[1].second.length);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LikeAccess,
    testing::Values(Format{"Jet4", "", "overflowTestV2000.mdb", "Table1"},
                    Format{"Jet4Plain", "--uncompressed", "overflowTestV2000.mdb", "Table1"},
                    Format{"Jet3", "--jet3", "queryTestV1997.mdb", "Table1"}),
    [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// mdb-reader decodes Jet 3 text as CP1252 whatever the header says, so the
// Jet 3 file is compared on a mapping without Chinese.
TEST(CrossReaders, MdbReaderReadsWhatK2MappingWrites) {
    const auto tool = k2test::sourceDir() / "tests/tools/mdb-reader";
    // A missing package fails the test instead of skipping it.
    ASSERT_TRUE(std::filesystem::exists(tool / "node_modules/mdb-reader/package.json"))
        << "mdb-reader is missing: run scripts/install-deps.sh";
    // An empty field without quotes is stored as null, so the last row of the first case is null
    // in all seven columns.
    const struct {
        const char* flags;
        const char* csvRows;
    } cases[] = {
        {"", "k2,spda,1,=ProductNo,objid,,\nk2,spda,2,商品名称,spmc,,40\n,,,,,,\n"},
        {"--uncompressed", "k2,spda,1,=ProductNo,objid,,\nk2,spda,2,商品名称,spmc,,40\n"},
        {"--jet3", "k2,spda,1,=ProductNo,objid,,\nk2,spdw,-2,sptm,sptm,int,20\n"},
    };
    for (const auto& c : cases) {
        k2test::TempDir dir;
        k2test::writeFile(dir / "in.csv",
                          std::string("fver,ftable,fid,source,descend,ftype,fwidth\n") + c.csvRows);
        ASSERT_EQ(
            run(shellQuote((k2test::binDir() / "k2mapping").string()) + " write " + c.flags + " " +
                shellQuote((dir / "in.csv").string()) + " " + shellQuote((dir / "f.mdb").string()))
                .exitCode,
            0);
        const auto r = run("node " + shellQuote((tool / "dump.mjs").string()) + " " +
                           shellQuote((dir / "f.mdb").string()) + " tabledef");
        ASSERT_EQ(r.exitCode, 0) << c.flags << ": " << r.output;
        // Our reader's view in mdb-reader's form.
        const k2::MdbRows t =
            k2::readMdbTable((dir / "f.mdb").string(), "tabledef", k2::MdbText::Utf8);
        // The first line lists the tables, and tabledef must be the only one. The first row of the
        // first case then becomes ["k2","spda",1,"=ProductNo","objid",null,null]. Text is put
        // between quotes without any escaping, so the cases must hold no quotes, backslashes or
        // line breaks.
        std::string expected = "[\"tabledef\"]\n[";
        for (size_t i = 0; i < t.columns.size(); ++i) {
            expected += (i ? ",\"" : "\"") + t.columns[i] + "\"";
        }
        expected += "]\n";
        for (const auto& row : t.rows) {
            expected += "[";
            for (size_t i = 0; i < row.size(); ++i) {
                if (i) expected += ",";
                if (row[i].isNull()) {
                    expected += "null";
                } else if (row[i].kind == k2::MdbValue::Kind::Text) {
                    expected += "\"" + row[i].text + "\"";
                } else {
                    expected += std::to_string(row[i].integer);
                }
            }
            expected += "]\n";
        }
        EXPECT_EQ(r.output, expected) << c.flags;
    }
}

}  // namespace
