// The exclusive claim of a conversion run or a clear on the target database:
// a second one on the same database waits until the first ends, showing that
// it waits, and the interrupt stops the waiting.
#pragma once

#include "convert/RunShell.h"
#include "data/Connection.h"

namespace k2 {

class TargetClaim {
public:
    // Takes the claim on the open `target`, waiting while another session
    // holds it. The claim is released when this object goes.
    TargetClaim(Connection& target, RunShell& shell);
    ~TargetClaim();
    TargetClaim(const TargetClaim&) = delete;
    TargetClaim& operator=(const TargetClaim&) = delete;

    // False when the interrupt stopped the waiting: nothing may be written.
    bool held() const { return held_; }

private:
    Connection& target_;
    bool held_ = false;
};

}  // namespace k2
