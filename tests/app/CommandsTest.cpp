// The four click handlers end to end: real workbooks, a real format.mdb and
// a SQLite target, with the dialogs answered in advance.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>

#include "LanguageGuard.h"
#include "WindowFixture.h"
#include "app/TForm1.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/Dataset.h"

using k2::NoticeKind;
using k2test::productRows;

namespace {

void pressEnter(QWidget* widget) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(widget, &enter);
}

// Fixture that drives one real window through its buttons. Questions and file choices are answered
// from `dialogs`, which also records what was shown, and the target database is reached through
// `folder`. A test prepares workbook and answers, clicks, waits if the command is a run or a
// clearing, and then compares the label, the notices and the row counts. `choose` needs no wait:
// its results are read as soon as the click returns.
class Commands : public ::testing::Test {
protected:
    Commands() {
        // The scripted dialogs go in before anything can be clicked, so no real dialog opens and
        // blocks the test.
        window.setDialogs(&dialogs);
        window.show();
        QApplication::processEvents();
    }

    // Chooses the workbook through the file dialog, as the user would.
    void choose(const std::string& path) {
        // The answer is removed after the click, so a later click on the button without a new
        // answer counts as a cancelled dialog.
        dialogs.chosenFile = QString::fromStdString(path);
        window.btn->click();
        dialogs.chosenFile.reset();
    }

    // Calls `action` once, from the run's message pump, when the status
    // label shows `status`.
    void whenStatusIs(const QString& status, std::function<void()> action) {
        // An interval of 0 fires each time the event loop has handled what was pending, so the
        // label is polled as often as the run pumps messages. The comparison is exact: a status
        // that never appears means `action` never runs. Variables an action holds by reference
        // must live until the command has ended.
        auto* timer = new QTimer(&window);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, &window, [this, timer, status, action] {
            if (window.xxLabel->text() != status) return;
            // Stopped before the action, which may itself process events; a timer still running
            // could then call it a second time.
            timer->stop();
            action();
        });
        timer->start();
    }

    // The click can return before the command has finished, so tests call this before they look at
    // tables or notices. The qualified name is needed because this member hides the function of
    // the same name.
    void waitForCommand() { k2test::waitForCommand(window); }

    // The table name is pasted into the statement, so pass literals only. An empty result makes
    // `at(0)` throw, which fails the test instead of passing as 0.
    int count(const char* table) {
        return std::stoi(folder.query(std::string("select count(*) from ") + table).at(0));
    }

    // Order matters: the window is built last and destroyed first, so the folder and the dialogs
    // it was given a pointer to outlive it.
    k2test::ProgramFolder folder;
    k2test::ScriptedDialogs dialogs;
    k2::TForm1 window;
};

TEST_F(Commands, ChoosingAWorkbookSetsUpTheDialogShowsThePathAndCountsTheRows) {
    // The path reaches the reader in the file system's encoding, not as GBK.
    const auto book = folder.writeWorkbook("商品 清单.xls", productRows(3));
    choose(book);
    EXPECT_EQ(dialogs.fileDialogs, 1);
    EXPECT_EQ(dialogs.dialogTitle, "请选择相应的Excel文件");
    EXPECT_EQ(dialogs.dialogFilters,
              (QStringList{"表格文件 (*.xls *.xlsx *.ods *.csv)", "Excel(*.xls)"}));
    EXPECT_EQ(dialogs.dialogSelectedFilter, "表格文件 (*.xls *.xlsx *.ods *.csv)");
    EXPECT_EQ(dialogs.dialogFileMode, QFileDialog::AnyFile);
    EXPECT_EQ(dialogs.dialogAcceptMode, QFileDialog::AcceptOpen);
    EXPECT_FALSE(dialogs.dialogConfirmsOverwrite);
    EXPECT_EQ(window.fileEdit->text().toStdString(), book);
    // The header is not counted: three product rows give 3.
    EXPECT_EQ(window.xxLabel->text(), "共(3)条");
    // The label has to be resized when its text changes, or a longer count would be cut off.
    EXPECT_EQ(window.xxLabel->size(), window.xxLabel->sizeHint());
    EXPECT_TRUE(dialogs.notices.empty());
}

