// k2convert-batch: the conversion run and the clear command without a window,
// for scripts and servers. Reads format.mdb and the data-link file from its
// own directory, as the window does.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/WorkbookPreview.h"
#include "convert/Commands.h"
#include "convert/DataComponents.h"
#include "convert/RunReport.h"
#include "convert/RunState.h"
#include "convert/WorksheetCheck.h"
#include "data/AppPaths.h"
#include "data/DataError.h"
#include "data/Secrets.h"
#include "data/Translations.h"
#include "data/workbook/Sheet.h"
#include "text/Gbk.h"
#include "text/StrUtils.h"

namespace {

constexpr const char* kProgram = "k2convert-batch";

// The signal that asked the run to stop (SIGINT, SIGTERM or SIGHUP), 0 for none.
volatile sig_atomic_t g_stopSignal = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onStopSignal(int signal) {
    if (g_stopSignal == 0) g_stopSignal = signal;
    // A second one ends the program at once; every committed row is whole.
    for (int s : kStopSignals) ::signal(s, SIG_DFL);
}

// The target of the command under way, for the statement canceller.
std::atomic<k2::Connection*> g_target{nullptr};

// A stop signal is honoured between rows. When the run has not stopped half
// a second later, a statement is waiting (for a lock, for a server that does
// not answer): this thread asks the database to cancel it, and the run then
// ends as interrupted.
class StatementCanceller {
public:
    StatementCanceller() : thread_([this] { watch(); }) {}
    // The watch is woken at once: the program does not wait out its pause.
    ~StatementCanceller() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    StatementCanceller(const StatementCanceller&) = delete;
    StatementCanceller& operator=(const StatementCanceller&) = delete;

private:
    void watch() {
        using namespace std::chrono_literals;
        auto signalled = std::chrono::steady_clock::time_point::max();
        bool cancelled = false;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, 50ms, [this] { return done_; })) {
            const auto now = std::chrono::steady_clock::now();
            if (g_stopSignal == 0) {
                signalled = std::chrono::steady_clock::time_point::max();
                cancelled = false;
                continue;
            }
            if (signalled == std::chrono::steady_clock::time_point::max()) signalled = now;
            if (!cancelled && now - signalled >= 500ms) {
                if (k2::Connection* target = g_target.load()) target->cancelStatement();
                cancelled = true;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;  // under mutex_
    std::thread thread_;
};

// Ctrl-C, a service manager's SIGTERM and a closed terminal's SIGHUP stop
// the run between rows. A closed standard output does not end the program:
// writes then fail, and the run reports it at its end.
void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kStopSignals) sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Output is UTF-8; the engine speaks GBK. Every text of the engine passes
// here, and the scrubber with it, before it is written.
std::string utf8(const std::string& gbk) {
    return k2::scrubSecrets(k2::text::gbkToUtf8(gbk));
}

// A failure on standard error: "k2convert-batch: " and the message.
void printFailure(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, k2::scrubSecrets(message).c_str());
}

// The progress line 转换(i/n): on a terminal only, at most ten times a second,
// cleared before any other output and drawn again after it, so that it stays
// the last line on the screen, and cleared at the end, so that no stale
// progress text is left there.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled) {}

    void show(const std::string& line) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (everShown_ && now - lastShown_ < kInterval) return;
        lastShown_ = now;
        everShown_ = true;
        last_ = line;
        draw();
    }
    // After other output: the last progress text again, if one was cleared
    // for it.
    void restore() {
        if (!cleared_) return;
        cleared_ = false;
        draw();
    }
    // Whether a line given now would be shown.
    bool due() const {
        return enabled_ &&
               (!everShown_ || std::chrono::steady_clock::now() - lastShown_ >= kInterval);
    }
    void clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
        cleared_ = true;
    }
    // At the end: cleared, and not drawn again.
    void end() {
        clear();
        cleared_ = false;
    }

private:
    void draw() {
        std::fprintf(stderr, "\r\033[K%s", last_.c_str());
        std::fflush(stderr);
        shown_ = true;
        cleared_ = false;
    }

    static constexpr std::chrono::milliseconds kInterval{100};
    bool enabled_;
    bool shown_ = false;
    bool cleared_ = false;  // cleared for other output, to be drawn again
    std::string last_;
    bool everShown_ = false;
    std::chrono::steady_clock::time_point lastShown_;
};

