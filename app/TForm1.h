// The main window: its controls, the data components it owns for the life of
// the process, and the click handlers of its four buttons.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/CommandThread.h"
#include "app/Dialogs.h"
#include "convert/DataComponents.h"
#include "convert/RunReport.h"
#include "convert/RunShell.h"
#include "convert/WorksheetCheck.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace k2 {

// The interrupt flag: the conversion run clears it at its start and stops
// between two worksheet rows once "中断" has set it. Set on the UI thread,
// read on the command thread.
extern std::atomic<bool> StopRequested;

class TForm1 : public QWidget, public RunShell {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls; the window owns them as their Qt parent.
    QPushButton* BitBtn3;
    QPushButton* SpdaBitBtn;
    QLineEdit* fileEdit;
    QLabel* Label1;
    QLabel* xxLabel;
    QFileDialog* OpenDialog1;
    QPushButton* btn;
    QPushButton* Button1;
    QPlainTextEdit* Memo1;
    // Beyond the four: undo the last run, save the last run's result.
    QPushButton* UndoBtn;
    QPushButton* SaveBtn;

    // Replaces the message boxes and the file dialog; nullptr restores the
    // real ones.
    void setDialogs(Dialogs* dialogs);

    // Places and sizes are for 96 dots per inch; this is the factor for the
    // screen's actual setting.
    double scale() const { return scale_; }
    // True from the start of a conversion run or a clear to its end, when
    // commandFinished() is emitted.
    bool runInProgress() const { return running_; }

    // The click handlers. Each ignores the control that was clicked.
    void btnClick(QObject* Sender);         // "选择文件"
    void BitBtn3Click(QObject* Sender);     // "清空商品档案"
    void SpdaBitBtnClick(QObject* Sender);  // "商品档案转换"
    void Button1Click(QObject* Sender);     // "中断"
    void undoClick();                       // "撤销上次转换"
    void saveClick();                       // "保存结果"
    // A workbook named outside the dialog (dropped on the window, given on
    // the command line) is opened as if chosen with "选择文件".
    void chooseWorkbook(const QString& path);

    // What the commands show and ask through the window.
    void setStatus(const std::string& gbkText) override;
    void pumpMessages() override;
    void addMemoLine(const std::string& gbkText) override;
    void clearMemo() override;
    void showNotice(const std::string& gbkText) override;
    void showPlainMessage(const std::string& gbkText) override;
    bool confirm(const std::string& gbkText) override;
    bool stopRequested() const override;
    void clearStopRequested() override;

signals:
    // A conversion run or a clear has ended, its last message and any error
    // box answered.
    void commandFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The edit box's and the memo's drags and drops of a file.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The steps of the constructor.
    void setUpFrame();
    void createControls();
    void styleControls();
    void placeControls();
    void connectControls();
    // The file-choice command after its dialog: the edit box's workbook, its
    // Sheet1, or the worksheet the user picks when it has none.
    void openWorkbook();
    // Enter in the edit box: its path, opened as a chosen one is.
    void openTypedPath();
    QString lastWorkbookFolder() const;
    void rememberWorkbookFolder(const QString& workbookPath);
    int px(int at96dpi) const;
    void place(QWidget* control, int left, int top, int width, int height);
    void placeLabel(QLabel* label, int left, int top);
    void fitOuterSize();
    void setRunning(bool running);
    // Runs `command` on the command thread with the buttons disabled as for
    // a run; its failure goes to the error box when it has ended.
    void startCommand(std::function<void(RunShell&)> command);
    void endCommand();
    bool commandWorking();
    // After "中断": cancels the statement that the command waits in, if any.
    void cancelWaitingStatement();
    // Runs a command; any failure it raises goes to the error box.
    template <class Command>
    void perform(Command&& command);
    void showError(const std::string& utf8Message);
    // Asks the user to match the columns that the worksheet lacks with its
    // own; true when the run should go again with the matches confirmed.
    bool matchMissingColumns(const MissingColumns& missing);
    // Lets the window be drawn now, or holds its drawing briefly when it
    // was drawn a moment ago (see kRedrawInterval).
    void redrawSoon();

    DataComponents data_;
    // The thread uses data_, and posts to this window through the shell.
    CommandThread commands_;
    ThreadShell threadShell_{*this, *this};
    QTimer* cancelTimer_ = nullptr;
    // Whether the command thread is inside a command.
    std::mutex workingMutex_;
    std::condition_variable workingEnded_;
    bool working_ = false;     // under workingMutex_
    std::string lastFailure_;  // under workingMutex_: the ended command's, UTF-8
    // Under workingMutex_: the ended run's failure when it was columns that
    // the worksheet lacks, which the user may match instead.
    std::optional<MissingColumns> missingColumns_;
    // What was missing when the user last matched columns: missing again
    // after the matching, it is shown instead of asked again.
    std::vector<std::string> matchedMissing_;
    // The last run's result, for "保存结果": written by the command thread
    // at the run's end, read once the command has ended.
    RunRecord lastRecord_;
    ReportHeading lastHeading_;
    bool haveResult_ = false;
    QtDialogs realDialogs_;
    Dialogs* dialogs_ = &realDialogs_;
    double scale_ = 1.0;
    bool running_ = false;
    bool closePending_ = false;
    bool outerSizeFitted_ = false;
    QElapsedTimer drawn_;          // since the window was last let be drawn
    qsizetype statusLength_ = -1;  // of the status the label was last sized for
    QWidget* focusBeforeRun_ = nullptr;
    QWidget* focusDuringRun_ = nullptr;
};

// The main window of the process.
extern TForm1* Form1;

}  // namespace k2
