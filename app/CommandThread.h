// The window's commands that reach the target database (the conversion run
// and the clear) run on a thread of their own, so that the window stays
// responsive while a statement waits, and "中断" can cancel it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/RunShell.h"

class QObject;

namespace k2 {

// One thread for the window's whole life: the target connection is opened,
// used and closed on it, as Qt SQL wants a connection kept to one thread.
// Work runs there one piece at a time, in the order posted.
class CommandThread {
public:
    CommandThread();
    // Runs `last` after all work posted, waits for it and ends the thread.
    // The destructor ends it the same way when finish() was not called.
    void finish(std::function<void()> last);
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> work);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable posted_;
    // Under mutex_:
    std::deque<std::function<void()>> queue_;
    bool finishing_ = false;
    std::thread thread_;
};

// The shell of a command on the command thread. Each call is handed to the
// window's own shell on the UI thread, in the order made: what only shows
// something is queued; a notice, a question and the message pump wait until
// the window has done them, so that a run still lets the window's messages
// run once per row before it reads the row.
class ThreadShell : public RunShell {
public:
    // `window` lives on the thread of `context`, and both outlive every call.
    ThreadShell(RunShell& window, QObject& context);

    // From the UI thread, when the window goes away: every call still to
    // come or waiting returns at once and shows nothing; a question counts
    // as cancelled.
    void abandon();
    // Whether the command waits for the window at this moment.
    bool waitsForWindow() const { return waiting_.load(); }

    void setStatus(const std::string& gbkText) override;
    void pumpMessages() override;
    void addMemoLine(const std::string& gbkText) override;
    void clearMemo() override;
    void showNotice(const std::string& gbkText) override;
    void showPlainMessage(const std::string& gbkText) override;
    bool confirm(const std::string& gbkText) override;
    void showWarning(const std::string& gbkText) override;
    void showSummary(const std::string& gbkText) override;
    void showWaiting(const std::string& gbkText) override;
    bool stopRequested() const override;
    // The window clears the flag itself when the user starts the command,
    // on the UI thread: a "中断" clicked at once is then never undone.
    void clearStopRequested() override {}

private:
    void queue(std::function<void()> call);
    // Queues `call` and waits until the window has made it; false when the
    // window went away first.
    bool await(std::function<void()> call);
    void postServe(std::unique_lock<std::mutex>& lock);
    // On the UI thread: makes the calls queued so far.
    void serve();

    RunShell& window_;
    QObject& context_;
    std::mutex mutex_;
    std::condition_variable served_;
    // Under mutex_:
    std::vector<std::function<void()>> calls_;
    bool servePosted_ = false;
    bool abandoned_ = false;
    std::uint64_t awaited_ = 0;  // calls that wait, queued so far
    std::uint64_t done_ = 0;     // of those, made by the window
    std::atomic<bool> waiting_{false};
};

}  // namespace k2
