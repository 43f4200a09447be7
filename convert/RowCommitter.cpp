#include "convert/RowCommitter.h"

#include "data/DataError.h"

namespace k2 {

namespace {
constexpr const char* kRowSavepoint = "k2row";
}

RowCommitter::RowCommitter(Connection& target, Mode mode)
    : target_(target),
      savepoints_(target.supportsSavepoints()),
      byTime_(target.backend().commitsByTime()),
      dryRun_(mode == Mode::DryRun) {}

RowCommitter::~RowCommitter() {
    salvage();
}

void RowCommitter::openGroup() {
    // A long stretch of skipped rows must not keep the lock for ever either.
    // After a converted row endRow has just looked at the clock.
    const bool lookedAtClock = clockLookedAt_;
    clockLookedAt_ = false;
    if (byTime_ && target_.inTransaction() && !lookedAtClock &&
        std::chrono::steady_clock::now() - groupStart_ >= kGroupTime)
        commitGroup();
    if (target_.inTransaction()) return;
    target_.beginTransaction();
    groupStart_ = std::chrono::steady_clock::now();
    dropPending();
}

void RowCommitter::beginRow() {
    // The caller opens the group before it looks the row up (openGroup), and
    // its time was looked at there.
    if (!target_.inTransaction()) openGroup();
    if (savepoints_) target_.savepoint(kRowSavepoint);
    inRow_ = true;
}

void RowCommitter::RowSpan::add(int row) {
    if (row <= 0) return;
    if (first == 0 || row < first) first = row;
    if (row > last) last = row;
}

void RowCommitter::RowSpan::add(const RowSpan& other) {
    add(other.first);
    add(other.last);
}

void RowCommitter::endRow(bool flagged, int worksheetRow) {
    RowSpan span;
    if (flagged) span.add(worksheetRow);
    endRows(1, flagged ? 1 : 0, span);
}

void RowCommitter::endRows(int rows, int flagged, const RowSpan& flaggedRows) {
    inRow_ = false;
    pending_ += rows;
    pendingFlagged_ += flagged;
    flaggedRowsBeforeLast_ = pendingFlaggedRows_;
    pendingFlaggedRows_.add(flaggedRows);
    // A DeferredFailure of rows written together is theirs to handle, before
    // they end; only a single row is forgotten by forgetLastRow.
    lastRowPending_ = rows == 1;
    lastRowFlagged_ = flagged > 0;
    if (!savepoints_) {
        commitGroup();
        return;
    }
    target_.releaseSavepoint(kRowSavepoint);
    clockLookedAt_ = true;
    if (pending_ >= kGroupRows ||
        (byTime_ && std::chrono::steady_clock::now() - groupStart_ >= kGroupTime))
        commitGroup();
}

void RowCommitter::undoRows() {
    if (!inRow_) return;
    inRow_ = false;
    if (savepoints_) {
        target_.rollbackToSavepoint(kRowSavepoint);
        target_.releaseSavepoint(kRowSavepoint);
    } else {
        target_.rollback();
        dropPending();
    }
}

void RowCommitter::abandonRow() noexcept {
    const bool wasInRow = inRow_;
    inRow_ = false;
    try {
        if (!savepoints_) {
            target_.rollback();
            dropPending();
            return;
        }
        if (wasInRow) target_.rollbackToSavepoint(kRowSavepoint);
        commitGroup();
    } catch (const DataError&) {
        // The target is gone or refuses: whatever it did not commit is undone
        // by it, whole rows only.
        dropPending();
        try {
            target_.rollback();
        } catch (const DataError&) {
        }
    }
}

void RowCommitter::finish() {
    if (!target_.inTransaction()) return;
    if (dryRun_)
        target_.rollback();
    else
        commitGroup();
}

void RowCommitter::salvage() noexcept {
    if (inRow_) {
        abandonRow();
        return;
    }
    try {
        finish();
    } catch (const DataError&) {
        dropPending();
        try {
            target_.rollback();
        } catch (const DataError&) {
        }
    }
}

// A group counts as stored only once its commit succeeded. A refused commit
// stored none of it; a commit without an answer may have stored it or not.
void RowCommitter::commitGroup() {
    if (dryRun_) {
        // A trial run stores nothing; finish() rolls it all back.
        dropPending();
        return;
    }
    if (!target_.inTransaction()) {
        // An earlier failure ended the transaction, and its rows with it.
        dropPending();
        return;
    }
    try {
        target_.commit();
    } catch (const DeferredFailure&) {
        throw;  // the transaction is open, the rows before the failed one pending
    } catch (const CommitUnknown&) {
        uncertain_ += pending_;
        dropPending();
        throw;
    } catch (const DataError&) {
        dropPending();
        throw;
    }
    committed_ += pending_;
    flaggedCommitted_ += pendingFlagged_;
    flaggedRows_.add(pendingFlaggedRows_);
    dropPending();
}

void RowCommitter::dropPending() {
    pending_ = pendingFlagged_ = 0;
    pendingFlaggedRows_ = {};
    lastRowPending_ = false;
}

void RowCommitter::forgetLastRow() {
    if (!lastRowPending_) return;
    lastRowPending_ = false;
    --pending_;
    if (lastRowFlagged_) --pendingFlagged_;
    pendingFlaggedRows_ = flaggedRowsBeforeLast_;
}

}  // namespace k2
