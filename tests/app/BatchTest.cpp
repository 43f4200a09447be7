// k2convert-batch as a script runs it: a program folder with its own
// format.mdb, data-link file and SQLite database, real workbooks, and what it
// prints and returns.
#include <gtest/gtest.h>

#include <chrono>

#include "TestSupport.h"

using k2test::run;
using k2test::shellQuote;

namespace {

class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        const auto src = k2test::sourceDir();
        std::filesystem::copy_file(k2test::binDir() / "k2convert-batch", dir / "k2convert-batch");
        k2test::writeDefaultMappingStore(dir.path());
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its database.
        ASSERT_EQ(run("bash " + shellQuote((src / "defaults/make_target.sh").string()) + " " +
                      shellQuote(dir.path().string()))
                      .exitCode,
                  0);
    }

    // rowsJson is a JSON array of rows, the heading row first. It reaches the script through a
    // file, so that its quotes need no care in the shell command. The path comes back unquoted;
    // callers quote it.
    std::string workbook(const std::string& name, const std::string& rowsJson) {
        const auto json = dir / (name + ".json");
        k2test::writeFile(json, "{\"rows\": " + rowsJson + "}");
        const auto xls = dir / name;
        run("/usr/bin/python3 " +
            shellQuote((k2test::sourceDir() / "tests/tools/xls_from_json.py").string()) + " " +
            shellQuote(xls.string()) + " < " + shellQuote(json.string()));
        return xls.string();
    }

    // Runs the batch command with separate standard output and error.
    struct Outcome {
        int exitCode;
        std::string out, err;
    };
    // `environment`: variables set for the command, such as LANGUAGE=zh_CN.
    Outcome batch(const std::string& args, const std::string& input = "",
                  const std::string& environment = "") {
        // Standard input is always a file, so a question meets the given answer or the end of
        // input and never waits for a terminal.
        const auto out = dir / "stdout.txt", err = dir / "stderr.txt", in = dir / "stdin.txt";
        k2test::writeFile(in, input);
        // The parentheses are needed because run appends its own redirection of standard error.
        // Without them it would follow the one to stderr.txt, override it and send the errors into
        // stdout.txt. args is not quoted here, so that it can hold several arguments.
        const auto r =
            run("(" + environment + " " + shellQuote((dir / "k2convert-batch").string()) + " " +
                args + " <" + shellQuote(in.string()) + " >" + shellQuote(out.string()) + " 2>" +
                shellQuote(err.string()) + ")");
        return {r.exitCode, k2test::readFile(out), k2test::readFile(err)};
    }

    // Runs the batch command on a terminal (script(1)) that is given `input`
    // as typed; what reached the terminal.
    Outcome onTerminal(const std::string& args, const std::string& input,
                       const std::string& environment = "LANGUAGE=zh_CN") {
        const auto in = dir / "typed.txt", screen = dir / "screen.txt";
        k2test::writeFile(in, input);
        const auto r =
            run("cd " + shellQuote(dir.path().string()) + " && " + environment +
                " script -q -e -c " + shellQuote("./k2convert-batch " + args) + " /dev/null <" +
                shellQuote(in.string()) + " >" + shellQuote(screen.string()));
        return {r.exitCode, k2test::readFile(screen), ""};
    }

    void stopsCleanlyOn(const std::string& signal, int status);

    // The sqlite3 client separates columns with "|" and ends each row with a line end. Only the
    // last one is removed, so several rows stay on separate lines. An error message would be
    // returned as the result, since run joins both outputs.
    std::string sql(const std::string& statement) {
        auto r = run("sqlite3 " + shellQuote((dir / "k2target.db").string()) + " " +
                     shellQuote(statement));
        if (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
        return r.output;
    }

    k2test::TempDir dir;
};

// Kept as JSON text, to be placed as the first row of what workbook gets.
const char* kHeader = R"(["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";

}  // namespace