// Cancelling does not end the handler: it goes on with whatever path the edit box holds, so a
// typed path is opened by this button too.
TEST_F(Commands, CancellingTheDialogReconnectsToTheTypedPath) {
    const auto book = folder.writeWorkbook("typed.xls", productRows(2));
    window.fileEdit->setText(QString::fromStdString(book));
    window.btn->click();  // no answer: cancelled
    EXPECT_EQ(window.fileEdit->text().toStdString(), book);
    EXPECT_EQ(window.xxLabel->text(), "共(2)条");
    // A header-only worksheet counts 0.
    choose(folder.writeWorkbook("empty.xls", productRows(0)));
    EXPECT_EQ(window.xxLabel->text(), "共(0)条");
}

TEST_F(Commands, ARunWithATypedPathThatNoFileChoiceOpenedSaysHowToOpenIt) {
    const auto book = folder.writeWorkbook("typed.xls", productRows(2));
    window.fileEdit->setText(QString::fromStdString(book));
    window.SpdaBitBtn->click();
    waitForCommand();
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].kind, NoticeKind::Error);
    EXPECT_TRUE(
        dialogs.notices[0].text.startsWith("No workbook is open for the conversion yet. "
                                           "Choose the workbook with 选择文件 first"))
        << dialogs.notices[0].text.toStdString();
    // The failure stays in the memo after the box is answered.
    EXPECT_TRUE(window.Memo1->toPlainText().endsWith(dialogs.notices[0].text))
        << window.Memo1->toPlainText().toStdString();
    EXPECT_EQ(count("spda"), 0);
}

TEST_F(Commands, AWorkbookWithoutSheet1AsksForTheWorksheetAndOpensTheOneChosen) {
    const std::string book = k2test::fixture("formats/openpyxl.xlsx").string();
    dialogs.chosenSheet = 1;
    choose(book);
    ASSERT_EQ(dialogs.sheetLists.size(), 1u);
    EXPECT_EQ(dialogs.sheetLists[0], (QStringList{"商品", "第二页"}));
    // 第二页 holds a header only; the count names the worksheet chosen.
    EXPECT_EQ(window.xxLabel->text(), "共(0)条 (worksheet \"第二页\")");
    EXPECT_TRUE(dialogs.notices.empty());

    dialogs.chosenSheet = 0;
    choose(book);
    EXPECT_EQ(window.xxLabel->text(), "共(2)条 (worksheet \"商品\")");

    // 取消: the failure as before, naming the worksheets; a workbook with
    // Sheet1 asks nothing.
    dialogs.chosenSheet.reset();
    choose(book);
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_NE(dialogs.notices[0].text.toStdString().find("\"商品\", \"第二页\""), std::string::npos)
        << dialogs.notices[0].text.toStdString();
    choose(k2test::fixture("formats/kinds.ods").string());
    EXPECT_EQ(dialogs.sheetLists.size(), 3u);
    EXPECT_EQ(window.xxLabel->text(), "共(12)条");
}

