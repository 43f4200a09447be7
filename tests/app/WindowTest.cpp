// The window as it opens: its controls, places, sizes, texts, tab order,
// fonts and focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <cstdlib>

#include "TestSupport.h"
#include "WindowFixture.h"
#include "app/TForm1.h"

namespace {

enum class Kind { Button, Edit, Label, Memo };

struct ControlRow {
    const char* name;
    Kind kind;
    const char* text;
    int left, top, width, height;
    int tabOrder;  // -1: takes no focus
};

// Places in pixels from the client area's top-left corner, at 96 dpi. The
// labels size themselves to their text.
const ControlRow kControls[] = {
    {"Label1", Kind::Label, "选择Excel文件：", 16, 24, 90, 12, -1},
    {"xxLabel", Kind::Label, "信息", 32, 64, 24, 12, -1},
    {"BitBtn3", Kind::Button, "清空商品档案", 459, 120, 102, 33, 0},
    {"SpdaBitBtn", Kind::Button, "商品档案转换", 595, 119, 142, 35, 1},
    {"fileEdit", Kind::Edit, "", 108, 19, 485, 20, 2},
    {"btn", Kind::Button, "选择文件", 597, 23, 88, 26, 3},
    {"Button1", Kind::Button, "中断", 456, 168, 105, 35, 4},
    {"Memo1", Kind::Memo, "错误信息....", 24, 88, 409, 209, 5},
    // The window's own commands beyond the four, in the free space right of
    // the memo (in the messages' language: English here).
    {"UndoBtn", Kind::Button, "Undo last run", 595, 168, 142, 35, 6},
    {"SaveBtn", Kind::Button, "Save result", 456, 214, 105, 35, 7},
};

QString textOf(QWidget* w, Kind kind) {
    switch (kind) {
        case Kind::Button:
            return static_cast<QPushButton*>(w)->text();
        case Kind::Edit:
            return static_cast<QLineEdit*>(w)->text();
        case Kind::Label:
            return static_cast<QLabel*>(w)->text();
        case Kind::Memo:
            return static_cast<QPlainTextEdit*>(w)->toPlainText();
    }
    return {};
}

bool isKind(QWidget* w, Kind kind) {
    switch (kind) {
        case Kind::Button:
            return qobject_cast<QPushButton*>(w) != nullptr;
        case Kind::Edit:
            return qobject_cast<QLineEdit*>(w) != nullptr;
        case Kind::Label:
            return qobject_cast<QLabel*>(w) != nullptr;
        case Kind::Memo:
            return qobject_cast<QPlainTextEdit*>(w) != nullptr;
    }
    return false;
}

// The controls that take the focus, in the order Tab visits them.
std::vector<QString> focusChain(QWidget* first) {
    std::vector<QString> names;
    QWidget* w = first;
    do {
        if (w->focusPolicy() & Qt::TabFocus) names.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w != first);
    return names;
}

int scaled(const k2::TForm1& window, int at96dpi) {
    return qRound(at96dpi * window.scale());
}

// Checks every control of the table, at the window's scale.
void expectControlsInPlace(k2::TForm1& window) {
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        auto* w = window.findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(isKind(w, row.kind));
        EXPECT_EQ(w->parentWidget(), &window);
        EXPECT_EQ(w->pos(), QPoint(scaled(window, row.left), scaled(window, row.top)));
        if (row.kind == Kind::Label) {
            // Sized to its text, and close to the size the caption has in 宋体.
            EXPECT_EQ(w->size(), w->sizeHint());
            EXPECT_NEAR(w->width(), scaled(window, row.width), scaled(window, 6));
            EXPECT_NEAR(w->height(), scaled(window, row.height), scaled(window, 6));
        } else {
            EXPECT_EQ(w->size(), QSize(scaled(window, row.width), scaled(window, row.height)));
        }
    }
}

TEST(Window, HoldsEveryControlOfItsTableWithKindPlaceSizeTextAndTabOrder) {
    k2::TForm1 window;
    std::vector<QString> tabOrder(8);
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        auto* w = window.findChild<QWidget*>(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(textOf(w, row.kind), QString::fromUtf8(row.text));
        if (row.tabOrder >= 0)
            tabOrder[row.tabOrder] = row.name;
        else
            EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus);
    }
    expectControlsInPlace(window);
    EXPECT_EQ(focusChain(window.BitBtn3), tabOrder);
    // The members are the controls of the same names.
    EXPECT_EQ(window.BitBtn3->objectName(), "BitBtn3");
    EXPECT_EQ(window.Memo1->objectName(), "Memo1");
    EXPECT_EQ(window.OpenDialog1->parent(), &window);
    EXPECT_FALSE(window.OpenDialog1->isVisible());
}

TEST(Window, OpensWithItsCaptionPlaceOuterSizeIconAndFocusOnTheClearButton) {
    k2::TForm1 window;
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), "K2 商品档案转换V1.1");
    // Without a window manager there is no frame: the window has the outer size.
    EXPECT_EQ(window.frameGeometry(), QRect(scaled(window, 399), scaled(window, 34),
                                            scaled(window, 779), scaled(window, 342)));
    const QPixmap icon = window.windowIcon().pixmap(32, 32);
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));
    EXPECT_EQ(QApplication::focusWidget(), window.BitBtn3);
}

