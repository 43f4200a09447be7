#include "convert/RowCommitter.h"

#include "data/DataError.h"

namespace k2 {

namespace {
constexpr const char* kRowSavepoint = "k2row";
}

RowCommitter::RowCommitter(Connection& target)
    : target_(target), savepoints_(target.supportsSavepoints()) {}

RowCommitter::~RowCommitter() {
    salvage();
}

void RowCommitter::beginRow() {
    if (!target_.inTransaction()) {
        target_.beginTransaction();
        groupStart_ = std::chrono::steady_clock::now();
        pending_ = 0;
    }
    if (savepoints_) target_.savepoint(kRowSavepoint);
    inRow_ = true;
}

void RowCommitter::endRow() {
    inRow_ = false;
    if (!savepoints_) {
        target_.commit();
        return;
    }
    target_.releaseSavepoint(kRowSavepoint);
    ++pending_;
    if (pending_ >= kGroupRows || std::chrono::steady_clock::now() - groupStart_ >= kGroupTime)
        commitGroup();
}

void RowCommitter::abandonRow() noexcept {
    const bool wasInRow = inRow_;
    inRow_ = false;
    try {
        if (!savepoints_) {
            target_.rollback();
            return;
        }
        if (wasInRow) target_.rollbackToSavepoint(kRowSavepoint);
        commitGroup();
    } catch (const DataError&) {
        // The target is gone or refuses: whatever it did not commit is undone
        // by it, whole rows only.
        try {
            target_.rollback();
        } catch (const DataError&) {
        }
    }
}

void RowCommitter::finish() {
    if (target_.inTransaction()) commitGroup();
}

void RowCommitter::salvage() noexcept {
    if (inRow_) {
        abandonRow();
        return;
    }
    try {
        finish();
    } catch (const DataError&) {
        try {
            target_.rollback();
        } catch (const DataError&) {
        }
    }
}

void RowCommitter::commitGroup() {
    pending_ = 0;
    if (target_.inTransaction()) target_.commit();
}

}  // namespace k2