TEST_F(Commands, AFailedChoiceShowsTheErrorBoxAndKeepsTheLabel) {
    const std::string missing = (folder.dir() / "missing.xls").string();
    struct Case {
        const char* name;
        std::function<void()> choose;
    } cases[] = {{"a chosen name that does not exist",
                  [&] {
                      dialogs.chosenFile = QString::fromStdString(missing);
                      window.btn->click();
                      dialogs.chosenFile.reset();
                  }},
                 {"a typed one, and Enter", [&] {
                      window.fileEdit->setText(QString::fromStdString(missing));
                      pressEnter(window.fileEdit);
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.notices.clear();
        c.choose();
        EXPECT_EQ(window.fileEdit->text().toStdString(), missing);
        EXPECT_EQ(window.xxLabel->text(), "信息");
        ASSERT_EQ(dialogs.notices.size(), 1u);
        const auto& box = dialogs.notices[0];
        EXPECT_EQ(box.kind, NoticeKind::Error);
        EXPECT_EQ(box.title, "K2 商品档案转换V1.1");
        // The last line is the file's place, without a mark added to the path.
        EXPECT_TRUE(box.text.endsWith("File: " + QString::fromStdString(missing)))
            << box.text.toStdString();
    }
}

TEST_F(Commands, CancellingTheDialogWithNothingChosenOrTypedShowsNothing) {
    for (const QString& typed : {QString(), QStringLiteral("   ")}) {
        window.fileEdit->setText(typed);
        window.btn->click();  // no answer: cancelled
        pressEnter(window.fileEdit);
        EXPECT_EQ(dialogs.fileDialogs, typed.isEmpty() ? 1 : 2);
        EXPECT_TRUE(dialogs.notices.empty()) << dialogs.texts().front().toStdString();
        EXPECT_EQ(window.xxLabel->text(), "信息");
    }
}

TEST_F(Commands, EnterInTheEditBoxOpensTheTypedPathAsTheFileButtonDoes) {
    const auto book = folder.writeWorkbook("商品 清单.xls", productRows(4));
    window.fileEdit->setText(QString::fromStdString(book));
    pressEnter(window.fileEdit);
    EXPECT_EQ(dialogs.fileDialogs, 0);
    EXPECT_EQ(window.xxLabel->text(), "共(4)条");
    EXPECT_TRUE(dialogs.notices.empty());
    // The run converts it: the typed path is now the connected workbook.
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_EQ(count("spda"), 4);
    // The file dialog opens in its folder next time.
    window.btn->click();
    EXPECT_EQ(dialogs.dialogDirectory, QString::fromStdString(folder.dir().string()));
}

TEST_F(Commands, AWorkbookWithOneWorksheetOnlyIsReadFromItWithoutAsking) {
    // A CSV holds one worksheet, named after the file.
    choose(k2test::fixture("formats/products-gbk.csv").string());
    EXPECT_TRUE(dialogs.sheetLists.empty());
    EXPECT_TRUE(dialogs.notices.empty()) << dialogs.texts().front().toStdString();
    EXPECT_EQ(window.xxLabel->text(), "共(5)条 (worksheet \"products-gbk\")");
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_EQ(count("spda"), 5);
    // A workbook with Sheet1 reads Sheet1 again, and says nothing more.
    choose(folder.writeWorkbook("a.xls", productRows(2)));
    EXPECT_EQ(window.xxLabel->text(), "共(2)条");
}

TEST_F(Commands, AConversionRunFillsBothTablesReportsDuplicatesAndSaysItIsDone) {
    const auto book = folder.writeWorkbook("a.xls", productRows(4));
    folder.query("insert into spdw (objid, sptm) values ('0199999', '6900000000002')");
    choose(book);
    // The edit box only has to be non-blank: the run converts the chosen workbook.
    window.fileEdit->setText("  changed by hand  ");
    window.SpdaBitBtn->click();
    waitForCommand();
    // The summary follows the closing notice.
    EXPECT_EQ(window.Memo1->toPlainText(),
              "条码重复:6900000000002\nRows converted: 3, duplicates skipped: 1.");
    EXPECT_EQ(window.xxLabel->text(), "转换(4/4)");
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].kind, NoticeKind::Exclamation);
    EXPECT_EQ(dialogs.notices[0].title, "提示");
    EXPECT_EQ(dialogs.notices[0].text, "档案转换完毕！");
    EXPECT_EQ(count("spda"), 3);
    EXPECT_EQ(count("spdw"), 4);
    EXPECT_EQ(folder.query("select spmc from spda order by objid"),
              (std::vector<std::string>{"商品1", "商品3", "商品4"}));
    EXPECT_FALSE(window.runInProgress());
}

// Spaces and tabs alone count as blank. The result is a plain request for a file, not an error
// box, which sets it apart from a typed path that was never opened.
TEST_F(Commands, ARunWithABlankEditBoxClearsTheMemoAndAsksForAFile) {
    window.fileEdit->setText(" \t ");
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_EQ(window.Memo1->toPlainText(), "");
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].kind, NoticeKind::Plain);
    EXPECT_EQ(dialogs.notices[0].title, QCoreApplication::applicationName());
    EXPECT_EQ(dialogs.notices[0].text, "选择文件！");
}

TEST_F(Commands, TheInterruptButtonStopsARunBetweenRowsAndTheRowsDoneStay) {
    choose(folder.writeWorkbook("a.xls", productRows(5)));
    std::vector<bool> enabled;
    // The states are collected in the order of this list, so the last entry belongs to the
    // interrupt button. The click comes after they are read, while the run is still going.
    whenStatusIs("转换(3/5)", [this, &enabled] {
        for (QPushButton* b : {window.btn, window.BitBtn3, window.SpdaBitBtn, window.Button1})
            enabled.push_back(b->isEnabled());
        window.Button1->click();
    });
    window.SpdaBitBtn->click();
    waitForCommand();
    // During the run only "中断" works.
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}));
    // The status names the row about to be stored. Stopping at 3/5 therefore leaves rows 1 and 2
    // in both tables, and the third in neither.
    EXPECT_EQ(count("spda"), 2);
    EXPECT_EQ(count("spdw"), 2);
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].kind, NoticeKind::Exclamation);
    EXPECT_EQ(dialogs.notices[0].text, "档案转换已中断！");
    for (QPushButton* b : {window.btn, window.BitBtn3, window.SpdaBitBtn, window.Button1})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    // The next run starts afresh, skips the rows already there and completes.
    dialogs.notices.clear();
    choose(folder.writeWorkbook("a.xls", productRows(5)));
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"档案转换完毕！"});
    // Two rows from the interrupted run are skipped as duplicates and three are added, which makes
    // 5 again and not 7.
    EXPECT_EQ(count("spda"), 5);
}