struct Options {
    bool clear = false;
    bool undoLast = false;  // --undo-last: undo the last run not undone yet
    bool yes = false;
    bool quiet = false;
    bool sheets = false;                // --sheets: list the worksheets
    bool preview = false;               // --preview: show the worksheet table
    std::optional<std::string> sheet;   // --sheet NAME (UTF-8); Sheet1 without it
    std::optional<int> rows;            // --rows N of the preview (20; 0 for all)
    std::optional<int> show;            // --show N: the first N rows as stored, as CSV
    std::optional<std::string> report;  // --report FILE: the run's report as .xlsx
    bool dryRun = false;
    // --column NAME=COLUMN: the worksheet's COLUMN is the mapping's NAME (UTF-8).
    std::vector<std::pair<std::string, std::string>> columns;
    bool updateExisting = false;  // --update-existing: update stored products
    std::optional<std::string> workbook;
};

class BatchShell : public k2::RunShell {
public:
    explicit BatchShell(const Options& options)
        : options_(options),
          progress_(!options.quiet && isatty(STDERR_FILENO)),
          stdoutOnTerminal_(isatty(STDOUT_FILENO)) {}

    void setStatus(const std::string& text) override {
        const std::string line = utf8(text);
        if (line.starts_with("转换(")) {
            progress_.show(line);
            return;
        }
        print(line);
    }
    bool showsProgress() const override { return progress_.due(); }
    void pumpMessages() override {}
    void addMemoLine(const std::string& text) override { print(utf8(text)); }
    void clearMemo() override {}
    void showNotice(const std::string& text) override { print(utf8(text)); }
    void showPlainMessage(const std::string& text) override { showNotice(text); }
    // A warning goes where the failures go, also with --quiet.
    void showWarning(const std::string& text) override {
        progress_.clear();
        printFailure(utf8(text));
        progress_.restore();
    }
    // The summary is printed also with --quiet.
    void showSummary(const std::string& text) override {
        if (stdoutOnTerminal_) progress_.clear();
        std::printf("%s\n", utf8(text).c_str());
        std::fflush(stdout);
        progress_.restore();
    }
    bool confirm(const std::string& text) override {
        if (options_.yes) return true;
        progress_.clear();
        // Without a terminal nobody can answer: a script says --yes.
        if (!isatty(STDIN_FILENO)) {
            printFailure((options_.undoLast
                              ? QCoreApplication::translate(
                                    "app",
                                    "--undo-last asks before it removes the products, and only a "
                                    "terminal can answer: give --yes to undo without asking.")
                              : QCoreApplication::translate(
                                    "app",
                                    "--clear asks before it empties the tables, and only a "
                                    "terminal can answer: give --yes to clear without asking."))
                             .toStdString());
            return false;
        }
        std::printf("%s", QCoreApplication::translate("app", "%1 [y/N] ")
                              .arg(QString::fromStdString(utf8(text)))
                              .toStdString()
                              .c_str());
        std::fflush(stdout);
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            // End of input (Ctrl-D) leaves the cursor after the question.
            std::printf("\n");
            return false;
        }
        return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" ||
               answer == "是";
    }
    // Waiting for another run's claim: on standard error, as the progress is.
    void showWaiting(const std::string& text) override {
        progress_.clear();
        std::fprintf(stderr, "%s: %s\n", kProgram, utf8(text).c_str());
        progress_.restore();
    }
    bool stopRequested() const override { return g_stopSignal != 0; }
    void clearStopRequested() override { g_stopSignal = 0; }

    void endProgress() { progress_.end(); }
    // Lines that standard output did not take (a closed pipe, a full disk).
    int lostLines() const { return lostLines_; }

private:
    // What a run shows on standard output; --quiet keeps it to itself.
    void print(const std::string& line) {
        if (options_.quiet) return;
        // The progress line shares the screen only with a terminal's output.
        if (stdoutOnTerminal_) progress_.clear();
        if (std::printf("%s\n", line.c_str()) < 0 || std::fflush(stdout) != 0) {
            ++lostLines_;
            std::clearerr(stdout);
        }
        progress_.restore();
    }

    const Options& options_;
    int lostLines_ = 0;
    ProgressLine progress_;
    bool stdoutOnTerminal_;
};

