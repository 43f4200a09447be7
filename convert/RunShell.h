// What a conversion run needs of the program around it: the window or the
// batch command. The engine knows no window.
#pragma once

#include <string>

namespace k2 {

enum class NoticeKind {
    Information,  // "提示", exclamation icon, OK
    Plain,        // the application title, no icon, OK ("选择文件！")
};

class RunShell {
public:
    virtual ~RunShell() = default;
    virtual void setStatus(const std::string& gbkText) = 0;
    virtual void pumpMessages() = 0;  // one pass of the message pump
    virtual void addMemoLine(const std::string& gbkText) = 0;
    virtual void clearMemo() = 0;
    virtual void showNotice(NoticeKind kind, const std::string& gbkText) = 0;
    virtual bool stopRequested() const = 0;  // StopRequested
};

}  // namespace k2