TEST(Window, ControlsBehaveAsTheirTableSays) {
    k2::TForm1 window;
    for (QPushButton* b : {window.BitBtn3, window.SpdaBitBtn, window.btn, window.Button1}) {
        SCOPED_TRACE(b->objectName().toStdString());
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
        EXPECT_TRUE(b->icon().isNull());
        EXPECT_FALSE(b->text().contains('&'));
    }
    // The edit box takes a path of any length.
    const QString longPath = "/" + QString(100000, 'a') + ".xls";
    window.fileEdit->setText(longPath);
    EXPECT_EQ(window.fileEdit->text(), longPath);
    EXPECT_FALSE(window.fileEdit->isReadOnly());
    // The memo is editable, wraps long lines and has no scroll bars.
    EXPECT_FALSE(window.Memo1->isReadOnly());
    EXPECT_EQ(window.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(window.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(window.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A label fits a new text.
    window.setStatus(std::string("\xB9\xB2(12345)\xCC\xF5"));  // 共(12345)条 in GBK
    EXPECT_EQ(window.xxLabel->text(), "共(12345)条");
    EXPECT_EQ(window.xxLabel->size(), window.xxLabel->sizeHint());
    EXPECT_GT(window.xxLabel->width(), scaled(window, 24));
}

TEST(Window, UsesSongStyleFontsAndAGreenFileButton) {
    k2::TForm1 window;
    const QFontInfo windowFont(window.font());
    EXPECT_EQ(window.font().family(), "宋体");
    EXPECT_EQ(window.font().pixelSize(), scaled(window, 12));
    // "宋体" resolves to an installed Chinese Song/Ming font, not to a Latin one.
    EXPECT_TRUE(windowFont.family().startsWith("AR PL UMing") ||
                windowFont.family().startsWith("WenQuanYi"))
        << windowFont.family().toStdString();
    EXPECT_EQ(QFontInfo(window.Memo1->font()).family(), windowFont.family());
    EXPECT_EQ(window.btn->font().pixelSize(), scaled(window, 13));
    EXPECT_EQ(window.btn->palette().color(QPalette::Active, QPalette::ButtonText),
              QColor(0, 128, 0));
    EXPECT_EQ(window.BitBtn3->font().pixelSize(), scaled(window, 12));
}

TEST(Window, ResizingOrMaximisingMovesNoControl) {
    k2::TForm1 window;
    window.show();
    QApplication::processEvents();
    window.resize(1000, 700);
    QApplication::processEvents();
    expectControlsInPlace(window);
    window.resize(200, 100);
    QApplication::processEvents();
    expectControlsInPlace(window);
    window.showMaximized();
    QApplication::processEvents();
    expectControlsInPlace(window);
}

// At 144 dpi every place, size and pixel font size grows by half: through
// Qt's own scaling (a device pixel ratio of 1.5) or, with that turned off,
// through the window's. The setting is fixed when the application starts, so
// this runs in further processes of this program.
TEST(Window, ScalesInProportionToTheScreensDotsPerInch) {
    if (std::getenv("K2_TEST_AT_144_DPI") == nullptr) {
        const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        for (const char* scaling : {"1", "0"}) {
            SCOPED_TRACE(std::string("QT_ENABLE_HIGHDPI_SCALING=") + scaling);
            const auto r = k2test::run(
                std::string("K2_TEST_AT_144_DPI=1 QT_FONT_DPI=144 QT_QPA_PLATFORM=offscreen "
                            "QT_ENABLE_HIGHDPI_SCALING=") +
                scaling + " " + k2test::shellQuote(self) +
                " --gtest_filter='Window.ScalesInProportionToTheScreensDotsPerInch:Window."
                "HoldsEvery*:Window.UsesSongStyle*:Window.Opens*:Window.Resizing*'");
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_NE(r.output.find("[  PASSED  ] 5 tests"), std::string::npos) << r.output;
        }
        return;
    }
    k2::TForm1 window;
    const double factor = window.scale() * window.devicePixelRatioF();
    EXPECT_DOUBLE_EQ(factor, 1.5);
    // In device pixels.
    const QRect b = window.SpdaBitBtn->geometry();
    const double dpr = window.devicePixelRatioF();
    EXPECT_NEAR(b.x() * dpr, 892.5, 1);
    EXPECT_NEAR(b.y() * dpr, 178.5, 1);
    EXPECT_NEAR(b.width() * dpr, 213, 1);
    EXPECT_NEAR(b.height() * dpr, 52.5, 1);
    EXPECT_NEAR(window.font().pixelSize() * dpr, 18, 0.5);
    EXPECT_NEAR(window.btn->font().pixelSize() * dpr, 19.5, 0.5);
}

// A workbook dropped anywhere on the window opens it, as 选择文件 does with
// the file chosen: the edit box and the memo insert no text for it.
TEST(Window, AWorkbookDroppedOnAnyOfItsControlsIsOpened) {
    k2test::ProgramFolder folder;
    const std::string book = folder.writeWorkbook("拖放 商品.xls", k2test::productRows(3));
    // As a file manager drags it: the file's URL, and the URL as text.
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(book));
    QMimeData mime;
    mime.setUrls({url});
    mime.setText(url.toString());
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        k2::TForm1 window;
        k2test::ScriptedDialogs dialogs;
        window.setDialogs(&dialogs);
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(k2test::dragAndDrop(*window.findChild<QWidget*>(row.name), mime));
        EXPECT_EQ(window.fileEdit->text().toStdString(), book);
        EXPECT_EQ(window.xxLabel->text(), "共(3)条");
        EXPECT_EQ(window.Memo1->toPlainText(), "错误信息....");
        EXPECT_EQ(dialogs.fileDialogs, 0);
        EXPECT_TRUE(dialogs.notices.empty());
    }
    // Text dropped on the edit box is still the edit box's.
    k2::TForm1 window;
    window.show();
    QApplication::processEvents();
    QMimeData text;
    text.setText("/tmp/a.xls");
    k2test::dragAndDrop(*window.fileEdit, text);
    EXPECT_EQ(window.fileEdit->text(), "/tmp/a.xls");
    EXPECT_EQ(window.xxLabel->text(), "信息");
}

}  // namespace