void usage(std::FILE* out) {
    const QString text = QCoreApplication::translate(
        "app",
        "Usage:\n"
        "  %1 [OPTIONS] WORKBOOK.xls   convert the workbook's Sheet1 into the product tables\n"
        "  %1 --clear [--yes]          empty the product tables spda and spdw\n"
        "  %1 --undo-last [--yes]      undo the last conversion that is not undone yet\n"
        "  %1 --sheets WORKBOOK        list the workbook's worksheets, one per line\n"
        "  %1 --preview [--sheet NAME] [--rows N] WORKBOOK\n"
        "                              show the worksheet as the conversion reads it\n"
        "\n"
        "A workbook is an .xls, .xlsx, .ods or .csv file.\n"
        "\n"
        "Options:\n"
        "  --clear       empty spda and spdw; asks first on the terminal\n"
        "  --undo-last   remove the products that the last run not yet undone stored;\n"
        "                asks first on the terminal\n"
        "  -y, --yes     with --clear or --undo-last: do not ask\n"
        "  -q, --quiet   print only failures and the summary of the run\n"
        "  --sheet NAME  read the worksheet NAME instead of Sheet1\n"
        "  --column NAME=COLUMN\n"
        "                read the mapping's column NAME from the worksheet's column COLUMN,\n"
        "                for a worksheet that names it otherwise; once for each such column\n"
        "  --sheets      print the names of the workbook's worksheets\n"
        "  --preview     print the worksheet table as CSV: the column names as the\n"
        "                conversion names them, then the rows as it reads them\n"
        "  --rows N      with --preview: N rows (20 by default, 0 for all)\n"
        "  --dry-run     a trial run: convert the whole workbook, then undo it; it says\n"
        "                that nothing was stored\n"
        "  --show N      print the first N converted rows as they are stored, as CSV\n"
        "  --report FILE save the run's report as an .xlsx workbook: the summary, the\n"
        "                rows skipped as stored already, the in-store codes, the bad cells\n"
        "  --update-existing\n"
        "                update the stored products of the workbook's rows (found by\n"
        "                their barcode) instead of skipping them\n"
        "  -h, --help    print this help\n"
        "  --version     print the version\n"
        "\n"
        "Examples:\n"
        "  %1 商品.xls\n"
        "  %1 --sheet 商品 商品.xlsx\n"
        "  %1 --column 商品条码=条码 --column 售价=零售价 商品.xls\n"
        "  %1 --preview --rows 5 商品.csv\n"
        "  %1 --quiet 商品.xls >> convert.log\n"
        "  %1 --dry-run --show 5 商品.xls\n"
        "  %1 --report 转换结果.xlsx 商品.xls\n"
        "  %1 --update-existing 商品.xls\n"
        "  %1 --clear\n"
        "  %1 --clear --yes\n"
        "  %1 --undo-last\n"
        "\n"
        "format.mdb and 目标数据库连接.udl are read from %2;\n"
        "--sheets and --preview read neither.\n"
        "Exit status: 0 done, 1 failure, 2 wrong arguments, 3 clearing or undoing not\n"
        "confirmed, 4 nothing to undo, 130 interrupted (Ctrl-C), 143 stopped by SIGTERM,\n"
        "129 by SIGHUP.\n");
    std::fputs(text.arg(QString::fromLatin1(kProgram), QString::fromStdString(k2::configDir()))
                   .toStdString()
                   .c_str(),
               out);
}

// A wrong argument: says what is wrong, and where the usage is.
int wrongArguments(const QString& what) {
    printFailure(what.toStdString());
    std::fprintf(stderr, "%s\n",
                 QCoreApplication::translate("app", "Run %1 --help for the usage.")
                     .arg(QString::fromLatin1(kProgram))
                     .toStdString()
                     .c_str());
    return 2;
}

// The options that only set a flag; false when `arg` is none of them.
bool readFlag(std::string_view arg, Options& options) {
    if (arg == "--clear")
        options.clear = true;
    else if (arg == "--undo-last")
        options.undoLast = true;
    else if (arg == "--yes" || arg == "-y")
        options.yes = true;
    else if (arg == "--quiet" || arg == "-q")
        options.quiet = true;
    else if (arg == "--sheets")
        options.sheets = true;
    else if (arg == "--preview")
        options.preview = true;
    else if (arg == "--dry-run")
        options.dryRun = true;
    else if (arg == "--update-existing")
        options.updateExisting = true;
    else
        return false;
    return true;
}