TEST_F(Batch, ConvertsAWorkbookAndPrintsWhatTheWindowWouldShow) {
    const auto xls = workbook("a.xls", std::string("[") + kHeader +
                                           R"(,["6901234567892","可乐","0101","","罐",1,2])"
                                           R"(,["6901234567892","可乐","0101","","罐",1,2]])");
    const auto r = batch(shellQuote(xls));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "共(2)条\n条码重复:6901234567892\n档案转换完毕！\n"
              "Rows converted: 1, duplicates skipped: 1.\n");
    // Standard error is no terminal here: no progress line.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sql("select objid, spmc, zjm from spda"), "0100001|可乐|KL");
}

TEST_F(Batch, AFailureGoesToStandardErrorWithExitStatusOne) {
    // The barcode column is headed 条码 instead of 商品条码, and the message must name the missing
    // heading.
    const auto xls = workbook("b.xls", R"([["条码","商品名称"],["690","甲"]])");
    const auto r = batch(shellQuote(xls));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("商品条码"), std::string::npos) << r.err;
    // The count is printed before the headings are refused, and it leaves out the heading row.
    EXPECT_EQ(r.out, "共(1)条\n");

    const auto missing = batch(shellQuote((dir / "nothing.xls").string()));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("nothing.xls"), std::string::npos) << missing.err;
}

TEST_F(Batch, WrongArgumentsPrintWhatIsWrongAndWhereTheUsageIs) {
    for (const char* args :
         {"", "--frobnicate", "a.xls b.xls", "--yes a.xls", "--clear a.xls", "--undo-last a.xls",
          "--undo-last --clear", "--undo-last --dry-run", "--show x a.xls",
          "--clear --report r.xlsx", "--clear --update-existing"}) {
        const auto r = batch(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        const auto lines = k2test::splitLines(r.err);
        ASSERT_EQ(lines.size(), 2u) << args << "\n" << r.err;
        EXPECT_TRUE(lines[0].starts_with("k2convert-batch: ")) << r.err;
        EXPECT_EQ(lines[1], "Run k2convert-batch --help for the usage.") << args;
    }
    EXPECT_EQ(
        batch("--frobnicate", "", "LANGUAGE=zh_CN").err,
        "k2convert-batch: 没有 --frobnicate 这个选项\n用法请运行 k2convert-batch --help 查看。\n");
    EXPECT_EQ(batch("--help").exitCode, 0);
}

TEST_F(Batch, ClearingAsksOnATerminalAndWithoutOneNeedsYes) {
    sql("insert into spda (objid) values ('0100001'); insert into spdw (objid, sptm) values "
        "('0100001','69')");
    auto r = onTerminal("--clear", "n\n");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("真要清空档案吗？（输入 y 并回车即清空，直接回车取消）"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(sql("select count(*) from spda"), "1");

    // No terminal to answer: it says what it needs, and clears nothing.
    for (const char* language : {"LANGUAGE=en", "LANGUAGE=zh_CN"}) {
        r = batch("--clear", "y\n", language);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
        EXPECT_EQ(sql("select count(*) from spda"), "1");
    }

    r = onTerminal("--clear", "y\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("档案删除完毕！"), std::string::npos);
    EXPECT_EQ(sql("select count(*) from spda"), "0");
    EXPECT_EQ(sql("select count(*) from spdw"), "0");

    r = batch("--clear --yes");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "档案删除完毕！\n");
}

TEST_F(Batch, UndoLastAsksUnlessToldYesAndSaysWhenNothingIsLeft) {
    const auto xls = workbook("u.xls", std::string("[") + kHeader +
                                           R"(,["6901234567892","可乐","0101","","罐",1,2])"
                                           R"(,["123","散装糖","0101","","斤",1,2]])");
    ASSERT_EQ(batch(shellQuote(xls)).exitCode, 0);
    auto r = onTerminal("--undo-last", "\n", "LANGUAGE=en");
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("Undo run 1 of "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(workbook u.xls, worksheet Sheet1, completed)? It removes the 2 "
                         "product(s) that it stored from spda and spdw. [y/N] "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(sql("select count(*) from spda"), "2");
    // No terminal to answer: it says what it needs, and undoes nothing.
    r = batch("--undo-last", "y\n");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("give --yes to undo without asking"), std::string::npos) << r.err;
    EXPECT_EQ(sql("select count(*) from spda"), "2");

    r = batch("--undo-last --yes", "", "LANGUAGE=zh_CN");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "已撤销第 1 次转换：删除商品 2 条。\n");
    EXPECT_EQ(sql("select count(*) from spda") + sql("select count(*) from spdw"), "00");

    r = batch("--undo-last", "y\n");
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.out, "Nothing to undo: every run that stored rows has been undone already.\n");
}

