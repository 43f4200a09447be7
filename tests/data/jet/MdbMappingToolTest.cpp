// k2mapping as its users run it: write a database from CSV, dump it back.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

using k2test::binDir;
using k2test::run;
using k2test::shellQuote;

namespace {

const char kHeader[] = "fver,ftable,fid,source,descend,ftype,fwidth\n";

// The arguments reach the shell as they are; callers pass each path through q, so that a blank in
// it does not split it.
k2test::CommandResult k2mapping(const std::string& args) {
    return run(shellQuote((binDir() / "k2mapping").string()) + " " + args);
}

std::string q(const std::filesystem::path& p) {
    return shellQuote(p.string());
}

TEST(K2Mapping, DumpGivesBackTheCsvThatWasWritten) {
    // Nulls, empty text, blanks kept at both ends, quotes, commas and a line
    // break inside a field, Chinese text, negative numbers, CRLF line ends.
    const std::string csv = std::string(kHeader) +
                            "k2,spda,1,=ProductNo,objid,,\n"
                            "k2,spda,2, 商品名称 ,\" spmc \",\"\",-40\n"
                            "k2,spda,-3,\"a,b\",\"say \"\"hi\"\"\",int,0\n"
                            "k2,spdw,4,\"two\nlines\",x,float,2147483647\n"
                            ",,,,,,\n";
    // Quotes stay only where a field needs them.
    std::string expected = csv;
    // Of the quoted fields only this one loses its quotes. The others hold a comma, a quote or a
    // line break, and the empty "" keeps its pair because without it the field would read back as
    // null.
    const std::string quotedBlanks = "\" spmc \"";
    expected.replace(expected.find(quotedBlanks), quotedBlanks.size(), " spmc ");
    for (const char* flags : {"", "--uncompressed", "--jet3"}) {
        k2test::TempDir dir;
        k2test::writeFile(dir / "in.csv", csv);
        // The check of descend has to be off here, since values such as say "hi" are no column
        // names and would be refused.
        auto w = k2mapping(std::string("write --unchecked-descend ") + flags + " " +
                           q(dir / "in.csv") + " " + q(dir / "out.mdb"));
        ASSERT_EQ(w.exitCode, 0) << flags << w.output;
        auto d = k2mapping("dump " + q(dir / "out.mdb"));
        EXPECT_EQ(d.exitCode, 0) << d.output;
        EXPECT_EQ(d.output, expected) << flags;

        // CRLF line ends and a byte-order mark read the same.
        std::string crlf = "\xEF\xBB\xBF";
        // This turns every line end into CRLF, also the one inside the quoted field. That one is
        // data and would come back changed, so the next line restores it; the 10 is the length of
        // "two", CR, LF and "lines" together.
        for (char c : csv) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        crlf.replace(crlf.find("two\r\nlines"), 10, "two\nlines");
        k2test::writeFile(dir / "crlf.csv", crlf);
        ASSERT_EQ(k2mapping(std::string("write --unchecked-descend ") + flags + " " +
                            q(dir / "crlf.csv") + " " + q(dir / "crlf.mdb"))
                      .exitCode,
                  0);
        EXPECT_EQ(k2mapping("dump " + q(dir / "crlf.mdb")).output,
                  k2mapping("dump " + q(dir / "out.mdb")).output)
            << flags;
    }
}

TEST(K2Mapping, DumpPrintsInUtf8WhatGbkLacks) {
    // Hangul, Thai, Latin letters and a character beyond the Basic
    // Multilingual Plane beside Chinese; none may become "?".
    const std::string csv = std::string(kHeader) + "k2,spda,1,한글 ไทย ß é 😀 商品,spmc,,\n";
    // Only the two Jet 4 forms can hold this text. No field needs quotes, so the dump must equal
    // the input byte for byte.
    for (const char* flags : {"", "--uncompressed"}) {
        k2test::TempDir dir;
        k2test::writeFile(dir / "in.csv", csv);
        ASSERT_EQ(k2mapping(std::string("write ") + flags + " " + q(dir / "in.csv") + " " +
                            q(dir / "out.mdb"))
                      .exitCode,
                  0);
        const auto d = k2mapping("dump " + q(dir / "out.mdb"));
        EXPECT_EQ(d.exitCode, 0) << d.output;
        EXPECT_EQ(d.output, csv) << flags;
    }
    // A Jet 3 file keeps its text in GBK: such text is refused, not turned into "?".
    k2test::TempDir dir;
    // The same CSV that Jet 4 took must fail as a whole here, with no output file left behind.
    k2test::writeFile(dir / "in.csv", csv);
    const auto w = k2mapping("write --jet3 " + q(dir / "in.csv") + " " + q(dir / "out.mdb"));
    EXPECT_EQ(w.exitCode, 1) << w.output;
    EXPECT_NE(w.output.find("GBK lacks"), std::string::npos) << w.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mdb"));
}

TEST(K2Mapping, ABadCsvIsRefusedWithItsLineNumber) {
    const struct {
        const char* name;
        // The byte-order mark below is joined to "a,b" with + because an a directly after \xBF
        // would be read as one more hex digit of the escape.
        std::string csv;
        const char* says;
    } cases[] = {
        {"empty file", "", "line 1: the header line fver,ftable,fid,source,descend,ftype,fwidth"},
        {"no header", "k2,spda,1,a,b,,\n", "line 1: the header line must be"},
        {"a header in another order", "fver,ftable,source,fid,descend,ftype,fwidth\n",
         "line 1: the header line must be"},
        {"too few fields", std::string(kHeader) + "k2,spda,1,a,b,,\nk2,spda,2,a\n",
         "line 3: 4 fields, but the header has 7"},
        {"too many fields", std::string(kHeader) + "\nk2,spda,1,a,b,,,\n", "line 3: 8 fields"},
        {"a fid that is no integer", std::string(kHeader) + "k2,spda,1,a,b,,\n\nk2,spda,x1,a,b,,\n",
         "line 4: fid \"x1\" is not a 32-bit integer"},
        {"a fid beyond 32 bits", std::string(kHeader) + "k2,spda,4294967296,a,b,,\n",
         "line 2: fid \"4294967296\""},
        {"an fwidth with decimals", std::string(kHeader) + "k2,spda,1,a,b,,2.5\n",
         "line 2: fwidth \"2.5\""},
        {"an unclosed quote", std::string(kHeader) + "k2,spda,1,\"a,b,,\n",
         "line 2: a quoted field"},
        {"line numbers count breaks inside quotes",
         std::string(kHeader) + "k2,spda,1,\"a\nb\",b,,\nk2,spda,z,a,b,,\n", "line 4: fid \"z\""},
        {"a text that begins with a byte-order mark",
         std::string(kHeader) + "k2,spda,1,\xEF\xBB\xBF" + "a,b,,\n", "begins with U+FEFF"},
        {"text over 255 characters",
         std::string(kHeader) + "k2,spda,1," + std::string(256, 'a') + ",b,,\n",
         "longer than 255 characters"},
    };
    for (const auto& c : cases) {
        k2test::TempDir dir;
        k2test::writeFile(dir / "in.csv", c.csv);
        auto r = k2mapping("write " + q(dir / "in.csv") + " " + q(dir / "out.mdb"));
        EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << ": " << r.output;
        // The message has to name the input file besides the line.
        EXPECT_NE(r.output.find("in.csv"), std::string::npos) << c.name << ": " << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mdb")) << c.name;
    }
}

// The run splices descend into its insert statements: k2mapping writes only
// plain column names for the rows the run reads.
TEST(K2Mapping, RefusesADescendThatIsNoColumnNameWithItsLine) {
    // The longest name that is accepted. One more character, 129 in all, is refused below.
    const std::string longest(128, 'a');
    // The texts are pasted into the CSV as they stand, so those with blanks or quotes bring their
    // own CSV quoting.
    const struct {
        std::string descend;
        bool written;
    } cases[] = {
        {"objid", true},
        {"_spmc2", true},
        {"商品编号", true},
        {longest, true},
        {"\"objid) values ('x'); drop table spdw; --\"", false},
        {"1objid", false},
        {"spmc-2", false},
        {"\"sp mc\"", false},
        {longest + "a", false},
        {"商品，编号", true},  // a GBK double-byte character counts as a letter
        {"a€", false},         // no GBK form
    };
    for (const auto& c : cases) {
        k2test::TempDir dir;
        k2test::writeFile(dir / "in.csv", std::string(kHeader) + "k2,spda,1,a,objid,,\n" +
                                              "k9,spda,2,b,\"not-read\",,\n" + "k2,spdw,3,c," +
                                              c.descend + ",,\n");
        auto r = k2mapping("write " + q(dir / "in.csv") + " " + q(dir / "out.mdb"));
        EXPECT_EQ(r.exitCode, c.written ? 0 : 1) << c.descend << ": " << r.output;
        // For an accepted value the exit code is all there is to check; what follows is about
        // refusals.
        if (c.written) continue;
        EXPECT_NE(r.output.find("line 4: descend"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mdb")) << c.descend;
    }
}

TEST(K2Mapping, ReplacesAnExistingFileOnlyWithForce) {
    k2test::TempDir dir;
    k2test::writeFile(dir / "in.csv", std::string(kHeader) + "k2,spda,1,a,b,,\n");
    // What stands in the way need not be a database: the refusal depends on the file being there,
    // and must leave its content untouched.
    k2test::writeFile(dir / "out.mdb", "keep me");
    auto r = k2mapping("write " + q(dir / "in.csv") + " " + q(dir / "out.mdb"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("--force"), std::string::npos) << r.output;
    EXPECT_EQ(k2test::readFile(dir / "out.mdb"), "keep me");

    // The dump after this shows that the old content is gone and the new file is whole.
    r = k2mapping("write --force " + q(dir / "in.csv") + " " + q(dir / "out.mdb"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(k2mapping("dump " + q(dir / "out.mdb")).output,
              std::string(kHeader) + "k2,spda,1,a,b,,\n");
}

TEST(K2Mapping, DumpOfWhatIsNoMappingStoreSaysWhy) {
    k2test::TempDir dir;
    k2test::writeFile(dir / "notes.txt", "not a database");
    // The first two cases fail on the file, the last two on the command line: an unknown command,
    // and a write with one path where two are needed. Each message is matched by a part of its
    // text.
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"dump " + q(dir / "notes.txt"), "is not an Access (Jet) database"},
        {"dump " + q(dir / "missing.mdb"), "does not exist"},
        {"frobnicate", "usage: k2mapping write"},
        {"write only-one-file.csv", "usage: k2mapping write"},
    };
    for (const auto& c : cases) {
        auto r = k2mapping(c.args);
        // Any code but 0 will do here, unlike the tests of refused input above, which ask for 1.
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
    }
}

}  // namespace