// The click sets the global flag even though nothing is running. The next run must drop that old
// request, or it would end as interrupted instead of storing its three rows.
TEST_F(Commands, AnInterruptWhileIdleLeavesNoTrace) {
    choose(folder.writeWorkbook("a.xls", productRows(3)));
    window.Button1->click();
    EXPECT_TRUE(k2::StopRequested);
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_FALSE(k2::StopRequested);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"档案转换完毕！"});
    EXPECT_EQ(count("spda"), 3);
}

// Another session holds a lock on the target, as a till program or a second
// clerk's run may: the run waits inside a statement, the window stays live,
// and "中断" cancels the statement. The run then ends as interrupted, long
// before the command timeout (60 s here), with nothing stored.
class InterruptWhileLocked : public Commands, public ::testing::WithParamInterface<const char*> {
protected:
    // The window already exists when this runs, so the test relies on the data link file being
    // read when a command needs it, not when the window is built. For PostgreSQL a database with
    // the default schema is created first. The lock must be held before the test body starts its
    // run.
    void SetUp() override {
        const std::string engine = GetParam();
        std::string init = "Provider=SQLite;Data Source=target.db";
        if (engine == "Postgres") {
            if (k2test::pgHost().empty())
                GTEST_SKIP() << "K2_PG_HOST is unset: no PostgreSQL server";
            // A random number keeps test runs that share a server apart. The name has only
            // lower-case letters, digits and an underscore, so it needs no quoting in SQL. It is
            // stored before the database is created, so TearDown cleans up whatever came of it.
            database_ = "k2w_" + std::to_string(std::random_device{}());
            psql("postgres", "-c 'CREATE DATABASE " + database_ + "'");
            psql(database_, "-f " + k2test::shellQuote(
                                        (k2test::sourceDir() / "defaults/schema.sql").string()));
            init = "Provider=PostgreSQL;Data Source=127.0.0.1:" + k2test::pgPort() +
                   ";Initial Catalog=" + database_ + ";User ID=postgres";
        }
        // The timeout of 60 s is far above the 10 s the test allows, so a run that merely waits
        // for the timeout cannot pass as interrupted.
        k2test::writeFile(folder.dir() / "目标数据库连接.udl",
                          k2test::udlBytes(init + ";Command Timeout=60"));
        locker_.setConnectionString(k2::targetConnectionString(folder.dir().string() + "/"));
        // The transaction stays open after SetUp, because ending it would release the lock and the
        // run would never have to wait.
        locker_.beginTransaction();
        // SQLite: the write lock; PostgreSQL: reads go on, writes to spdw wait.
        k2::Query q(&locker_);
        q.addSql(engine == "Postgres" ? "lock table spdw in exclusive mode"
                                      : "insert into xx (objid, fvalue) values ('lock', '1')");
        q.execSql();
    }
    // Also called when SetUp skipped the test; `database_` is then empty and nothing is dropped.
    // The locking session closes first. FORCE ends other sessions on the database, such as one the
    // window may still hold, since the window outlives this call.
    void TearDown() override {
        locker_.close();
        if (!database_.empty())
            psql("postgres", "-c 'DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)'");
    }

