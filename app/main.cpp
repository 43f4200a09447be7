// k2convert: the window.
#include <QApplication>
#include <clocale>
#include <memory>

#include "app/NoticeText.h"
#include "app/TForm1.h"
#include "data/Translations.h"
#include "text/StrUtils.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    k2::installTranslations(k2::languageFromEnvironment());
    QCoreApplication::setApplicationName(
        k2::applicationTitle(QString::fromLocal8Bit(argc > 0 ? argv[0] : "k2convert")));
    // QApplication takes the user's locale; only text from the workbook
    // follows its decimal separator, everything else reads numbers in "C".
    k2::text::captureDecimalSeparator();
    std::setlocale(LC_NUMERIC, "C");

    auto window = std::make_unique<k2::TForm1>();
    k2::Form1 = window.get();
    // The notices show the window's icon too.
    QApplication::setWindowIcon(window->windowIcon());
    window->show();
    const int status = app.exec();
    k2::Form1 = nullptr;
    return status;
}
