// Writes each converted worksheet row whole or not at all, and commits the
// rows in groups so that a large workbook does not pay a commit per row.
#pragma once

#include <chrono>

#include "data/Connection.h"

namespace k2 {

// Each row runs in a savepoint of its own inside a transaction that is
// committed every kGroupRows rows, or after kGroupTime where the target
// commits by time (Backend::commitsByTime: a local file), at the end of the run,
// on an interrupt and before a failure is reported: the rows converted before
// a failure stay, the failing row leaves nothing. A target without savepoints
// commits every row as a transaction of its own.
//
// A trial run (DryRun) keeps the savepoints but commits nothing: the whole
// run is one transaction that finish() rolls back.
class RowCommitter {
public:
    static constexpr int kGroupRows = 5000;
    static constexpr std::chrono::milliseconds kGroupTime{200};

    enum class Mode { Commit, DryRun };

    explicit RowCommitter(Connection& target, Mode mode = Mode::Commit);
    ~RowCommitter();
    RowCommitter(const RowCommitter&) = delete;
    RowCommitter& operator=(const RowCommitter&) = delete;

    // Opens the group's transaction if none is open, so that what the row
    // looks up before it writes (its barcode) is seen under the same lock.
    void openGroup();
    void beginRow();
    // The row is complete. `flagged` marks it for flaggedCommitted() and,
    // with its worksheet row, for flaggedRows().
    void endRow(bool flagged = false, int worksheetRow = 0);
    // The same for `rows` rows written together in one savepoint, `flagged`
    // of them marked, those within the worksheet rows `flaggedRows`.
    struct RowSpan;
    void endRows(int rows, int flagged, const RowSpan& flaggedRows);
    // Undoes what was written since beginRow and commits nothing: the rows
    // are written again one by one.
    void undoRows();
    // Undoes the row and commits the rows before it. Never throws: the row's
    // own failure is what the caller reports.
    void abandonRow() noexcept;
    // Commits what is pending; a trial run rolls everything back.
    void finish();
    // After a failure outside a row: keeps the rows converted so far if the
    // target still takes a commit. Never throws.
    void salvage() noexcept;

    // The last row that endRow ended failed after all: the target sent its
    // writes ahead and undid them (DeferredFailure). Counts it no more; a
    // second call for the same row changes nothing.
    void forgetLastRow();

    // The rows committed so far, and how many of them endRow flagged. A
    // row counts only once the commit of its group succeeded.
    int committed() const { return committed_; }
    int flaggedCommitted() const { return flaggedCommitted_; }
    // The rows of a group whose commit got no answer (CommitUnknown): the
    // database may hold them or not.
    int uncertain() const { return uncertain_; }

    // The first and the last worksheet row among the flagged rows committed.
    struct RowSpan {
        int first = 0, last = 0;  // 0: none
        void add(int row);
        void add(const RowSpan& other);
    };
    RowSpan flaggedRows() const { return flaggedRows_; }

private:
    void commitGroup();
    // The target undid the rows of the open group.
    void dropPending();

    Connection& target_;
    bool savepoints_;
    bool byTime_;
    bool dryRun_;
    bool inRow_ = false;
    int pending_ = 0;
    int pendingFlagged_ = 0;
    int committed_ = 0;
    int flaggedCommitted_ = 0;
    RowSpan pendingFlaggedRows_, flaggedRows_;
    RowSpan flaggedRowsBeforeLast_;  // pendingFlaggedRows_ before the last ended row
    int uncertain_ = 0;
    bool lastRowPending_ = false;  // the last ended row is counted in pending_
    bool lastRowFlagged_ = false;
    bool clockLookedAt_ = false;  // endRow checked the group's time; openGroup need not
    std::chrono::steady_clock::time_point groupStart_;
};

}  // namespace k2