TEST_F(Batch, ADryRunSaysThatNothingWasStoredAndShowsTheRowsAsTheyWouldBeStored) {
    const auto xls = workbook("t.xls", std::string("[") + kHeader +
                                           R"(,["6901234567892","可乐","0101","","罐",1,2])"
                                           R"(,["123","散装糖","0102","","斤",1.5,2.25])"
                                           R"(,["6901234567892","可乐","0101","","罐",1,2]])");
    const auto r = batch("--dry-run --show 2 " + shellQuote(xls), "", "LANGUAGE=zh_CN");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lines = k2test::splitLines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "共(3)条");
    EXPECT_EQ(lines[1], "条码重复:6901234567892");
    EXPECT_EQ(
        lines[2],
        "试转换完毕，没有存入任何数据：可转换 2 条，跳过已有 1 条，其中 1 条新商品将生成店内码。");
    EXPECT_EQ(lines[3], "objid,spmc,zjm,gg,dw,jj,sj,splb,xgrq,sptm");
    // The time stamp of the run stands between the category and the barcode.
    EXPECT_TRUE(lines[4].starts_with("0100001,可乐,KL,,罐,1,2,0101,20")) << lines[4];
    EXPECT_TRUE(lines[4].ends_with(",6901234567892")) << lines[4];
    EXPECT_TRUE(lines[5].starts_with("0100002,散装糖,SZT,,斤,1.5,2.25,0102,20")) << lines[5];
    EXPECT_TRUE(lines[5].ends_with(",2010000201000")) << lines[5];
    EXPECT_EQ(sql("select count(*) from spda"), "0");
}

// The report, read back by the tool's own .xlsx reader.
TEST_F(Batch, TheReportHoldsTheSummaryAndTheRowsThatTheOutputNames) {
    sql("insert into spdw (objid, sptm) values ('0100099', '6901234567892')");
    const auto xls = workbook("r.xls", std::string("[") + kHeader +
                                           R"(,["6901234567892","可乐","0101","","罐",1,2])"
                                           R"(,["123","散装糖","0102","","斤",1,2])"
                                           R"(,["","面包","0201","","个",1,2])"
                                           R"(,["6901234567893","雪碧","0101","","罐",1,2]])");
    const std::string report = (dir / "结果.xlsx").string();
    auto r = batch("--report " + shellQuote(report) + " " + shellQuote(xls));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto sheet = [&](const std::string& name) {
        const auto p =
            batch("--preview --rows 0 --sheet " + shellQuote(name) + " " + shellQuote(report));
        EXPECT_EQ(p.exitCode, 0) << p.err;
        return k2test::splitLines(p.out);
    };
    const auto summary = sheet("Summary");
    ASSERT_GE(summary.size(), 10u);
    EXPECT_EQ(summary[1], "Workbook," + xls);
    EXPECT_EQ(summary[5], "Outcome,completed");
    EXPECT_EQ(std::vector<std::string>(summary.begin() + 6, summary.begin() + 10),
              (std::vector<std::string>{"Rows converted,3", "Rows skipped as already stored,1",
                                        "Rows that got an in-store code,2", "Bad cells,0"}));
    EXPECT_EQ(sheet("Skipped"),
              (std::vector<std::string>{"Worksheet row,Barcode,Why",
                                        "2,6901234567892,条码重复:6901234567892"}));
    EXPECT_NE(r.out.find("\n条码重复:6901234567892\n"), std::string::npos) << r.out;
    EXPECT_EQ(sheet("In-store codes"),
              (std::vector<std::string>{
                  "Worksheet row,Barcode in the workbook,Stored in-store code,Product number",
                  "3,123," + sql("select sptm from spdw where objid = '0100001'") + ",0100001",
                  "4,," + sql("select sptm from spdw where objid = '0200001'") + ",0200001"}));

    // A run that fails on its cells: the report lists them, in Chinese here.
    const auto bad = workbook("bad.xls", std::string("[") + kHeader +
                                             R"(,["6900000000001","甲","0101","","",1,"两元"])"
                                             R"(,["6900000000002","乙","0101","","","一元",1]])");
    r = batch("--report " + shellQuote(report) + " " + shellQuote(bad), "", "LANGUAGE=zh_CN");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(batch("--sheets " + shellQuote(report)).out, "汇总\n跳过的行\n店内码\n错误单元格\n");
    const auto cells = sheet("错误单元格");
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(cells[1].starts_with("2,售价,两元,")) << cells[1];
    EXPECT_TRUE(cells[2].starts_with("3,进价,一元,")) << cells[2];
    const auto failed = sheet("汇总");
    EXPECT_NE(std::find(failed.begin(), failed.end(), "结果,中途失败"), failed.end());
}