// Options that do not go together, or a missing workbook.
std::optional<int> checkCombination(const Options& options) {
    if (int{options.clear} + int{options.undoLast} + int{options.sheets} + int{options.preview} > 1)
        return wrongArguments(QCoreApplication::translate(
            "app", "--clear, --undo-last, --sheets and --preview do not go together"));
    if (options.rows && !options.preview)
        return wrongArguments(
            QCoreApplication::translate("app", "--rows goes with --preview only"));
    if (options.sheet && (options.clear || options.undoLast || options.sheets))
        return wrongArguments(
            QCoreApplication::translate("app", "--sheet goes with a conversion or --preview only"));
    if ((options.sheets || options.preview) && !options.workbook)
        return wrongArguments(QCoreApplication::translate("app", "give the workbook to read"));
    if (options.dryRun && (options.clear || options.undoLast || options.sheets || options.preview))
        return wrongArguments(
            QCoreApplication::translate("app", "--dry-run goes with a conversion only"));
    if (!options.columns.empty() &&
        (options.clear || options.undoLast || options.sheets || options.preview))
        return wrongArguments(
            QCoreApplication::translate("app", "--column goes with a conversion only"));
    if ((options.show || options.report) &&
        (options.clear || options.undoLast || options.sheets || options.preview))
        return wrongArguments(
            QCoreApplication::translate("app", "--show and --report go with a conversion only"));
    if (options.updateExisting &&
        (options.clear || options.undoLast || options.sheets || options.preview))
        return wrongArguments(
            QCoreApplication::translate("app", "--update-existing goes with a conversion only"));
    if (options.sheets || options.preview) return std::nullopt;
    if (options.clear && options.workbook)
        return wrongArguments(QCoreApplication::translate("app", "--clear takes no workbook"));
    if (options.undoLast && options.workbook)
        return wrongArguments(QCoreApplication::translate("app", "--undo-last takes no workbook"));
    if (!options.clear && !options.undoLast && !options.workbook)
        return wrongArguments(
            QCoreApplication::translate("app", "give the workbook to convert, or --clear"));
    if (options.yes && !options.clear && !options.undoLast)
        return wrongArguments(
            QCoreApplication::translate("app", "--yes goes with --clear or --undo-last only"));
    return std::nullopt;
}

// The options that take a value: --sheet NAME, --rows N, --show N, --report
// FILE. False when `arg` is none of them; an exit status for a missing or
// wrong value.
bool readValue(int argc, char** argv, int& i, Options& options, std::optional<int>& status) {
    const std::string_view arg = argv[i];
    if (arg != "--sheet" && arg != "--rows" && arg != "--column" && arg != "--show" &&
        arg != "--report")
        return false;
    if (i + 1 == argc) {
        status = wrongArguments(
            QCoreApplication::translate("app", "%1 needs a value").arg(QString::fromUtf8(arg)));
        return true;
    }
    const std::string value = argv[++i];
    if (arg == "--sheet") {
        options.sheet = value;
        return true;
    }
    if (arg == "--column") {
        const std::size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
            status =
                wrongArguments(QCoreApplication::translate(
                                   "app",
                                   "--column takes the mapping's column and the worksheet's, as in "
                                   "--column 商品条码=条码, not %1")
                                   .arg(QString::fromStdString(value)));
            return true;
        }
        options.columns.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        return true;
    }
    if (arg == "--report") {
        options.report = value;
        return true;
    }
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos) {
        status = wrongArguments(
            arg == "--rows"
                ? QCoreApplication::translate("app",
                                              "--rows takes a number of rows (0 for all), not %1")
                      .arg(QString::fromStdString(value))
                : QCoreApplication::translate("app", "--show takes a number of rows, not %1")
                      .arg(QString::fromStdString(value)));
        return true;
    }
    (arg == "--rows" ? options.rows : options.show) = std::stoi(value);
    return true;
}