    // Runs psql on the given database, from K2_PG_BIN if that is set and otherwise from the search
    // path. -X ignores a personal startup file, and ON_ERROR_STOP turns a failing statement in a
    // script into a nonzero exit code. `args` goes to the shell as it is, so callers quote it. A
    // failed assert returns from this helper only.
    void psql(const std::string& db, const std::string& args) {
        const char* bin = std::getenv("K2_PG_BIN");
        const auto r =
            k2test::run(k2test::shellQuote(bin ? std::string(bin) + "/psql" : std::string("psql")) +
                        " -X -q -v ON_ERROR_STOP=1 -h " + k2test::shellQuote(k2test::pgHost()) +
                        " -p " + k2test::pgPort() + " -U postgres -d " + db + " " + args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Counts through the locking connection, because for PostgreSQL the target is not the database
    // in the program folder. Call it after the rollback to see what was really stored.
    int stored(const char* table) {
        k2::Query q(&locker_);
        q.addSql(std::string("select count(*) as n from ") + table);
        q.open();
        return q.fieldAsInteger("n");
    }

    k2::Connection locker_;
    // Stays empty for SQLite; a non-empty name tells TearDown to drop that database.
    std::string database_;
};

TEST_P(InterruptWhileLocked, TheInterruptCancelsTheWaitingStatementAndTheRunEndsAsInterrupted) {
    choose(folder.writeWorkbook("a.xls", productRows(3)));
    bool liveWhileWaiting = false;
    std::chrono::steady_clock::time_point interrupted;
    // A second after the first row began, the run waits for the lock.
    whenStatusIs("转换(1/3)", [&] {
        QTimer::singleShot(1000, &window, [&] {
            liveWhileWaiting = window.runInProgress() && window.Button1->isEnabled();
            interrupted = std::chrono::steady_clock::now();
            window.Button1->click();
        });
    });
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_TRUE(liveWhileWaiting);
    // The cancel ended the wait, not the command timeout (60 s).
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(60));
    ASSERT_EQ(dialogs.notices.size(), 1u) << dialogs.notices.back().text.toStdString();
    EXPECT_EQ(dialogs.notices[0].kind, NoticeKind::Exclamation);
    EXPECT_EQ(dialogs.notices[0].text, "档案转换已中断！");
    EXPECT_FALSE(window.runInProgress());
    locker_.rollback();
    EXPECT_EQ(stored("spda"), 0);
    EXPECT_EQ(stored("spdw"), 0);
}

// The parameter is also the last part of the test name. SetUp compares it with "Postgres" and
// treats other values as SQLite.
INSTANTIATE_TEST_SUITE_P(Engines, InterruptWhileLocked, ::testing::Values("Sqlite", "Postgres"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Commands, OtherCommandsCannotStartDuringARun) {
    choose(folder.writeWorkbook("a.xls", productRows(4)));
    // The handlers are called directly because a click on a disabled button does nothing and would
    // not reach their own check.
    whenStatusIs("转换(2/4)", [this] {
        // Even called directly, the handlers refuse while the run goes on.
        window.BitBtn3Click(window.BitBtn3);
        window.btnClick(window.btn);
        window.SpdaBitBtnClick(window.SpdaBitBtn);
    });
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_EQ(dialogs.fileDialogs, 1);  // the choice before the run
    // Only the closing notice may appear. A clearing that got through would have added its
    // question, and a second file choice would have raised the dialog count above 1.
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"档案转换完毕！"});
    EXPECT_EQ(count("spda"), 4);
}