TEST_F(Batch, UpdateExistingUpdatesStoredProductsAndTheDefaultStillSkipsThem) {
    ASSERT_EQ(batch(shellQuote(
                        workbook("m1.xls", std::string("[") + kHeader +
                                               R"(,["6901234567892","可乐","0101","","罐",1,2])"
                                               R"(,["6901234567908","雪碧","0101","","罐",1,2]])")))
                  .exitCode,
              0);
    const auto next =
        shellQuote(workbook("m2.xls", std::string("[") + kHeader +
                                          R"(,["6901234567892","可乐","0101","","罐",1,3])"
                                          R"(,["6901234567908","雪碧","0101","","罐",1,2])"
                                          R"(,["6901234567915","牛奶","0101","","盒",2,3]])"));
    auto r = batch(next, "", "LANGUAGE=zh_CN");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("已转换 1 条，跳过重复 2 条"), std::string::npos) << r.out;
    EXPECT_EQ(sql("select count(*) from spda where jj = 1 and sj = 3"), "0");

    r = batch("--update-existing " + next, "", "LANGUAGE=zh_CN");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("已转换 0 条，更新 1 条，无变化 2 条，跳过重复 0 条"), std::string::npos)
        << r.out;
    EXPECT_EQ(sql("select objid from spda where jj = 1 and sj = 3"), "0100001");
}

// Starts a conversion of 20,000 rows, waits until rows are committed, sends
// `signal` and checks that the run stopped between rows with `status`.
void Batch::stopsCleanlyOn(const std::string& signal, int status) {
    const auto xls = (dir / "big.xls").string();
    // With this many rows the conversion should still be running when the signal arrives; the row
    // counts below confirm it.
    ASSERT_EQ(run("/usr/bin/python3 " +
                  shellQuote((k2test::sourceDir() / "defaults/make_products.py").string()) + " " +
                  shellQuote(xls) + " 20000 5")
                  .exitCode,
              0);
    const std::string db = shellQuote((dir / "k2target.db").string());
    // Runs in the background so that $! holds the process to signal, and wait returns its status.
    // The loop asks for the row count up to 600 times, 0.05 s apart, and takes a failed query, as
    // on a locked database, for 0. A shell without job control starts background commands with
    // SIGINT ignored, so the INT case passes only if the program sets its own handler.
    const auto r = run("cd " + shellQuote(dir.path().string()) +
                       " && (./k2convert-batch big.xls >out.txt 2>err.txt & pid=$!; "
                       "for i in $(seq 600); do n=$(sqlite3 " +
                       db +
                       " 'select count(*) from spdw' 2>/dev/null || echo 0); "
                       "[ \"${n:-0}\" -gt 0 ] && break; sleep 0.05; done; kill -" +
                       signal + " $pid; wait $pid; echo \"exit=$?\")");
    EXPECT_NE(r.output.find("exit=" + std::to_string(status)), std::string::npos)
        << signal << ": " << r.output << k2test::readFile(dir / "err.txt");
    const std::string out = k2test::readFile(dir / "out.txt");
    EXPECT_NE(out.find("档案转换已中断！"), std::string::npos) << out;
    // A count strictly between 0 and 20000 proves that the run was stopped midway: it had neither
    // failed at the start nor finished before the signal.
    const int converted = std::stoi(sql("select count(*) from spdw"));
    EXPECT_GT(converted, 0);
    EXPECT_LT(converted, 20000);
    // Every product has its barcode row and every barcode row its product.
    EXPECT_EQ(sql("select count(*) from spda"), std::to_string(converted));
    EXPECT_EQ(sql("select count(*) from spda a join spdw w on a.objid = w.objid"),
              std::to_string(converted));
}

