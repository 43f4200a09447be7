// k2convert-batch: the conversion run and the clear command without a window,
// for scripts and servers. Reads format.mdb and the data-link file from its
// own directory, as the window does.
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "convert/Commands.h"
#include "convert/DataComponents.h"
#include "data/DataError.h"
#include "data/Translations.h"
#include "text/Gbk.h"
#include "text/StrUtils.h"

namespace {

volatile sig_atomic_t g_stopRequested = 0;

void onInterrupt(int) {
    g_stopRequested = 1;
    // A second Ctrl-C ends the program at once; every converted row is
    // already committed on its own.
    signal(SIGINT, SIG_DFL);
}

// Output is UTF-8; the engine speaks GBK.
std::string utf8(const std::string& gbk) {
    return k2::text::gbkToUtf8(gbk);
}

class BatchShell : public k2::RunShell {
public:
    explicit BatchShell(bool assumeYes) : assumeYes_(assumeYes), progress_(isatty(STDERR_FILENO)) {}

    void setStatus(const std::string& text) override {
        const std::string line = utf8(text);
        if (line.rfind("转换(", 0) == 0) {
            // Progress goes to a terminal only, as one line that updates.
            if (progress_) {
                std::fprintf(stderr, "\r%s", line.c_str());
                std::fflush(stderr);
                progressShown_ = true;
            }
            return;
        }
        endProgress();
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    void pumpMessages() override {}
    void addMemoLine(const std::string& text) override {
        endProgress();
        std::printf("%s\n", utf8(text).c_str());
        std::fflush(stdout);
    }
    void clearMemo() override {}
    void showNotice(const std::string& text) override {
        endProgress();
        std::printf("%s\n", utf8(text).c_str());
        std::fflush(stdout);
    }
    void showPlainMessage(const std::string& text) override { showNotice(text); }
    bool confirm(const std::string& text) override {
        if (assumeYes_) return true;
        endProgress();
        std::printf("%s [y/N] ", utf8(text).c_str());
        std::fflush(stdout);
        std::string answer;
        if (!std::getline(std::cin, answer)) return false;
        return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" ||
               answer == "是";
    }
    bool stopRequested() const override { return g_stopRequested != 0; }
    void clearStopRequested() override { g_stopRequested = 0; }

    void endProgress() {
        if (progressShown_) {
            std::fputc('\n', stderr);
            progressShown_ = false;
        }
    }

private:
    bool assumeYes_;
    bool progress_;
    bool progressShown_ = false;
};

void usage(std::FILE* out) {
    std::fprintf(
        out,
        "Usage:\n"
        "  k2convert-batch WORKBOOK.xls      convert the workbook's Sheet1 into spda and spdw\n"
        "  k2convert-batch --clear [--yes]   empty spda and spdw (asks first unless --yes)\n"
        "\n"
        "format.mdb and 目标数据库连接.udl are read from the folder of this program.\n"
        "Exit status: 0 done, 1 failure, 2 usage, 130 interrupted (Ctrl-C),\n"
        "3 clearing cancelled.\n");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    k2::installTranslations(k2::languageFromEnvironment());
    // QCoreApplication takes the user's locale; only text from the workbook
    // follows its decimal separator, everything else reads numbers in "C".
    k2::text::captureDecimalSeparator();
    std::setlocale(LC_NUMERIC, "C");

    bool clear = false;
    bool yes = false;
    std::string workbook;
    bool haveWorkbook = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--clear") {
            clear = true;
        } else if (arg == "--yes" || arg == "-y") {
            yes = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--") {
            if (i + 1 < argc && !haveWorkbook) {
                workbook = argv[++i];
                haveWorkbook = true;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "k2convert-batch: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        } else if (!haveWorkbook) {
            workbook = arg;
            haveWorkbook = true;
        } else {
            std::fprintf(stderr, "k2convert-batch: more than one workbook given\n");
            usage(stderr);
            return 2;
        }
    }
    if (clear == haveWorkbook || (yes && !clear)) {
        usage(stderr);
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    BatchShell shell(yes);
    k2::DataComponents dc;
    try {
        if (clear) return k2::clearProductTables(dc, shell) ? 0 : 3;
        k2::connectWorkbook(dc, shell, workbook);
        switch (k2::runConversion(dc, shell, workbook)) {
            case k2::RunOutcome::Completed:
                return 0;
            case k2::RunOutcome::Interrupted:
                return 130;
            case k2::RunOutcome::NoWorkbook:
                return 2;
        }
    } catch (const std::exception& e) {
        shell.endProgress();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 1;
}
