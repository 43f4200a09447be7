// A workbook at the limits of the format: 65,535 data rows and 256 columns,
// long texts in the widest rows. It converts in one run with the batch
// process's peak memory within 200 MB. A file of a kilobyte that claims 40
// million cells is refused within the same memory.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FaultFixture.h"
#include "fuzz/ZipWriter.h"

using namespace k2test;

namespace {

constexpr long kRows = 65535;
constexpr long kPeakLimitKb = 200 * 1024;

// The release build when one is named (K2_RELEASE_BATCH) or next to the
// sources (build-release); otherwise the
// sanitizer build, without its quarantine and allocation stacks, which would
// count as the program's memory.
struct BatchProgram {
    std::string path;
    std::vector<std::string> env;
};

BatchProgram batchProgram(const ProgramFolder& folder) {
    std::string release;
    const char* named = std::getenv("K2_RELEASE_BATCH");  // "none": the sanitizer build
    if (named) release = named;
    if (release == "none") {
        release.clear();
    } else if (release.empty() &&
               std::filesystem::exists(sourceDir() / "build-release/bin/k2convert-batch")) {
        release = (sourceDir() / "build-release/bin/k2convert-batch").string();
    }
    if (!release.empty()) {
        std::filesystem::copy_file(release, folder / "k2convert-batch-release");
        return {(folder / "k2convert-batch-release").string(), {}};
    }
    return {folder.batch(),
            {"ASAN_OPTIONS=quarantine_size_mb=0:thread_local_quarantine_size_kb=0:"
             "malloc_context_size=0:detect_leaks=0"}};
}

}  // namespace

TEST(Scale, A65535RowWorkbookWith256ColumnsOfLongTextsConvertsWithin200MB) {
    ProgramFolder folder;
    // The 256th column goes into a text column of its own.
    const std::string csv = readFile(sourceDir() / "defaults" / "mapping.csv");
    folder.writeMapping(csv.substr(csv.find('\n') + 1) + "k2,spda,10,说明256,sm,,\n");
    folder.useSqlite("ALTER TABLE spda ADD COLUMN sm TEXT;\n");
    // 64 rows of 249 texts of 1,000 characters each: a 40 MB workbook.
    const std::string book = makeWorkbook(folder / "limits.xls", kRows,
                                          "--columns 256 --long-rows 64 --long-length 1000");

    const BatchProgram program = batchProgram(folder);
    RecordProperty("program", program.path);
    Child child({program.path, book}, (folder / "run.out").string(), program.env);
    const int code = child.wait();
    const std::string output = readFile(folder / "run.out");
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("共(65535)条"), std::string::npos) << output;
    RecordProperty("peak_rss_kb", std::to_string(child.peakRssKb()));
    EXPECT_LE(child.peakRssKb(), kPeakLimitKb);

    EXPECT_EQ(folder.count("spda"), kRows);
    EXPECT_EQ(folder.count("spdw"), kRows);
    EXPECT_EQ(
        folder.query(
            "select length(a.sm), substr(a.sm, 1, instr(a.sm, '列')) from spda a join spdw w on "
            "w.objid = a.objid where w.sptm in ('6900000000001', '6900000065535') "
            "order by w.sptm"),
        (std::vector<std::string>{"1000|第1行第256列", "1000|第65535行第256列"}));
    EXPECT_EQ(folder.query("select count(*) from spda where sm is not null and sm <> ''"),
              std::vector<std::string>{"65"});
}

TEST(Scale, AKilobyteOdsThatRepeatsOneCell40MillionTimesIsRefusedWithin200MB) {
    ProgramFolder folder;
    const std::string content =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
        R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
        R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0">)"
        R"(<office:body><office:spreadsheet><table:table table:name="Sheet1">)"
        R"(<table:table-row table:number-rows-repeated="1000000">)"
        R"(<table:table-cell table:number-columns-repeated="40" office:value-type="string">)"
        R"(<text:p>6901234567892</text:p></table:table-cell></table:table-row>)"
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    const auto book = folder / "repeats.ods";
    writeFile(book,
              k2fuzz::storedZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                 {"content.xml", content}}));

    const BatchProgram program = batchProgram(folder);
    Child child({program.path, "--preview", "--sheet", "Sheet1", book.string()},
                (folder / "run.out").string(), program.env);
    const int code = child.wait();
    const std::string output = readFile(folder / "run.out");
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("4,000,000"), std::string::npos) << output;
    RecordProperty("peak_rss_kb", std::to_string(child.peakRssKb()));
    EXPECT_LE(child.peakRssKb(), kPeakLimitKb);
}