// The status follows the shell's convention of 128 plus the signal number: SIGINT is 2.
TEST_F(Batch, CtrlCStopsCleanlyBetweenRowsWithExitStatus130) {
    stopsCleanlyOn("INT", 130);
}

TEST_F(Batch, SigtermAndSighupStopCleanlyBetweenRowsWith143And129) {
    // SIGTERM is 15 and SIGHUP is 1, hence 143 and 129.
    for (const auto& [signal, status] : {std::pair{"TERM", 143}, std::pair{"HUP", 129}}) {
        SCOPED_TRACE(signal);
        // Rows left by the first signal would end the wait for new rows at once, and the second
        // signal could arrive before the conversion has begun.
        sql("delete from spda; delete from spdw;");
        stopsCleanlyOn(signal, status);
    }
}

// `| head -1` closes the pipe early: the run goes on to its end, and says on
// standard error that its output was lost.
TEST_F(Batch, AClosedStandardOutputDoesNotStopTheRunAndEndsWithStatusOne) {
    std::string rows = std::string("[") + kHeader;
    // The barcodes run from 6910000000000 to 6910000000299: all different and all beginning with
    // 69, so that each row converts and none gets a generated code.
    for (int i = 0; i < 300; ++i)
        rows += ",[\"69" + std::to_string(10000000000 + i) + "\",\"品\",\"0101\",\"\",\"\",1,2]";
    const auto xls = workbook("a.xls", rows + "]");
    // The first reader exits without reading; the second case starts the program with no standard
    // output at all.
    for (const char* into : {"| true", ">&-"}) {
        SCOPED_TRACE(into);
        sql("delete from spda; delete from spdw;");
        // Run twice: the second prints one line per duplicate barcode.
        for (int pass = 0; pass < 2; ++pass) {
            // PIPESTATUS exists in bash but not in every sh, hence the explicit bash. It gives the
            // program's own status, where $? would give that of true, which is 0.
            const auto r = run("bash -c " + shellQuote("cd " + shellQuote(dir.path().string()) +
                                                       " && ./k2convert-batch a.xls 2>err.txt " +
                                                       into + "; echo exit=${PIPESTATUS[0]}"));
            EXPECT_NE(r.output.find("exit=1"), std::string::npos) << r.output;
            const std::string err = k2test::readFile(dir / "err.txt");
            EXPECT_TRUE(err.starts_with("k2convert-batch: standard output was closed")) << err;
            // All 300 rows are there after the first pass although the output was lost, and the
            // second pass adds none.
            EXPECT_EQ(sql("select count(*) from spdw"), "300");
        }
    }
}