// `close()` during a run is only remembered: the window stays visible through the remaining rows
// and the closing notice, and is hidden afterwards. Both flags start as false, so a callback that
// is never called fails the test too.
TEST_F(Commands, ClosingTheWindowDuringARunLetsTheRunFinishThenCloses) {
    choose(folder.writeWorkbook("a.xls", productRows(4)));
    bool visibleAfterClose = false;
    bool visibleAtClosingMessage = false;
    whenStatusIs("转换(2/4)", [this, &visibleAfterClose] {
        window.close();
        visibleAfterClose = window.isVisible();
    });
    dialogs.onNotice = [this, &visibleAtClosingMessage](const k2::Notice&) {
        visibleAtClosingMessage = window.isVisible();
    };
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_TRUE(visibleAtClosingMessage);
    EXPECT_EQ(count("spda"), 4);
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"档案转换完毕！"});
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Commands, AFailedRunShowsTheErrorBoxKeepsTheRowsDoneAndReturnsToIdle) {
    // The database refuses the third row. (A cell that does not convert stops
    // the run before anything is written.)
    folder.query(
        "create trigger refuse_third before insert on spdw when new.sptm = '6900000000003' "
        "begin select raise(abort, 'refused by the shop''s rule'); end");
    choose(folder.writeWorkbook("bad.xls", productRows(4)));
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_EQ(count("spda"), 2);
    EXPECT_EQ(count("spdw"), 2);
    EXPECT_EQ(window.xxLabel->text(), "转换(3/4)");
    ASSERT_EQ(dialogs.notices.size(), 1u);
    const auto& box = dialogs.notices[0];
    EXPECT_EQ(box.kind, NoticeKind::Error);
    EXPECT_EQ(box.title, window.windowTitle());
    EXPECT_EQ(k2test::placeOf(box.text.toStdString(), "Row"), "4") << box.text.toStdString();
    EXPECT_FALSE(window.runInProgress());
    for (QPushButton* b : {window.btn, window.BitBtn3, window.SpdaBitBtn})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

// The data-link file's password is a barcode that is stored already and is
// in the reason that the database gives for refusing a row: texts that no
// layer knows for a secret. The memo and the error box mask it, and from
// the run on the window cannot be dumped.
TEST_F(Commands, APasswordOfTheDataLinkFileShowsNowhereAndTheWindowCannotBeDumped) {
    // 13 digits: =zdytm() stores a 69 barcode cut to 13, and the duplicate
    // check looks up what it stores.
    const std::string secret = "6900000000027";
    k2test::writeFile(folder.dir() / "目标数据库连接.udl",
                      k2test::udlBytes("Provider=SQLite;Data Source=target.db;Password=" + secret));
    folder.query("insert into spdw (objid, sptm) values ('0000001', '" + secret + "')");
    folder.query(
        "create trigger refuse_third before insert on spdw when new.sptm = '6900000000003' "
        "begin select raise(abort, 'refused, ask " +
        secret + "'); end");
    std::string rows = productRows(3);
    // The stored barcode comes first, before the refused row ends the run.
    rows.insert(rows.find("]") + 1, R"(,[")" + secret + R"(","再来","0101","","个",1,2])");
    choose(folder.writeWorkbook("secret.xls", rows));
    window.SpdaBitBtn->click();
    waitForCommand();
    const QString memo = window.Memo1->toPlainText();
    EXPECT_TRUE(memo.contains("条码重复:****")) << memo.toStdString();
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_TRUE(dialogs.notices[0].text.contains("refused, ask ****"))
        << dialogs.notices[0].text.toStdString();
    for (const QString& text :
         {memo, window.xxLabel->text(), dialogs.notices[0].text, dialogs.notices[0].title})
        EXPECT_FALSE(text.contains(QString::fromStdString(secret))) << text.toStdString();
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

TEST_F(Commands, ClearingAsksFirstAndEmptiesBothTablesOnlyOnOk) {
    choose(folder.writeWorkbook("a.xls", productRows(3)));
    window.SpdaBitBtn->click();
    waitForCommand();
    ASSERT_EQ(count("spda"), 3);
    // A row in a table that clearing must leave alone.
    folder.query("insert into xx (objid, fvalue) values ('keep', '1')");

    dialogs.notices.clear();
    // The first pass refuses the question, which must leave all rows and show no further notice.
    // The second agrees to it.
    dialogs.answers = {false};
    window.BitBtn3->click();
    waitForCommand();
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].kind, NoticeKind::Question);
    EXPECT_EQ(dialogs.notices[0].title, "提示");
    EXPECT_EQ(dialogs.notices[0].text, "真要清空档案吗？");
    EXPECT_EQ(count("spda"), 3);
    EXPECT_EQ(count("spdw"), 3);

    dialogs.notices.clear();
    dialogs.answers = {true};
    window.BitBtn3->click();
    waitForCommand();
    EXPECT_EQ(dialogs.texts(), (std::vector<QString>{"真要清空档案吗？", "档案删除完毕！"}));
    EXPECT_EQ(dialogs.notices[1].kind, NoticeKind::Exclamation);
    EXPECT_EQ(dialogs.notices[1].title, "提示");
    EXPECT_EQ(count("spda"), 0);
    EXPECT_EQ(count("spdw"), 0);
    // The 'keep' row and one other are both still there, so clearing touched only spda and spdw.
    EXPECT_EQ(count("xx"), 2);
}

TEST_F(Commands, ClearingWithoutADataLinkFileFailsIntoTheErrorBox) {
    std::filesystem::remove(folder.dir() / "目标数据库连接.udl");
    window.BitBtn3->click();
    waitForCommand();
    // The question comes first and the failure second, so the missing file is reported only after
    // the user has been asked.
    ASSERT_EQ(dialogs.notices.size(), 2u);
    EXPECT_EQ(dialogs.notices[1].kind, NoticeKind::Error);
    EXPECT_TRUE(dialogs.notices[1].text.contains("目标数据库连接.udl"))
        << dialogs.notices[1].text.toStdString();
}

TEST_F(Commands, AKeyOnTheFocusedClearButtonAsksAndCancelDoesNothing) {
    // Keyboard focus needs an active window, and the activation takes effect once events are
    // processed. The assertion below makes sure that the key really goes to the clear button.
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), window.BitBtn3);
    // One row to lose: with an empty table, a clearing that ignored the refusal would go
    // unnoticed.
    folder.query("insert into spda (objid) values ('0100001')");
    dialogs.answers = {false};
    // Space presses the focused button on key release.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(window.BitBtn3, &press);
    QApplication::sendEvent(window.BitBtn3, &release);
    waitForCommand();
    EXPECT_EQ(dialogs.texts(), std::vector<QString>{"真要清空档案吗？"});
    EXPECT_EQ(count("spda"), 1);
}

}  // namespace

