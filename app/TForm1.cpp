#include "app/TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>

#include "app/FileListColumns.h"
#include "app/NoticeText.h"
#include "convert/Commands.h"
#include "convert/RunReport.h"
#include "data/DataError.h"
#include "data/Secrets.h"
#include "data/workbook/Sheet.h"
#include "text/Gbk.h"

namespace k2 {

std::atomic<bool> StopRequested{false};
TForm1* Form1 = nullptr;

namespace {

#include "app/k2convert.xpm"

// The workbook, or nullptr when it cannot be opened (its failure is the one
// that connecting gave).
std::unique_ptr<workbook::WorkbookFile> openWorkbookFileOrNull(const std::string& path) {
    try {
        return workbook::openWorkbookFile(path);
    } catch (const DataError&) {
        return nullptr;
    }
}

// The window's place and its outer size, frame and caption bar included.
constexpr int kLeft = 399;
constexpr int kTop = 34;
constexpr int kOuterWidth = 779;
constexpr int kOuterHeight = 342;

const QString kFontFamily = QStringLiteral("宋体");
// The folder of the last chosen workbook, where the file dialog opens.
const QString kLastFolderKey = QStringLiteral("lastWorkbookFolder");
const QString kNoticeTitle = QStringLiteral("提示");

// "宋体" is a Windows font; a Song/Ming-style font of this system stands in
// for it, so the Chinese texts keep their look and widths.
void installFontSubstitutes() {
    static bool done = false;
    if (done) return;
    done = true;
    QFont::insertSubstitutions(kFontFamily,
                               {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                                QStringLiteral("WenQuanYi Zen Hei")});
}

// Every text of the engine that the window shows (the status line, the
// memo, the notices) passes here, and the scrubber with it.
QString screenText(const std::string& gbk) {
    return scrubSecrets(QString::fromStdString(text::gbkToUtf8(gbk)));
}

// The user's settings: ~/.config/k2convert/k2convert.conf.
QSettings& settings() {
    static QSettings store(QStringLiteral("k2convert"), QStringLiteral("k2convert"));
    return store;
}

// The one local file of a drag, if it is one.
std::optional<QString> droppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return std::nullopt;
    return urls.first().toLocalFile();
}

// How long a run has to stop after "中断" before the statement it waits in
// is cancelled: a run that is not waiting stops between two rows at once.
constexpr std::chrono::milliseconds kCancelAfter{500};

// A run sets the status and may add a memo line for every row, thousands of
// times a second, and drawing the window each time costs many times what the
// row costs. The widgets take each new text at once, and the messages still
// run once per row, but the window is drawn at most this often.
constexpr std::chrono::milliseconds kRedrawInterval{20};

// The message of the failure that ends `command`; empty when none does.
std::string failureOf(const std::function<void(RunShell&)>& command, RunShell& shell) {
    try {
        command(shell);
    } catch (const std::exception& e) {
        return failureMessage(e);
    } catch (...) {
        return QCoreApplication::translate("app", "The command failed for an unknown reason.")
            .toStdString();
    }
    return {};
}

QPushButton* makeButton(QWidget* parent, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    // No button is the window's default button, so Enter presses none of them.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    installFontSubstitutes();
    scale_ = logicalDpiY() / 96.0;
    setUpFrame();
    createControls();
    styleControls();
    placeControls();
    connectControls();
    // A workbook dropped anywhere on the window is chosen as with "选择文件":
    // the edit box and the memo, which take dropped text themselves, hand a
    // dropped file to the window.
    setAcceptDrops(true);
    for (QObject* target : {static_cast<QObject*>(fileEdit), static_cast<QObject*>(Memo1),
                            static_cast<QObject*>(Memo1->viewport())})
        target->installEventFilter(this);
}

// Caption, icon, font and the grey background of the form.
void TForm1::setUpFrame() {
    setWindowTitle(QStringLiteral("K2 商品档案转换V1.1"));
    setWindowIcon(QPixmap(k2convert_xpm));
    QFont font(kFontFamily);
    font.setPixelSize(px(12));
    font.setStyleHint(QFont::Serif);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);
}

