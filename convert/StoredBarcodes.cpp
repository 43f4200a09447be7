#include "convert/StoredBarcodes.h"

#include <string_view>

#include "data/DataError.h"

namespace k2 {

namespace {

bool printableAscii(std::string_view s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7e) return false;
    }
    return true;
}

std::string_view withoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// What a comparison blind to letter case and trailing blanks compares.
std::string fold(std::string_view s) {
    std::string out(withoutTrailingBlanks(s));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

StoredBarcodes::StoredBarcodes(Query& lookup, std::size_t blockSize)
    : lookup_(lookup), blockSize_(blockSize == 0 ? 1 : blockSize) {}

// One statement of blockSize markers for every block; a shorter block
// repeats its first barcode.
void StoredBarcodes::prepare() {
    if (prepared_) return;
    std::string sql = "select distinct sptm from spdw where sptm in (";
    for (std::size_t i = 0; i < blockSize_; ++i) {
        if (i > 0) sql += ",";
        sql += ":b" + std::to_string(i);
    }
    sql += ") ";
    lookup_.close();
    lookup_.clearSql();
    lookup_.addSql(sql);
    // Parsed here: the parameters are then set by their numbers, :b0 first.
    if (lookup_.markerCount() != blockSize_) throw programFault("The barcode lookup lost markers.");
    prepared_ = true;
}

void StoredBarcodes::lookUp(const std::vector<std::string>& barcodes) {
    prepare();
    asked_.clear();
    stored_.clear();
    foldsInDoubt_.clear();
    anyFound_ = foundOutsideAscii_ = false;
    runTexts_.clear();
    runFolds_.clear();
    runInDoubt_ = false;
    std::vector<const std::string*> distinct;
    for (const std::string& b : barcodes) {
        if (distinct.size() == blockSize_) break;
        const auto [it, added] = asked_.insert(b);
        if (added) distinct.push_back(&*it);
    }
    if (distinct.empty()) return;
    for (std::size_t i = 0; i < blockSize_; ++i)
        lookup_.setParamText(i, *distinct[i < distinct.size() ? i : 0]);
    lookup_.open();
    const Dataset::Field sptm = lookup_.field("sptm");
    for (lookup_.first(); !lookup_.eof(); lookup_.next()) {
        const std::string& text = lookup_.fieldText(sptm);
        anyFound_ = true;
        const std::string_view trimmed = withoutTrailingBlanks(text);
        if (asked_.count(std::string(trimmed)) != 0) stored_.emplace(trimmed);
        if (printableAscii(text))
            foldsInDoubt_.insert(fold(text));
        else
            foundOutsideAscii_ = true;
    }
    lookup_.close();
}

StoredBarcodes::Answer StoredBarcodes::answer(const std::string& barcode) const {
    if (asked_.count(barcode) == 0) return Answer::NotAsked;
    // Rows of this block that this run converted count as stored.
    if (runTexts_.count(barcode) != 0) return Answer::Stored;
    const bool ascii = printableAscii(barcode);
    const std::string folded = ascii ? fold(barcode) : std::string();
    if (runInDoubt_ || (!ascii && !runFolds_.empty()) || (ascii && runFolds_.count(folded) != 0))
        return Answer::AskAlone;
    if (stored_.count(barcode) != 0) return Answer::Stored;
    if (foundOutsideAscii_ || (!ascii && anyFound_) || (ascii && foldsInDoubt_.count(folded) != 0))
        return Answer::AskAlone;
    return Answer::NotStored;
}

void StoredBarcodes::noteStored(const BoundValue* sptm) {
    std::string text;
    if (sptm) {
        if (const auto* s = std::get_if<std::string>(sptm))
            text = *s;
        else if (const auto* i = std::get_if<std::int32_t>(sptm))
            text = std::to_string(*i);
        else
            sptm = nullptr;
    }
    if (!sptm || !printableAscii(text)) {
        runInDoubt_ = true;
        return;
    }
    runFolds_.insert(fold(text));
    runTexts_.insert(std::move(text));
}

}  // namespace k2
