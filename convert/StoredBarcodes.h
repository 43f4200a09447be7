// Which worksheet barcodes spdw already holds, asked for the rows ahead in one
// statement instead of one statement per row.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "data/BoundValue.h"
#include "data/Dataset.h"

namespace k2 {

// The answer must be the one that the duplicate check of each row would
// give: the database's comparison of sptm with the barcode, which may ignore
// letter case and trailing blanks, or more in a collation of the Unicode
// algorithm. The block's statement gives the stored texts that equal some
// barcode asked for; a barcode of printable ASCII is taken to equal only
// texts that differ from it in letter case and trailing blanks. Where that
// leaves a doubt (a stored text equal to a barcode in another letter case,
// any text outside printable ASCII), the row asks alone.
class StoredBarcodes {
public:
    enum class Answer {
        Stored,
        NotStored,
        AskAlone,  // the row's own duplicate check must tell
        NotAsked,  // the barcode is not among those of the block
    };

    // `lookup` is a closed query on the target; each block asks for at most
    // `blockSize` barcodes.
    StoredBarcodes(Query& lookup, std::size_t blockSize);

    std::size_t blockSize() const { return blockSize_; }

    // Starts a block: asks which of these barcodes spdw holds now. The rows
    // of the run whose writes have not reached the target yet are noted
    // again (noteStored) after it.
    void lookUp(const std::vector<std::string>& barcodes);

    Answer answer(const std::string& barcode) const;

    // A row converted since the block was asked, or not written when it
    // was asked, stores this value as sptm
    // (null: the insert binds no sptm, which stores the column's default).
    void noteStored(const BoundValue* sptm);

private:
    void prepare();

    Query& lookup_;
    std::size_t blockSize_;
    bool prepared_ = false;
    std::unordered_set<std::string> asked_, stored_;
    std::unordered_set<std::string> foldsInDoubt_;  // letter-case and blank folds
    bool anyFound_ = false;                         // some stored text equals one asked
    bool foundOutsideAscii_ = false;
    // What the rows converted since the block store as sptm.
    std::unordered_set<std::string> runTexts_, runFolds_;
    bool runInDoubt_ = false;  // a value outside printable ASCII, no text, or none
};

}  // namespace k2
