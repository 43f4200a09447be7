/*
 * Takes the claim at once if it is free; otherwise shows a waiting text and asks again until the
 * claim is granted or the user interrupts. The destructor releases only a claim that was obtained.
 */
#include "convert/TargetClaim.h"

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "text/Gbk.h"

namespace k2 {

namespace {
// How often a waiting run asks again; each ask is a short statement.
constexpr std::chrono::milliseconds kAskEvery{200};
}  // namespace

TargetClaim::TargetClaim(Connection& target, RunShell& shell) : target_(target) {
    if (target_.tryClaim()) {
        held_ = true;
        return;
    }
    shell.showWaiting(text::utf8ToGbk(
        QCoreApplication::translate("convert",
                                    "Waiting for another conversion or clearing on the same "
                                    "database to end; interrupt to stop waiting.")
            .toStdString()));
    while (!held_) {
        std::this_thread::sleep_for(kAskEvery);
        shell.pumpMessages();
        // Tested before the next ask, so after an interrupt no claim is taken and held_ stays
        // false.
        if (shell.stopRequested()) return;
        held_ = target_.tryClaim();
    }
}

TargetClaim::~TargetClaim() {
    if (held_) target_.releaseClaim();
}

}  // namespace k2