namespace {

TEST_F(Commands, TheFileDialogOpensInTheFolderOfTheLastChosenWorkbookAfterARestart) {
    const auto sub = folder.dir() / "商品";
    std::filesystem::create_directory(sub);
    const std::string xls = folder.writeWorkbook("商品/a.xls", productRows(1));
    choose(xls);
    // A new window, as after a restart: the folder comes from the settings.
    k2::TForm1 next;
    next.setDialogs(&dialogs);
    // No answer is set, so this dialog is cancelled; the test only needs the folder it was opened
    // in.
    next.btn->click();
    EXPECT_EQ(dialogs.dialogDirectory, QString::fromStdString(sub.string()));
}

TEST_F(Commands, AWorkbookDroppedOnTheWindowIsChosenAsWithTheFileButton) {
    const std::string xls = folder.writeWorkbook("dropped.xls", productRows(3));
    // The events keep only a pointer to the MIME data, so it has to outlive them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(xls))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The events are sent by hand in the order a real drag produces: the window accepts the enter
    // event first and then receives the drop. The drop opens the workbook at once, with no file
    // dialog.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(window.fileEdit->text().toStdString(), xls);
    EXPECT_EQ(window.xxLabel->text(), "共(3)条");
    EXPECT_EQ(dialogs.fileDialogs, 0);

    // Text is no workbook.
    QMimeData text;
    text.setText("a.xls");
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                              Qt::NoModifier);
    // Starting from not accepted, the flag could turn true only if the window accepted the text.
    textEnter.setAccepted(false);
    QApplication::sendEvent(&window, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
}

// The real file dialog: its name box's completion list goes with it.
TEST(RealDialogs, TheFileDialogsCompletionListClosesWithTheDialog) {
    k2::QtDialogs dialogs;
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    QWidget* popup = nullptr;
    QTimer::singleShot(0, [&] {
        auto* completer = dialog.findChild<QCompleter*>();
        ASSERT_NE(completer, nullptr);
        popup = completer->popup();
        popup->show();  // as while a name is typed
        EXPECT_TRUE(popup->isVisible());
        static_cast<QDialog&>(dialog).done(QDialog::Accepted);  // as Enter on a name
    });
    dialogs.chooseFile(dialog);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible());
}

// The error box's text can be selected and copied, with the mouse and with
// the keyboard.
TEST(RealDialogs, TheErrorBoxTextCanBeSelected) {
    k2::QtDialogs dialogs;
    Qt::TextInteractionFlags flags;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        flags = box->textInteractionFlags();
        box->accept();
    });
    dialogs.showNotice(nullptr, {k2::NoticeKind::Error, "k2convert", "工作表缺少 1 列"});
    EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByKeyboard));
}

// The real message box, answered by keys.
TEST(RealDialogs, EnterInTheClearQuestionCancelsAndTheButtonsAreChinese) {
    // Set before the box is built, because the button texts compared at the end are the Chinese
    // ones.
    k2test::LanguageGuard chinese(k2::Language::Chinese);
    k2::QtDialogs dialogs;
    QString okText, cancelText;
    bool cancelIsDefault = false;
    // Queued before the box opens, since `showNotice` blocks until it is answered. The timer fires
    // inside the box's own event loop, where the box is the active modal widget and can be
    // inspected.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        okText = box->button(QMessageBox::Ok)->text();
        cancelText = box->button(QMessageBox::Cancel)->text();
        cancelIsDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
        // Return presses the default button. That is Cancel here, so a hasty Enter cannot clear
        // the tables, and `showNotice` returns false.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(box, &enter);
    });
    const bool answer =
        dialogs.showNotice(nullptr, {k2::NoticeKind::Question, "提示", "真要清空档案吗？"});
    EXPECT_FALSE(answer);
    EXPECT_TRUE(cancelIsDefault);
    EXPECT_EQ(okText, "确定");
    EXPECT_EQ(cancelText, "取消");
}

}  // namespace