void TForm1::createControls() {
    // Created in tab order, so that the focus chain runs BitBtn3, SpdaBitBtn,
    // fileEdit, btn, Button1, Memo1.
    BitBtn3 = makeButton(this, QStringLiteral("清空商品档案"));
    SpdaBitBtn = makeButton(this, QStringLiteral("商品档案转换"));
    fileEdit = new QLineEdit(this);
    btn = makeButton(this, QStringLiteral("选择文件"));
    Button1 = makeButton(this, QStringLiteral("中断"));
    Memo1 = new QPlainTextEdit(this);
    // The window's own commands beyond the four, after them in the tab chain.
    UndoBtn = makeButton(this, QCoreApplication::translate("app", "Undo last run"));
    SaveBtn = makeButton(this, QCoreApplication::translate("app", "Save result"));
    Label1 = new QLabel(QStringLiteral("选择Excel文件："), this);
    xxLabel = new QLabel(QStringLiteral("信息"), this);
    OpenDialog1 = new QFileDialog(this);

    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    SpdaBitBtn->setObjectName(QStringLiteral("SpdaBitBtn"));
    fileEdit->setObjectName(QStringLiteral("fileEdit"));
    btn->setObjectName(QStringLiteral("btn"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    UndoBtn->setObjectName(QStringLiteral("UndoBtn"));
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    Label1->setObjectName(QStringLiteral("Label1"));
    xxLabel->setObjectName(QStringLiteral("xxLabel"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    // Qt's own dialog, whose list shows sizes, types and dates in the
    // messages' language.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
    OpenDialog1->setProxyModel(new FileListColumns(OpenDialog1));
}

// The file button's larger green caption, the edit box's length, the memo.
void TForm1::styleControls() {
    fileEdit->setMaxLength(std::numeric_limits<int>::max());

    QFont btnFont(kFontFamily);
    btnFont.setPixelSize(px(13));
    btnFont.setStyleHint(QFont::Serif);
    btn->setFont(btnFont);
    QPalette btnPalette = btn->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        btnPalette.setColor(group, QPalette::ButtonText, QColor(0, 128, 0));
    btn->setPalette(btnPalette);

    Memo1->setPlainText(QStringLiteral("错误信息...."));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control, as in a one-line edit box.
    Memo1->setTabChangesFocus(true);
}

// Places and sizes at 96 dots per inch, the tab chain, the first focus and
// the window's own place.
void TForm1::placeControls() {
    place(BitBtn3, 459, 120, 102, 33);
    place(SpdaBitBtn, 595, 119, 142, 35);
    place(fileEdit, 108, 19, 485, 20);
    place(btn, 597, 23, 88, 26);
    place(Button1, 456, 168, 105, 35);
    place(Memo1, 24, 88, 409, 209);
    // In the free space right of the memo, beside and below "中断".
    place(UndoBtn, 595, 168, 142, 35);
    place(SaveBtn, 456, 214, 105, 35);
    placeLabel(Label1, 16, 24);
    placeLabel(xxLabel, 32, 64);

    setTabOrder(BitBtn3, SpdaBitBtn);
    setTabOrder(SpdaBitBtn, fileEdit);
    setTabOrder(fileEdit, btn);
    setTabOrder(btn, Button1);
    setTabOrder(Button1, Memo1);
    setTabOrder(Memo1, UndoBtn);
    setTabOrder(UndoBtn, SaveBtn);
    // Nothing to save before a run.
    SaveBtn->setEnabled(false);
    BitBtn3->setFocus();

    // Until a window manager's frame is known, the window itself has the
    // outer size; fitOuterSize() takes the frame off once it appears.
    resize(px(kOuterWidth), px(kOuterHeight));
    move(px(kLeft), px(kTop));
}

void TForm1::connectControls() {
    connect(btn, &QPushButton::clicked, this, [this] { btnClick(btn); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(BitBtn3); });
    connect(SpdaBitBtn, &QPushButton::clicked, this, [this] { SpdaBitBtnClick(SpdaBitBtn); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(UndoBtn, &QPushButton::clicked, this, [this] { undoClick(); });
    connect(SaveBtn, &QPushButton::clicked, this, [this] { saveClick(); });
    // Enter in the edit box opens the path typed there, as "选择文件" does
    // with the path chosen in its dialog.
    connect(fileEdit, &QLineEdit::returnPressed, this, [this] { openTypedPath(); });
    cancelTimer_ = new QTimer(this);
    cancelTimer_->setSingleShot(true);
    cancelTimer_->setInterval(kCancelAfter);
    connect(cancelTimer_, &QTimer::timeout, this, [this] { cancelWaitingStatement(); });
}

// A command still under way when the window goes away without being closed
// (closing waits for the command's end): it shows nothing more and stops,
// and a statement it waits in is cancelled until it has ended. Its row in
// progress is rolled back. The target connection closes on its own thread.
TForm1::~TForm1() {
    threadShell_.abandon();
    {
        std::unique_lock<std::mutex> lock(workingMutex_);
        if (working_) StopRequested = true;
        while (!workingEnded_.wait_for(lock, kCancelAfter / 5, [this] { return !working_; })) {
            lock.unlock();
            data_.ADOConnection2.cancelStatement();
            lock.lock();
        }
    }
    commands_.finish([this] {
        data_.ADOConnection2.close();
        data_.AccADOConnection.close();
    });
}

void TForm1::setDialogs(Dialogs* dialogs) {
    dialogs_ = dialogs ? dialogs : &realDialogs_;
}

int TForm1::px(int at96dpi) const {
    return static_cast<int>(std::lround(at96dpi * scale_));
}

void TForm1::place(QWidget* control, int left, int top, int width, int height) {
    control->setGeometry(px(left), px(top), px(width), px(height));
}

void TForm1::placeLabel(QLabel* label, int left, int top) {
    label->move(px(left), px(top));
    label->adjustSize();
}

bool TForm1::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            fitOuterSize();
            break;
        default:
            break;
    }
    return handled;
}

void TForm1::fitOuterSize() {
    if (outerSizeFitted_ || !isVisible() || isMaximized() || isMinimized() || isFullScreen())
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    if (frame.size() == client.size()) return;  // no frame (yet)
    outerSizeFitted_ = true;
    resize(px(kOuterWidth) - (frame.width() - client.width()),
           px(kOuterHeight) - (frame.height() - client.height()));
    // For a window with a frame, move() places the frame's top-left corner.
    move(px(kLeft), px(kTop));
}

template <class Command>
void TForm1::perform(Command&& command) {
    try {
        command();
    } catch (const std::exception& e) {
        showError(failureMessage(e));
    } catch (...) {
        showError(QCoreApplication::translate("app", "The command failed for an unknown reason.")
                      .toStdString());
    }
}

// The failure stays in the memo after 确定, with the bad cells it lists.
void TForm1::showError(const std::string& utf8Message) {
    const QString text = errorBoxText(utf8Message);
    Memo1->appendPlainText(text);
    // Captioned as the window, not with the program's file name.
    dialogs_->showNotice(this, {NoticeKind::Error, windowTitle(), text});
}

void TForm1::btnClick(QObject*) {
    if (running_) return;
    perform([this] {
        OpenDialog1->setWindowTitle(QStringLiteral("请选择相应的Excel文件"));
        // Every kind the tool reads first; the Excel 97–2003 filter stays after it.
        OpenDialog1->setNameFilters({QStringLiteral("表格文件 (*.xls *.xlsx *.ods *.csv)"),
                                     QStringLiteral("Excel(*.xls)")});
        OpenDialog1->selectNameFilter(QStringLiteral("表格文件 (*.xls *.xlsx *.ods *.csv)"));
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        // A name that does not exist is accepted; connecting to it fails later.
        OpenDialog1->setFileMode(QFileDialog::AnyFile);
        OpenDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
        OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
        const QString folder = lastWorkbookFolder();
        if (!folder.isEmpty()) OpenDialog1->setDirectory(folder);
        if (const auto chosen = dialogs_->chooseFile(*OpenDialog1)) {
            fileEdit->setText(*chosen);
            rememberWorkbookFolder(*chosen);
        } else if (fileEdit->text().trimmed().isEmpty()) {
            return;  // cancelled with nothing to open: nothing to say
        }
        openWorkbook();
    });
}

void TForm1::openTypedPath() {
    if (fileEdit->text().trimmed().isEmpty()) return;
    chooseWorkbook(fileEdit->text());
}

void TForm1::openWorkbook() {
    // The path goes to the workbook reader as it is, never through GBK.
    const std::string path = fileEdit->text().toStdString();
    data_.Excel_ADOTable.setTableName("Sheet1$");
    // Matches belong to the workbook they were made for.
    data_.Excel_ADOTable.setColumnMatches({});
    matchedMissing_.clear();
    try {
        connectWorkbook(data_, *this, path);
        return;
    } catch (const DataError&) {
        // Without a Sheet1 the user picks the worksheet; any other failure,
        // or a cancelled choice, is shown as it is.
        const auto workbook = openWorkbookFileOrNull(path);
        if (!workbook || workbook->findSheet("Sheet1") >= 0 || workbook->sheetNames().empty())
            throw;
        QStringList names;
        for (const std::string& n : workbook->sheetNames()) names << screenText(n);
        const std::optional<int> chosen = dialogs_->chooseSheet(this, names);
        if (!chosen) throw;
        data_.Excel_ADOTable.setTableName(workbook->sheetNames()[*chosen] + "$");
    }
    connectWorkbook(data_, *this, path);
}

bool TForm1::matchMissingColumns(const MissingColumns& missing) {
    QStringList columns;
    for (const std::string& c : missing.unread()) columns << screenText(c);
    if (columns.isEmpty() || missing.missing() == matchedMissing_) return false;
    // Matches confirmed before are offered again for a worksheet with the
    // same columns: the key is what the worksheet lacks and what it has.
    QStringList header;
    for (const std::string& name : missing.missing()) header << screenText(name);
    header << QStringLiteral("|") << columns;
    const QString key =
        QStringLiteral("columnMatches/") +
        QString::fromLatin1(
            QCryptographicHash::hash(header.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha1)
                .toHex());
    const QStringList remembered = settings().value(key).toStringList();
    std::vector<ColumnChoice> choices;
    for (const std::string& name : missing.missing()) {
        ColumnChoice choice{screenText(name), columns, -1};
        for (const ColumnMatch& m : missing.proposals())
            if (m.name == name)
                choice.proposed = static_cast<int>(columns.indexOf(screenText(m.column)));
        for (const QString& pair : remembered)
            if (pair.section(QChar(0x1f), 0, 0) == choice.name)
                choice.proposed = static_cast<int>(columns.indexOf(pair.section(QChar(0x1f), 1)));
        choices.push_back(std::move(choice));
    }
    const std::optional<std::vector<int>> chosen = dialogs_->matchColumns(
        this,
        QCoreApplication::translate(
            "app",
            "The worksheet lacks columns that the mapping names. If the worksheet names them "
            "its own way, choose for each one the worksheet's column that holds it; nothing "
            "is converted before you confirm."),
        choices);
    if (!chosen) return false;
    std::vector<ColumnMatch> matches = data_.Excel_ADOTable.columnMatches();
    QStringList confirmed;
    for (std::size_t i = 0; i < choices.size() && i < chosen->size(); ++i) {
        const int at = (*chosen)[i];
        if (at < 0 || at >= columns.size()) continue;
        matches.push_back({missing.missing()[i], missing.unread()[static_cast<std::size_t>(at)]});
        confirmed << choices[i].name + QChar(0x1f) + columns[at];
    }
    if (confirmed.isEmpty()) return false;
    settings().setValue(key, confirmed);
    matchedMissing_ = missing.missing();
    data_.Excel_ADOTable.setColumnMatches(std::move(matches));
    return true;
}

QString TForm1::lastWorkbookFolder() const {
    const QString folder = settings().value(kLastFolderKey).toString();
    return QFileInfo(folder).isDir() ? folder : QString();
}

void TForm1::rememberWorkbookFolder(const QString& workbookPath) {
    settings().setValue(kLastFolderKey, QFileInfo(workbookPath).absolutePath());
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(e);
            if (!droppedFile(drag->mimeData())) break;  // text: the control's own
            if (running_)
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(e);
            if (!droppedFile(drop->mimeData())) break;
            dropEvent(drop);
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, e);
}

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
    if (!running_ && droppedFile(e->mimeData())) e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
    const auto path = droppedFile(e->mimeData());
    if (running_ || !path) return;
    e->acceptProposedAction();
    chooseWorkbook(*path);
}

void TForm1::chooseWorkbook(const QString& path) {
    if (running_) return;
    fileEdit->setText(path);
    rememberWorkbookFolder(path);
    perform([this] { openWorkbook(); });
}

void TForm1::BitBtn3Click(QObject*) {
    if (running_) return;
    // The question is the window's own; only the clearing runs on the
    // command thread.
    if (!confirm(clearQuestion())) return;
    startCommand([this](RunShell& shell) { emptyProductTables(data_, shell); });
}

void TForm1::SpdaBitBtnClick(QObject*) {
    if (running_) return;
    startCommand([this, path = fileEdit->text().toStdString(),
                  editText = text::utf8ToGbk(fileEdit->text().toStdString())](RunShell& shell) {
        // What the run did, for "保存结果" once it has ended, however it ended.
        RunRecord record;
        ReportHeading heading{path, data_.Excel_ADOTable.tableName(), currentTimestamp(), {}, {},
                              {}};
        if (heading.worksheet.ends_with('$')) heading.worksheet.pop_back();
        const auto keep = [&](const char* outcome, const std::string& failure) {
            heading.ended = currentTimestamp();
            heading.outcome = QCoreApplication::translate("app", outcome).toStdString();
            heading.failure = failure;
            const std::lock_guard<std::mutex> lock(workingMutex_);
            lastRecord_ = std::move(record);
            lastHeading_ = std::move(heading);
            haveResult_ = true;
        };
        try {
            switch (runConversion(data_, shell, editText, false, &record)) {
                case RunOutcome::Completed:
                    keep(QT_TRANSLATE_NOOP("app", "completed"), {});
                    break;
                case RunOutcome::Interrupted:
                    keep(QT_TRANSLATE_NOOP("app", "interrupted"), {});
                    break;
                case RunOutcome::NoWorkbook:
                    break;
            }
        } catch (const MissingColumns& e) {
            const std::lock_guard<std::mutex> lock(workingMutex_);
            missingColumns_ = e;
            throw;
        } catch (const std::exception& e) {
            keep(QT_TRANSLATE_NOOP("app", "failed"), failureMessage(e));
            throw;
        }
    });
}

void TForm1::undoClick() {
    if (running_) return;
    // The question names the run, which only the target knows: it is asked
    // from the command thread, defaulting to 取消 as the clear's does.
    startCommand([this](RunShell& shell) { undoLastRun(data_, shell); });
}

void TForm1::saveClick() {
    if (running_ || !haveResult_) return;
    QFileDialog dialog(this, QCoreApplication::translate("app", "Save the run's result"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QCoreApplication::translate("app", "Excel workbook (*.xlsx)")});
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.setDirectory(lastWorkbookFolder());
    dialog.selectFile(QCoreApplication::translate("app", "result") + QStringLiteral(".xlsx"));
    const std::optional<QString> path = dialogs_->chooseFile(dialog);
    if (!path) return;
    perform([&] {
        writeRunReport(path->toStdString(), lastHeading_, lastRecord_);
        showNotice(text::utf8ToGbk(QCoreApplication::translate("app", "The result was saved in %1.")
                                       .arg(*path)
                                       .toStdString()));
    });
}

void TForm1::Button1Click(QObject*) {
    StopRequested = true;
    if (running_ && !cancelTimer_->isActive()) cancelTimer_->start();
}

void TForm1::startCommand(std::function<void(RunShell&)> command) {
    // The run's first step, taken here: a "中断" clicked at once counts.
    StopRequested = false;
    setRunning(true);
    {
        const std::lock_guard<std::mutex> lock(workingMutex_);
        working_ = true;
    }
    commands_.post([this, command = std::move(command)] {
        std::string failure = failureOf(command, threadShell_);
        {
            const std::lock_guard<std::mutex> lock(workingMutex_);
            working_ = false;
            lastFailure_ = std::move(failure);
        }
        workingEnded_.notify_all();
        // After the command's last calls of the shell, which were queued first.
        QMetaObject::invokeMethod(
            this, [this] { endCommand(); }, Qt::QueuedConnection);
    });
}

void TForm1::endCommand() {
    std::string utf8Failure;
    std::optional<MissingColumns> missing;
    {
        const std::lock_guard<std::mutex> lock(workingMutex_);
        utf8Failure.swap(lastFailure_);
        missing.swap(missingColumns_);
    }
    cancelTimer_->stop();
    // Released before the error box opens, however the command ended.
    setRunning(false);
    // Columns that the worksheet names its own way: matched, the run goes
    // again, and its end is the command's end.
    if (missing && !closePending_ && matchMissingColumns(*missing)) {
        SpdaBitBtnClick(SpdaBitBtn);
        return;
    }
    if (!utf8Failure.empty()) showError(utf8Failure);
    if (closePending_) {
        closePending_ = false;
        close();
    }
    emit commandFinished();
}

bool TForm1::commandWorking() {
    const std::lock_guard<std::mutex> lock(workingMutex_);
    return working_;
}

// The command has not stopped a moment after "中断": unless it only waits
// for the window (a message, the pump), it waits inside a statement for a
// lock or a server. Cancelled, the statement fails, and the run ends as
// interrupted with the rows before it kept.
void TForm1::cancelWaitingStatement() {
    if (!StopRequested || threadShell_.waitsForWindow() || !commandWorking()) return;
    data_.ADOConnection2.cancelStatement();
}

void TForm1::setRunning(bool running) {
    running_ = running;
    if (running) {
        focusBeforeRun_ = focusWidget();
        // The focus leaves a button that is about to be disabled for "中断",
        // the one button that works during the run.
        if (focusBeforeRun_ == btn || focusBeforeRun_ == BitBtn3 || focusBeforeRun_ == SpdaBitBtn ||
            focusBeforeRun_ == UndoBtn || focusBeforeRun_ == SaveBtn)
            Button1->setFocus(Qt::OtherFocusReason);
        for (QPushButton* b : {btn, BitBtn3, SpdaBitBtn, UndoBtn, SaveBtn}) b->setEnabled(false);
        focusDuringRun_ = focusWidget();
    } else {
        for (QPushButton* b : {btn, BitBtn3, SpdaBitBtn, UndoBtn}) b->setEnabled(true);
        SaveBtn->setEnabled(haveResult_);
        // Disabling moved the focus off the clicked button; give it back
        // unless the user has put the focus somewhere else meanwhile.
        if (focusBeforeRun_ && focusBeforeRun_ != focusDuringRun_ &&
            focusWidget() == focusDuringRun_)
            focusBeforeRun_->setFocus();
        focusBeforeRun_ = focusDuringRun_ = nullptr;
    }
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (running_) {
        // The run goes on to its end and its closing message; the window
        // closes when the command has ended.
        closePending_ = true;
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void TForm1::redrawSoon() {
    if (!updatesEnabled()) return;  // held already; the timer lets it go
    const std::chrono::milliseconds sinceDrawn(drawn_.isValid() ? drawn_.elapsed()
                                                                : kRedrawInterval.count());
    if (sinceDrawn >= kRedrawInterval) {
        drawn_.start();
        return;
    }
    setUpdatesEnabled(false);
    QTimer::singleShot(kRedrawInterval - sinceDrawn, this, [this] {
        setUpdatesEnabled(true);
        // Drawn now: the next row would hold the drawing again before a
        // posted update came to be drawn.
        repaint();
        drawn_.start();
    });
}

void TForm1::setStatus(const std::string& gbkText) {
    xxLabel->setText(screenText(gbkText));
    // The digits of "转换(n/m)" are equally wide: the label is sized again
    // only when the length of its text changes.
    if (xxLabel->text().size() != statusLength_) {
        statusLength_ = xxLabel->text().size();
        xxLabel->adjustSize();
    }
    redrawSoon();
}

void TForm1::pumpMessages() {
    QCoreApplication::processEvents();
}

void TForm1::addMemoLine(const std::string& gbkText) {
    Memo1->appendPlainText(screenText(gbkText));
    redrawSoon();
}

void TForm1::clearMemo() {
    Memo1->clear();
}

void TForm1::showNotice(const std::string& gbkText) {
    dialogs_->showNotice(this, {NoticeKind::Exclamation, kNoticeTitle, screenText(gbkText)});
}

void TForm1::showPlainMessage(const std::string& gbkText) {
    dialogs_->showNotice(
        this, {NoticeKind::Plain, QCoreApplication::applicationName(), screenText(gbkText)});
}

bool TForm1::confirm(const std::string& gbkText) {
    return dialogs_->showNotice(this, {NoticeKind::Question, kNoticeTitle, screenText(gbkText)});
}

bool TForm1::stopRequested() const {
    return StopRequested;
}

void TForm1::clearStopRequested() {
    StopRequested = false;
}

}  // namespace k2
