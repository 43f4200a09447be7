/*
 * Runs commands on a worker thread and carries what they show back to the window's thread.
 * CommandThread takes work from a queue one piece at a time. ThreadShell collects a command's
 * calls in a list that serve() empties on the thread of `context_`, and both sides share that list
 * and its counters under a mutex. A caller either goes straight on or waits until its call has
 * been made.
 */
#include "app/CommandThread.h"

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <utility>

namespace k2 {

CommandThread::CommandThread() : thread_([this] { work(); }) {}

void CommandThread::finish(std::function<void()> last) {
    // A second call, such as the destructor's after an explicit finish(), finds the thread already
    // joined and drops its `last`.
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(last));
        finishing_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

CommandThread::~CommandThread() {
    finish([] {});
}

void CommandThread::post(std::function<void()> work) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(work));
    }
    posted_.notify_one();
}

void CommandThread::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return !queue_.empty() || finishing_; });
        // Only an empty queue ends the loop, so work posted before finish(), and `last` itself,
        // still runs.
        if (queue_.empty()) return;
        const std::function<void()> next = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while the work runs, so that post() does not block meanwhile and the work may
        // itself post more.
        lock.unlock();
        next();
        lock.lock();
    }
}

ThreadShell::ThreadShell(RunShell& window, QObject& context) : window_(window), context_(context) {}

void ThreadShell::abandon() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
        calls_.clear();
    }
    served_.notify_all();
}

// The caller holds mutex_, as the lock parameter shows. One posted serve() takes all calls queued
// before it starts, so no second is posted until then.
void ThreadShell::postServe(std::unique_lock<std::mutex>&) {
    if (servePosted_) return;
    servePosted_ = true;
    // Dropped by Qt if the window has gone, which abandons this shell first.
    QMetaObject::invokeMethod(
        &context_, [this] { serve(); }, Qt::QueuedConnection);
}

void ThreadShell::queue(std::function<void()> call) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (abandoned_) return;
    calls_.push_back(std::move(call));
    postServe(lock);
}

bool ThreadShell::await(std::function<void()> call) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (abandoned_) return false;
    calls_.push_back(std::move(call));
    // With two waits already queued the ticket is 3, and this call returns true once serve() has
    // raised done_ to 3.
    const std::uint64_t ticket = ++awaited_;
    postServe(lock);
    waiting_ = true;
    served_.wait(lock, [&] { return abandoned_ || done_ >= ticket; });
    waiting_ = false;
    return done_ >= ticket;
}

void ThreadShell::serve() {
    std::vector<std::function<void()>> calls;
    std::uint64_t upTo = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (abandoned_) return;
        calls.swap(calls_);
        servePosted_ = false;
        upTo = awaited_;
    }
    // Made without the lock, because a call may run the event loop for long while abandon() or
    // another serve() needs the mutex.
    for (const auto& call : calls) call();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Never lowers done_: a serve() nested in one of the calls may have counted further
        // already.
        if (upTo > done_) done_ = upTo;
    }
    served_.notify_all();
}

void ThreadShell::setStatus(const std::string& gbkText) {
    // The text is captured by value, since the caller may have returned before the window shows
    // it.
    queue([this, gbkText] { window_.setStatus(gbkText); });
}

void ThreadShell::pumpMessages() {
    await([this] { window_.pumpMessages(); });
}

void ThreadShell::addMemoLine(const std::string& gbkText) {
    queue([this, gbkText] { window_.addMemoLine(gbkText); });
}

void ThreadShell::clearMemo() {
    queue([this] { window_.clearMemo(); });
}

void ThreadShell::showNotice(const std::string& gbkText) {
    await([this, gbkText] { window_.showNotice(gbkText); });
}

void ThreadShell::showPlainMessage(const std::string& gbkText) {
    await([this, gbkText] { window_.showPlainMessage(gbkText); });
}

bool ThreadShell::confirm(const std::string& gbkText) {
    // Shared: a window that goes away while its question is open answers late.
    auto answer = std::make_shared<std::atomic<bool>>(false);
    if (!await([this, gbkText, answer] { *answer = window_.confirm(gbkText); })) return false;
    return *answer;
}

void ThreadShell::showWarning(const std::string& gbkText) {
    queue([this, gbkText] { window_.showWarning(gbkText); });
}

void ThreadShell::showSummary(const std::string& gbkText) {
    queue([this, gbkText] { window_.showSummary(gbkText); });
}

void ThreadShell::showWaiting(const std::string& gbkText) {
    queue([this, gbkText] { window_.showWaiting(gbkText); });
}

bool ThreadShell::stopRequested() const {
    // Asked directly on the calling thread, not through the queue, so the answer does not wait for
    // the window's event loop.
    return window_.stopRequested();
}

}  // namespace k2
