// k2convert: the window.
#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QTimer>
#include <clocale>
#include <memory>

#include "app/NoticeText.h"
#include "app/TForm1.h"
#include "data/Secrets.h"
#include "data/Translations.h"
#include "text/StrUtils.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    k2::installMessageScrubber();
    k2::installTranslations(k2::languageFromEnvironment());
    // What Qt's dialogs show from the locale (the file types of the file
    // dialog) follows the messages' language, also when LANG is unset.
    if (k2::currentLanguage() == k2::Language::Chinese)
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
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
    // The desktop entry's "Open with" passes the workbook (Exec=k2convert %f):
    // it is opened once the window is up, so that a failure's box has the
    // window as its parent.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
        const QString workbook = QFileInfo(arguments.at(1)).absoluteFilePath();
        QTimer::singleShot(0, window.get(),
                           [&window, workbook] { window->chooseWorkbook(workbook); });
    }
    const int status = app.exec();
    k2::Form1 = nullptr;
    return status;
}