// A worksheet that names the mapping's columns its own way: the window offers
// its columns with the likely ones chosen, converts once the user confirms,
// and offers the confirmed choice again for a worksheet with the same
// header. Cancelled, the run's failure is shown as before, with nothing stored.
TEST_F(Commands, ColumnsThatTheWorksheetNamesOtherwiseAreMatchedOnceTheUserConfirms) {
    // A column of its own makes the header, and so what is remembered, this test's.
    const std::string own = "备注" + std::to_string(std::random_device{}());
    const auto book = folder.writeWorkbook(
        "supplier.xls", R"([["条码","商品名称","类别编码","规格","单位","进价","零售价","单价",")" +
                            own + R"("],["6900000000001","可乐","0101","","个",1,2,3,""]])");
    choose(book);
    window.SpdaBitBtn->click();
    waitForCommand();
    ASSERT_EQ(dialogs.columnChoices.size(), 1u);
    const auto& offered = dialogs.columnChoices[0];
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].name, "商品条码");
    EXPECT_EQ(offered[0].columns,
              (QStringList{"条码", "零售价", "单价", QString::fromStdString(own)}));
    EXPECT_EQ(offered[0].proposed, 0);
    EXPECT_EQ(offered[1].name, "售价");
    EXPECT_EQ(offered[1].proposed, 1);
    // Cancelled: the failure as it was, nothing stored.
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].kind, NoticeKind::Error);
    EXPECT_EQ(count("spda"), 0);

    // The user picks 单价 for 售价 instead of the proposed 零售价.
    dialogs.chosenColumns = std::vector<int>{0, 2};
    window.SpdaBitBtn->click();
    waitForCommand();
    EXPECT_EQ(folder.query("select sj from spda"), std::vector<std::string>{"3"});
    EXPECT_EQ(dialogs.notices.back().text, "档案转换完毕！");

    // The same header again, in a workbook chosen anew: the user's choice is offered.
    folder.query("delete from spda");
    folder.query("delete from spdw");
    dialogs.chosenColumns.reset();
    choose(book);
    window.SpdaBitBtn->click();
    waitForCommand();
    ASSERT_EQ(dialogs.columnChoices.size(), 3u);
    EXPECT_EQ(dialogs.columnChoices[2][1].proposed, 2);
}

// "撤销上次转换" asks first, with 取消 for an answer nothing changes; with OK
// the run's products go and the window says how many. Without a run left
// it says so and changes nothing.
TEST_F(Commands, UndoAsksFirstAndTakesBackTheLastRun) {
    choose(folder.writeWorkbook("a.xls", productRows(3)));
    window.SpdaBitBtn->click();
    waitForCommand();
    ASSERT_EQ(count("spda"), 3);
    const std::size_t before = dialogs.notices.size();

    dialogs.answers = {false};
    window.UndoBtn->click();
    waitForCommand();
    ASSERT_EQ(dialogs.notices.size(), before + 1);
    EXPECT_EQ(dialogs.notices[before].kind, NoticeKind::Question);
    EXPECT_EQ(count("spda"), 3);

    dialogs.answers = {true};
    window.UndoBtn->click();
    waitForCommand();
    EXPECT_EQ(count("spda"), 0);
    EXPECT_EQ(count("spdw"), 0);
    EXPECT_NE(dialogs.notices.back().text.indexOf("3"), -1)
        << dialogs.notices.back().text.toStdString();

    const std::size_t undone = dialogs.notices.size();
    window.UndoBtn->click();
    waitForCommand();
    ASSERT_EQ(dialogs.notices.size(), undone + 1);
    EXPECT_NE(dialogs.notices.back().kind, NoticeKind::Question);
    EXPECT_FALSE(window.runInProgress());
}

// "保存结果" is enabled once a run has ended and saves its report where the
// save dialog says; a cancelled dialog saves nothing.
TEST_F(Commands, SaveResultWritesTheLastRunsReport) {
    EXPECT_FALSE(window.SaveBtn->isEnabled());
    folder.query("insert into spdw (objid, sptm) values ('0199999', '6900000000002')");
    choose(folder.writeWorkbook("a.xls", productRows(3)));
    window.SpdaBitBtn->click();
    waitForCommand();
    ASSERT_TRUE(window.SaveBtn->isEnabled());

    const auto report = folder.dir() / "结果.xlsx";
    window.SaveBtn->click();
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_EQ(dialogs.dialogAcceptMode, QFileDialog::AcceptSave);

    dialogs.chosenFile = QString::fromStdString(report.string());
    window.SaveBtn->click();
    dialogs.chosenFile.reset();
    ASSERT_TRUE(std::filesystem::exists(report));
    // A zip package, as an .xlsx is.
    EXPECT_EQ(k2test::readFile(report).substr(0, 2), "PK");
    EXPECT_NE(dialogs.notices.back().text.indexOf(QString::fromStdString(report.string())), -1);
}