// Reads the arguments into `options`; an exit status when the program is
// done with them (help, version, wrong arguments).
std::optional<int> parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (readFlag(arg, options)) continue;
        std::optional<int> status;
        if (readValue(argc, argv, i, options, status)) {
            if (status) return status;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("%s %s\n", kProgram, K2_VERSION);
            return 0;
        }
        if (arg.starts_with('-') && arg != "--")
            return wrongArguments(QCoreApplication::translate("app", "unknown option %1")
                                      .arg(QString::fromUtf8(arg)));
        if (arg == "--" && ++i == argc) break;
        if (options.workbook)
            return wrongArguments(QCoreApplication::translate(
                "app", "give one workbook only: more than one was given"));
        options.workbook = argv[i];
    }
    return checkCombination(options);
}

// A sheet name from the command line (UTF-8) as the engine names sheets.
std::string sheetName(const Options& options) {
    return options.sheet ? k2::text::utf8ToGbk(*options.sheet) : std::string("Sheet1");
}

// Set when opening the workbook's worksheet failed: only then may the
// failure be a missing Sheet1.
bool g_worksheetFailed = false;

// Runs `open`, which opens the worksheet, noting a failure.
template <class Open>
void openWorksheet(Open&& open) {
    try {
        open();
    } catch (const k2::DataError&) {
        g_worksheetFailed = true;
        throw;
    }
}

// Without --sheet, a workbook that has no Sheet1 fails with a message that
// lists its worksheets; on the command line the way out is --sheet, which the
// message cannot name, so it goes on a line of its own after it.
void hintSheetOption(const Options& options) {
    if (!g_worksheetFailed || options.sheet || !options.workbook) return;
    std::unique_ptr<k2::workbook::WorkbookFile> workbook;
    try {
        workbook = k2::workbook::openWorkbookFile(*options.workbook);
    } catch (const k2::DataError&) {
        return;
    }
    if (workbook->findSheet("Sheet1") >= 0 || workbook->sheetNames().empty()) return;
    const QString first = QString::fromStdString(k2::text::gbkToUtf8(workbook->sheetNames()[0]));
    printFailure(QCoreApplication::translate(
                     "app", "give the worksheet to read with --sheet, for example: --sheet \"%1\"")
                     .arg(first)
                     .toStdString());
}

// `word` as a shell reads it back: in single quotes where it holds a blank or
// a character that the shell gives a meaning.
QString shellWord(const QString& word) {
    static const QString special = QStringLiteral(" \t\n'\"\\$`&;|<>()*?[]{}!#~");
    if (std::none_of(word.begin(), word.end(), [](QChar c) { return special.contains(c); }))
        return word;
    QString quoted = word;
    quoted.replace('\'', QStringLiteral("'\\''"));
    return '\'' + quoted + '\'';
}

// A worksheet that names the mapping's columns its own way: the way out on
// the command line is --column, on a line of its own after the message.
void hintColumnOption(const std::exception& e) {
    const auto* missing = dynamic_cast<const k2::MissingColumns*>(&e);
    if (!missing) return;
    QStringList options;
    for (const k2::ColumnMatch& m : missing->proposals())
        options << "--column " +
                       shellWord(QString::fromStdString(k2::text::gbkToUtf8(m.name)) + '=' +
                                 QString::fromStdString(k2::text::gbkToUtf8(m.column)));
    if (options.isEmpty()) return;
    printFailure(QCoreApplication::translate(
                     "app", "to read these columns as the likely matches, convert again with: %1")
                     .arg(options.join(' '))
                     .toStdString());
}

// --show N: the first converted rows as they are stored, as CSV.
void printShownRows(const Options& options, const k2::RunRecord& record) {
    if (!options.show) return;
    std::vector<std::string> header;
    for (const std::string& column : record.columns) header.push_back(utf8(column));
    std::fputs(k2::csvLine(header).c_str(), stdout);
    for (const auto& row : record.rows) {
        std::vector<std::string> fields;
        for (const std::string& value : row) fields.push_back(utf8(value));
        std::fputs(k2::csvLine(fields).c_str(), stdout);
    }
    std::fflush(stdout);
}

// --report FILE, after the run however it ended. A report that cannot be
// written is a failure of its own; the run's outcome stands.
bool g_reportFailed = false;
void saveReport(const Options& options, k2::ReportHeading heading, const k2::RunRecord& record,
                const QString& outcome) {
    if (!options.report) return;
    heading.ended = k2::currentTimestamp();
    heading.outcome = outcome.toStdString();
    try {
        k2::writeRunReport(*options.report, heading, record);
    } catch (const std::exception& e) {
        printFailure(k2::failureMessage(e));
        g_reportFailed = true;
    }
}