TEST_F(Batch, TheHelpListsEveryOptionWithAnExampleInBothLanguages) {
    const auto chinese = batch("--help", "", "LANGUAGE=zh_CN");
    const auto english = batch("--help");
    EXPECT_EQ(chinese.exitCode, 0);
    EXPECT_TRUE(chinese.out.starts_with("用法：")) << chinese.out;
    EXPECT_NE(chinese.out.find("示例："), std::string::npos) << chinese.out;
    EXPECT_TRUE(english.out.starts_with("Usage:")) << english.out;
    EXPECT_NE(english.out.find("Examples:"), std::string::npos) << english.out;
    for (const char* option : {"--clear", "--undo-last", "--yes", "--quiet", "--dry-run", "--show",
                               "--report", "--update-existing", "--sheet", "--column", "--sheets",
                               "--preview", "--rows", "--help", "--version"}) {
        EXPECT_NE(chinese.out.find(option), std::string::npos) << option;
        EXPECT_NE(english.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(batch("--version").out, "k2convert-batch 1.1\n");
}

TEST_F(Batch, EveryFailureBeginsWithTheProgramsName) {
    // Covers wrong arguments as well as a workbook that does not exist, since both kinds of
    // message must carry the name.
    for (const char* args : {"--frobnicate", "a.xls b.xls", "nothing.xls", "--clear a.xls"}) {
        for (const char* language : {"LANGUAGE=zh_CN", "LANGUAGE=en"}) {
            const auto r = batch(args, "", language);
            EXPECT_NE(r.exitCode, 0) << args;
            EXPECT_TRUE(r.err.starts_with("k2convert-batch: ")) << args << "\n" << r.err;
        }
    }
    EXPECT_NE(batch("--frobnicate", "", "LANGUAGE=zh_CN").err.find("没有 --frobnicate 这个选项"),
              std::string::npos);
}

// The progress line on a terminal, with standard output going to a file.
TEST_F(Batch, TheProgressLineUpdatesAtMostTenTimesASecondAndIsClearedAtTheEnd) {
    const auto xls = (dir / "big.xls").string();
    ASSERT_EQ(run("/usr/bin/python3 " +
                  shellQuote((k2test::sourceDir() / "defaults/make_products.py").string()) + " " +
                  shellQuote(xls) + " 3000 5")
                  .exitCode,
              0);
    // The redirection inside the quotes belongs to the program, so only its standard error reaches
    // the terminal. The outer one stores what script copies from that terminal. The -e option
    // passes on the program's exit status, which the assertion below needs.
    const auto tty = dir / "tty.txt";
    const auto started = std::chrono::steady_clock::now();
    // script(1) gives the command a terminal and records what reaches it.
    const auto r = run("cd " + shellQuote(dir.path().string()) +
                       " && script -q -e -c './k2convert-batch big.xls > out.txt' /dev/null > " +
                       shellQuote(tty.string()));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string screen = k2test::readFile(tty);
    std::size_t updates = 0;
    // Each update writes the text 转换( once, so counting it counts updates, including those
    // overwritten on the screen.
    for (auto at = screen.find("转换("); at != std::string::npos; at = screen.find("转换(", at + 1))
        ++updates;
    EXPECT_GE(updates, 1u);
    // The limit grows with the measured time, so a slow machine does not fail the test: 2.5 s
    // allow 25 updates and 2 more. The time includes starting script, which only loosens the
    // limit.
    EXPECT_LE(updates, static_cast<std::size_t>(seconds * 10) + 2) << seconds << " s";
    // Nothing of the progress line is left: the screen ends with the line cleared.
    EXPECT_TRUE(screen.ends_with("\r\033[K")) << screen.substr(screen.size() - 40);
    const std::string out = k2test::readFile(dir / "out.txt");
    // The progress text must stay out of standard output, which holds just the ordinary messages.
    EXPECT_EQ(out.find("转换("), std::string::npos);
    EXPECT_NE(out.find("档案转换完毕！"), std::string::npos);
}

TEST_F(Batch, TheProgressLineStaysTheLastLineOnATerminalWhileDuplicatesScrollPast) {
    std::string rows = std::string("[") + kHeader;
    for (int i = 1; i <= 5; ++i)
        rows += R"(,["690123456789)" + std::to_string(i) + R"(","可乐","0101","","罐",1,2])";
    const auto xls = workbook("dup.xls", rows + "]");
    ASSERT_EQ(batch(shellQuote(xls)).exitCode, 0);
    // Again, standard output and error on the terminal: every row is a duplicate.
    const auto r = onTerminal(shellQuote(xls), "");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> pieces;
    for (std::size_t at = 0, next; at != std::string::npos; at = next) {
        next = r.out.find("条码重复:", at + 1);
        pieces.push_back(r.out.substr(at, next == std::string::npos ? next : next - at));
    }
    ASSERT_EQ(pieces.size(), 6u) << r.out;
    // After each duplicate's line the progress is drawn again below it.
    for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_NE(pieces[i].find("\r\033[K转换("), std::string::npos) << i << ": " << pieces[i];
    EXPECT_NE(r.out.find("档案转换完毕！"), std::string::npos) << r.out;
}

namespace {

std::string formatsFixture(const std::string& name) {
    return k2test::fixture("formats/" + name).string();
}

}  // namespace

TEST_F(Batch, SheetsListsTheWorksheetsAndPreviewShowsATableAsTheConversionReadsIt) {
    // format.mdb and the target are not needed: remove them.
    std::filesystem::remove(dir / "format.mdb");
    std::filesystem::remove(dir / "目标数据库连接.udl");

    auto r = batch("--sheets " + shellQuote(formatsFixture("openpyxl.xlsx")));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "商品\n第二页\n");

    r = batch("--preview --sheet 商品 " + shellQuote(formatsFixture("openpyxl.xlsx")));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "条码,数量,日期,真假,公式\n"
              "6901234567890,3,2023-12-31 08:30:00,1,\n"
              "0001,2.25,2024-01-02,0,\n");

    // RFC 4180 quoting; --rows cuts the data rows, the header stays.
    r = batch("--preview --rows 1 --sheet PRODUCTS-UTF8 " +
              shellQuote(formatsFixture("products-utf8.csv")));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "商品条码,商品名称,类别编码,规格,单位,进价,售价\n"
              "6901234567892,可口可乐 330ml,0101,330ml,罐,1.5,2.5\n");
    // A CSV's one worksheet needs no --sheet.
    r = batch("--preview --rows 0 " + shellQuote(formatsFixture("products-utf8.csv")));
    EXPECT_NE(r.out.find("\n0012345,\"Pepsi \"\"Max\"\", 1L\",0101,1L,瓶,3,4.8\n"
                         "6903456789012,\"多行\n名称\",0303,,,0,0\n"),
              std::string::npos)
        << r.out;

    // Sheet1 by default; without it, the message lists the worksheets.
    r = batch("--preview " + shellQuote(formatsFixture("openpyxl.xlsx")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no worksheet named \"Sheet1\"; its worksheets: \"商品\", \"第二页\""),
              std::string::npos)
        << r.err;
    // The command line's way out, which the reader's message cannot name.
    EXPECT_NE(r.err.find("\nk2convert-batch: give the worksheet to read with --sheet, for "
                         "example: --sheet \"商品\"\n"),
              std::string::npos)
        << r.err;

    for (const char* args :
         {"--preview", "--sheets", "--preview --rows x a.xlsx", "--rows 3 a.xlsx",
          "--sheets --sheet x a.xlsx", "--preview --sheets a.xlsx", "--clear --sheet x"}) {
        const auto wrong = batch(args);
        EXPECT_EQ(wrong.exitCode, 2) << args;
        EXPECT_NE(wrong.err.find("--help for the usage"), std::string::npos) << args;
    }
}

