#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <stdexcept>

#include "app/TForm1.h"

#include "data/AppPaths.h"
#include "text/Gbk.h"

namespace k2test {

namespace {

// One application object for the whole test program.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // must outlast this call.
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        // Settings go to a folder of their own, not the user's.
        QStandardPaths::setTestModeEnabled(true);
        app_ = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] auto* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void check(const CommandResult& r, const std::string& what) {
    if (r.exitCode != 0) throw std::runtime_error(what + " failed: " + r.output);
}

}  // namespace

void waitForCommand(k2::TForm1& window) {
    // Without this check a command that has already ended would send no further signal, and the
    // loop would run into the time limit.
    if (!window.runInProgress()) return;
    QEventLoop loop;
    QObject::connect(&window, &k2::TForm1::commandFinished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so the timer cannot fire into a loop that is gone.
    // Exit code 1 tells the time limit from quit, which gives 0.
    QTimer::singleShot(std::chrono::minutes(2), &loop, [&loop] { loop.exit(1); });
    if (loop.exec() != 0) ADD_FAILURE() << "the window's command did not end within 2 minutes";
}

bool dragAndDrop(QWidget& control, const QMimeData& mime) {
    QWindow* window = control.window()->windowHandle();
    if (!window) throw std::runtime_error("dragAndDrop: the window is not shown");
    const QPointF at = control.mapTo(control.window(), control.rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

bool ScriptedDialogs::showNotice(QWidget*, const k2::Notice& notice) {
    notices.push_back(notice);
    if (onNotice) onNotice(notice);
    // Only a question uses up an answer. With answers {false}, a plain notice returns true and
    // leaves the queue alone; the next question returns false.
    if (notice.kind != k2::NoticeKind::Question || answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::chooseFile(QFileDialog& dialog) {
    ++fileDialogs;
    dialogTitle = dialog.windowTitle();
    dialogFilters = dialog.nameFilters();
    dialogSelectedFilter = dialog.selectedNameFilter();
    dialogFileMode = dialog.fileMode();
    dialogAcceptMode = dialog.acceptMode();
    dialogConfirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
    dialogDirectory = dialog.directory().absolutePath();
    return chosenFile;
}

std::optional<int> ScriptedDialogs::chooseSheet(QWidget*, const QStringList& sheets) {
    sheetLists.push_back(sheets);
    return chosenSheet;
}

std::optional<std::vector<int>> ScriptedDialogs::matchColumns(
    QWidget*, const QString&, const std::vector<k2::ColumnChoice>& choices) {
    columnChoices.push_back(choices);
    if (!chosenColumns || !chosenColumns->empty()) return chosenColumns;
    std::vector<int> proposed;
    for (const auto& c : choices) proposed.push_back(c.proposed);
    return proposed;
}

std::vector<QString> ScriptedDialogs::texts() const {
    std::vector<QString> out;
    for (const auto& n : notices) out.push_back(n.text);
    return out;
}

ProgramFolder::ProgramFolder() {
    const std::string schema = (sourceDir() / "defaults" / "schema.sql").string();
    database_ = (dir_ / "target.db").string();
    check(run("sqlite3 " + shellQuote(database_) + " < " + shellQuote(schema)), "sqlite3");
    writeFile(dir_ / "目标数据库连接.udl", udlBytes("Provider=SQLite;Data Source=target.db"));
    writeDefaultMappingStore(dir_.path());
    // Set last: if an earlier step throws, the destructor does not run, and the changed folder
    // would stay in force for later tests.
    k2::setExecutableDirForTesting(dir_.path().string() + "/");
}

ProgramFolder::~ProgramFolder() {
    k2::setExecutableDirForTesting("");
}

std::string ProgramFolder::writeWorkbook(const std::string& name, const std::string& jsonRows) {
    const auto json = dir_ / (name + ".json");
    const auto xls = dir_ / name;
    writeFile(json, "{\"rows\": " + jsonRows + "}");
    check(run("/usr/bin/python3 " +
              shellQuote((sourceDir() / "tests/tools/xls_from_json.py").string()) + " " +
              shellQuote(xls.string()) + " < " + shellQuote(json.string())),
          "xls_from_json");
    return xls.string();
}

std::vector<std::string> ProgramFolder::query(const std::string& sql) {
    const CommandResult r =
        run("sqlite3 -separator '|' " + shellQuote(database_) + " " + shellQuote(sql));
    check(r, "query " + sql);
    return splitLines(r.output);
}

std::string productRows(int count) {
    std::string out = R"([["商品条码","商品名称","类别编码","规格","单位","进价","售价"])";
    for (int i = 1; i <= count; ++i) {
        char barcode[16];
        // Two digits and eleven padded ones make 13 characters: i = 7 gives 6900000000007. A count
        // of 0 leaves the header alone.
        std::snprintf(barcode, sizeof barcode, "69%011d", i);
        out += std::string(R"(,[")") + barcode + R"(","商品)" + std::to_string(i) +
               R"(","0101","","个",1,2])";
    }
    return out + "]";
}

}  // namespace k2test
