// What the commands need of the program around them: the window or the batch
// command. The engine knows no window.
#pragma once

#include <string>

namespace k2 {

class RunShell {
public:
    virtual ~RunShell() = default;
    // The status label.
    virtual void setStatus(const std::string& gbkText) = 0;
    // Whether a progress text set now would be shown: the run builds the
    // text of 转换(i/n) only then.
    virtual bool showsProgress() const { return true; }
    // One pass of the message pump: repaint, handle pending input.
    virtual void pumpMessages() = 0;
    // The memo.
    virtual void addMemoLine(const std::string& gbkText) = 0;
    virtual void clearMemo() = 0;
    // A message box titled "提示" with the exclamation icon and OK.
    virtual void showNotice(const std::string& gbkText) = 0;
    // The plain message dialog: the application title, no icon, OK.
    virtual void showPlainMessage(const std::string& gbkText) = 0;
    // A message box titled "提示" with the question icon, OK and Cancel; true for OK.
    virtual bool confirm(const std::string& gbkText) = 0;
    // A warning that does not stop the command: the memo.
    virtual void showWarning(const std::string& gbkText) { addMemoLine(gbkText); }
    // The one line that sums a run up, after its closing notice: the memo.
    virtual void showSummary(const std::string& gbkText) { addMemoLine(gbkText); }
    // That the command waits for another conversion on the same database.
    virtual void showWaiting(const std::string& gbkText) { setStatus(gbkText); }
    // The interrupt flag StopRequested.
    virtual bool stopRequested() const = 0;
    virtual void clearStopRequested() = 0;
};

}  // namespace k2