// One product list saved by LibreOffice as .xls, .xlsx, .ods and CSV (UTF-8,
// and the same in GBK) converts into the same rows. A CSV's one worksheet is
// read without --sheet, and the count names it.
TEST_F(Batch, OneProductListInEveryFormatConvertsIntoTheSameRows) {
    const struct {
        const char* file;
        const char* sheet;
        const char* status;
    } books[] = {
        {"products.xls", "", "共(5)条"},
        {"products.xlsx", "", "共(5)条"},
        {"products.ods", "", "共(5)条"},
        {"products-utf8.csv", "", "共(5)条 (worksheet \"products-utf8\")"},
        {"products-gbk.csv", "--sheet products-gbk ", "共(5)条 (worksheet \"products-gbk\")"},
    };
    std::string first;
    for (const auto& b : books) {
        sql("delete from spda; delete from spdw;");
        const auto r = batch(std::string(b.sheet) + shellQuote(formatsFixture(b.file)));
        EXPECT_EQ(r.exitCode, 0) << b.file << ": " << r.err;
        EXPECT_EQ(r.out, std::string(b.status) +
                             "\n档案转换完毕！\nRows converted: 5, duplicates skipped: 0. Of the "
                             "rows converted, 2 had no barcode beginning with 69 and got a "
                             "generated shop code; the import journal recognises them when the "
                             "same file is converted again.\n")
            << b.file;
        const std::string rows =
            sql("select objid, spmc, zjm, gg, dw, jj, sj, splb from spda order by objid") + "\n" +
            sql("select objid, sptm from spdw order by objid");
        if (first.empty()) {
            first = rows;
            EXPECT_NE(rows.find("0100001|可口可乐 330ml|KKKL 330ML|330ml|罐|1.5|2.5|0101"),
                      std::string::npos)
                << rows;
            // 0012345 keeps its zeros as text and is no 69… code: a generated barcode.
            EXPECT_NE(rows.find("0100003|Pepsi \"Max\", 1L|"), std::string::npos) << rows;
            EXPECT_NE(rows.find("0100003|2010000301000\n"), std::string::npos) << rows;
        } else {
            EXPECT_EQ(rows, first) << b.file;
        }
    }
}