int runCommand(const Options& options, BatchShell& shell) {
    // --sheets and --preview read the workbook only.
    if (options.sheets) {
        k2::printSheetNames(stdout, *options.workbook);
        return 0;
    }
    if (options.preview) {
        openWorksheet([&] {
            k2::printPreview(stdout, *options.workbook, sheetName(options),
                             options.rows.value_or(20), !options.sheet.has_value());
        });
        return 0;
    }
    k2::DataComponents dc;
    g_target = &dc.ADOConnection2;
    struct Forget {
        ~Forget() { g_target = nullptr; }
    } forget;
    const StatementCanceller canceller;
    if (options.clear) return k2::clearProductTables(dc, shell) ? 0 : 3;
    if (options.undoLast) {
        switch (k2::undoLastRun(dc, shell)) {
            case k2::UndoOutcome::Undone:
                return 0;
            case k2::UndoOutcome::Cancelled:
                return 3;
            case k2::UndoOutcome::NothingToUndo:
                return 4;
        }
    }
    dc.Excel_ADOTable.setTableName(sheetName(options) + "$");
    std::vector<k2::ColumnMatch> matches;
    for (const auto& [name, column] : options.columns)
        matches.push_back({k2::text::utf8ToGbk(name), k2::text::utf8ToGbk(column)});
    dc.Excel_ADOTable.setColumnMatches(std::move(matches));
    openWorksheet(
        [&] { k2::connectWorkbook(dc, shell, *options.workbook, !options.sheet.has_value()); });
    k2::RunRecord record;
    record.keepRows = options.show.value_or(0);
    k2::ReportHeading heading{
        *options.workbook, dc.Excel_ADOTable.tableName(), k2::currentTimestamp(), {}, {}, {}};
    if (heading.worksheet.ends_with('$')) heading.worksheet.pop_back();
    k2::RunOutcome outcome = k2::RunOutcome::NoWorkbook;
    try {
        outcome = k2::runConversion(dc, shell, *options.workbook, options.dryRun, &record,
                                    options.updateExisting);
    } catch (const std::exception& e) {
        heading.failure = k2::failureMessage(e);
        saveReport(options, heading, record, QCoreApplication::translate("app", "failed"));
        throw;
    }
    printShownRows(options, record);
    switch (outcome) {
        case k2::RunOutcome::Completed:
            saveReport(options, heading, record,
                       options.dryRun ? QCoreApplication::translate(
                                            "app", "trial run finished, nothing was stored")
                                      : QCoreApplication::translate("app", "completed"));
            return 0;
        case k2::RunOutcome::Interrupted:
            saveReport(options, heading, record,
                       options.dryRun ? QCoreApplication::translate(
                                            "app", "trial run interrupted, nothing was stored")
                                      : QCoreApplication::translate("app", "interrupted"));
            // 128 + the signal, as a shell reports a program that the signal ended.
            return 128 + (g_stopSignal != 0 ? static_cast<int>(g_stopSignal) : SIGINT);
        case k2::RunOutcome::NoWorkbook:
            return 2;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    k2::installMessageScrubber();
    k2::installTranslations(k2::languageFromEnvironment());
    // QCoreApplication takes the user's locale; only text from the workbook
    // follows its decimal separator, everything else reads numbers in "C".
    k2::text::captureDecimalSeparator();
    std::setlocale(LC_NUMERIC, "C");

    Options options;
    if (const auto status = parseArguments(argc, argv, options)) return *status;

    installSignalHandlers();
    BatchShell shell(options);
    int status = 1;
    try {
        status = runCommand(options, shell);
        shell.endProgress();
    } catch (const std::exception& e) {
        shell.endProgress();
        printFailure(k2::failureMessage(e));
        hintSheetOption(options);
        hintColumnOption(e);
    }
    if (g_reportFailed && status == 0) status = 1;
    if (shell.lostLines() > 0) {
        printFailure(QCoreApplication::translate(
                         "app",
                         "standard output was closed or could not be written: %n line(s) of "
                         "the run's output were lost. The run itself went on to its end as "
                         "reported here; read the result in the database, or run again with "
                         "the output going to a file.",
                         nullptr, shell.lostLines())
                         .toStdString());
        if (status == 0) status = 1;
    }
    return status;
}