TEST_F(Batch, QuietPrintsOnlyTheSummaryAndTheLockFileWarning) {
    const auto xls = workbook("q.xls", std::string("[") + kHeader +
                                           R"(,["6901234567892","可乐","0101","","罐",1,2])"
                                           R"(,["6901234567892","可乐","0101","","罐",1,2])"
                                           R"(,["123","散装糖","0101","","斤",1,2]])");
    // The workbook is open in LibreOffice: warn and go on.
    k2test::writeFile(dir / ".~lock.q.xls#", "");
    const auto r = batch("--quiet " + shellQuote(xls), "", "LANGUAGE=zh_CN");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "已转换 2 条，跳过重复 1 条。转换的商品中有 1 条没有 69 开头的条码，已生成店内码；"
              "再次转换同一文件时，导入记录会认出它们。\n");
    EXPECT_EQ(r.err,
              "k2convert-batch: 工作簿“q.xls”正在被其他程序打开（旁边有锁文件 .~lock.q.xls#）。"
              "那个程序中还没保存的修改不会被读到；请先在那个程序中保存工作簿。\n");
    EXPECT_EQ(sql("select count(*) from spdw"), "2");
}

// A supplier's own column names: the failure lists the worksheet's columns
// and the likely matches with the --column options that use them; given
// those, the run reads the columns as the mapping's. A match that cannot be
// right is refused before anything is written.
TEST_F(Batch, ColumnsThatASupplierNamesOtherwiseAreMatchedWithColumn) {
    const auto xls =
        workbook("supplier.xls", R"x([["条码","品名","类别","规格","单位","进货价","零售价(元)"])x"
                                 R"(,["6901234567892","可乐","0101","","罐",1,2]])");
    const auto missing = batch(shellQuote(xls));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("\"商品条码\" may be \"条码\""), std::string::npos) << missing.err;
    const std::string hint =
        "--column 商品条码=条码 --column 类别编码=类别 --column 商品名称=品名 --column "
        "进价=进货价 --column '售价=零售价(元)'";
    ASSERT_NE(missing.err.find(hint), std::string::npos) << missing.err;
    EXPECT_EQ(sql("select count(*) from spda"), "0");

    const auto matched = batch(hint + " " + shellQuote(xls));
    EXPECT_EQ(matched.exitCode, 0) << matched.err;
    EXPECT_EQ(sql("select a.objid, spmc, splb, jj, sj, sptm from spda a join spdw w on "
                  "w.objid = a.objid"),
              "0100001|可乐|0101|1|2|6901234567892");

    const struct {
        const char* options;
        const char* says;
    } refused[] = {
        {"--column 商品条码=条码 --column 商品名称=条码",
         "matched with two of the mapping's columns"},
        {"--column 商品条码=条吗", "The worksheet has no column \"条吗\""},
        {"--column 商品条吗=条码", "The mapping reads no column \"商品条吗\""},
    };
    for (const auto& r : refused) {
        const auto out = batch(std::string(r.options) + " " + shellQuote(xls));
        EXPECT_EQ(out.exitCode, 1) << r.options;
        EXPECT_NE(out.err.find(r.says), std::string::npos) << out.err;
    }
    EXPECT_EQ(sql("select count(*) from spda"), "1");
    EXPECT_EQ(batch("--column 商品条码 " + shellQuote(xls)).exitCode, 2);
}
