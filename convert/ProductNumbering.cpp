#include "convert/ProductNumbering.h"

#include <algorithm>

#include "data/Connection.h"
#include "text/StrUtils.h"
#include "text/Trim.h"

namespace k2 {

namespace {

// The code without blank bytes at either end, as a view: a carry trims the
// rest again, and a copy per carry would cost quadratic time.
std::string_view trimmedView(std::string_view s) {
    return text::trimView(s, text::kControlBlanks);
}

// What counting on does to one byte: it steps to the next byte of its cycle,
// or it wraps round and carries, or it belongs to no cycle.
struct ByteStep {
    enum Kind { Next, Carry, Outside } kind;
    char byte;
};

ByteStep stepByte(unsigned char c) {
    if (c == '9') return {ByteStep::Carry, '0'};
    if (c == 'Z') return {ByteStep::Carry, 'A'};
    if (c == 'z') return {ByteStep::Carry, 'a'};
    if ((c >= '0' && c <= '8') || (c >= 'A' && c <= 'Y') || (c >= 'a' && c <= 'y'))
        return {ByteStep::Next, static_cast<char>(c + 1)};
    return {ByteStep::Outside, 0};
}

}  // namespace

std::string IncCode(std::string_view code) {
    // Each carry hands the rest to the same rule again: trim it, take "0" for an
    // empty rest, and look at its last byte. The loop does that over a shrinking
    // view and collects the carried characters, so a long code costs linear time
    // and no stack.
    std::string carried;  // produced by carries, right to left
    std::string_view rest = code;
    for (;;) {
        rest = trimmedView(rest);
        const unsigned char c = rest.empty() ? '0' : static_cast<unsigned char>(rest.back());
        if (!rest.empty()) rest.remove_suffix(1);
        const ByteStep step = stepByte(c);
        if (step.kind == ByteStep::Carry) {
            carried.push_back(step.byte);
            continue;
        }
        // A byte that is no digit and no letter gives empty text at its level,
        // and only what the carries produced after it stays.
        std::string result;
        if (step.kind == ByteStep::Next) {
            result.assign(rest);
            result.push_back(step.byte);
        }
        result.append(carried.rbegin(), carried.rend());
        return result;
    }
}

std::int32_t setUpNumbering(Query& spbhADOQuery) {
    spbhADOQuery.close();
    spbhADOQuery.clearSql();
    spbhADOQuery.addSql("select fvalue from xx where objid='01splbjc' ");
    spbhADOQuery.open();
    std::string value;
    if (!spbhADOQuery.isEmpty()) {
        spbhADOQuery.first();
        value = spbhADOQuery.fieldAsText("fvalue");
    }
    const std::int32_t width = SafeStrToInt(value.substr(0, 1), 2);
    spbhADOQuery.close();
    // Where a prefix range of objid's index selects no fewer rows than the
    // comparison of leading characters, it stands beside that comparison, so
    // that the engine reads one category's range instead of the whole table.
    const bool range = spbhADOQuery.connection() &&
                       spbhADOQuery.connection()->backend().likePrefixServes("spda", "objid");
    spbhADOQuery.clearSql();
    spbhADOQuery.addSql("select max(objid) bh from spda where substring(objid,1," +
                        std::to_string(width) + ")=:splbbh " +
                        (range ? std::string("and objid like :splbrange escape '!' ") : ""));
    spbhADOQuery.setFirstRowOnly(true);  // one row: the aggregate
    return width;
}

std::string likePrefixPattern(std::string_view prefix) {
    // Trailing blanks go: a blank-padding comparison finds "0" for the
    // prefix "0 ", which the pattern "0 %" would not.
    while (!prefix.empty() && prefix.back() == ' ') prefix.remove_suffix(1);
    std::string pattern;
    pattern.reserve(prefix.size() + 2);
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(prefix[i]);
        if (c >= 0x81) {
            // A double-byte character: its second byte may be "_" and is no
            // wildcard. A first byte without its second cannot be matched
            // as a character: every number may then be one of the prefix.
            if (i + 1 >= prefix.size()) return "%";
            pattern.append(prefix.substr(i, 2));
            ++i;
            continue;
        }
        if (c == '%' || c == '_' || c == '!') pattern.push_back('!');
        pattern.push_back(static_cast<char>(c));
    }
    pattern.push_back('%');
    return pattern;
}

std::string GetNextSpbh(Query& spbhADOQuery, const std::string& prefix, bool& found) {
    const std::size_t prefixParam = spbhADOQuery.paramSlot("splbbh");
    const std::size_t rangeParam = spbhADOQuery.paramSlot("splbrange");
    if (prefixParam == Query::kNoParam)
        spbhADOQuery.setParam("splbbh", prefix);
    else
        spbhADOQuery.setParamText(prefixParam, prefix);
    if (rangeParam != Query::kNoParam) spbhADOQuery.setParam(rangeParam, likePrefixPattern(prefix));
    std::string highest;
    spbhADOQuery.lookUp("bh", highest);
    found = !highest.empty();
    if (!found) highest = prefix + "00000";
    return IncCode(highest);
}

namespace {

// Whether the numbering statement finds a number that begins with the
// prefix: the database compares the first CategoryCodeWidth characters, so
// only a prefix of that many single-byte characters is found again.
bool statementFinds(const std::string& prefix, std::int32_t width) {
    if (prefix.size() != static_cast<std::size_t>(width)) return false;
    for (const char c : prefix)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

ProductNumbers::ProductNumbers(Query& spbhADOQuery, Query& storedCheck, std::int32_t width)
    : spbh_(spbhADOQuery), storedCheck_(storedCheck), width_(width) {}

std::string ProductNumbers::next(const std::string& prefix) {
    std::string number;
    bool aboveStored = false;
    const auto last = lastGiven_.find(prefix);
    if (last == lastGiven_.end()) {
        bool found = false;
        number = GetNextSpbh(spbh_, prefix, found);
        // The statement found a stored number of the prefix and IncCode kept
        // the prefix: the result is above everything stored for it.
        aboveStored = found && std::string_view(number).starts_with(prefix);
    } else {
        // The run holds the claim on the target: what is stored for the
        // prefix changed only by the numbers that this run gave, the last of
        // which is the highest. Counting on from it gives what the statement
        // would give.
        number = IncCode(last->second.number);
        aboveStored = last->second.aboveStored && std::string_view(number).starts_with(prefix);
    }
    if (!aboveStored) {
        while (taken(number)) number = IncCode(number);
        // A number outside its own prefix (a carry out of the running part)
        // may stand above what another prefix counted on from: that prefix
        // asks the statement again.
        if (!std::string_view(number).starts_with(prefix)) {
            for (auto it = lastGiven_.begin(); it != lastGiven_.end();) {
                if (it->second.aboveStored && it->first != prefix)
                    it = lastGiven_.erase(it);
                else
                    ++it;
            }
        }
    }
    // The next number of a prefix whose numbers the statement finds is above
    // everything stored once this one is.
    const bool nextAboveStored =
        std::string_view(number).starts_with(prefix) && statementFinds(prefix, width_);
    lastGiven_[prefix] = Last{number, nextAboveStored};
    remember(number);
    return number;
}

// Most numbers are never asked about: they are only listed, in one block of
// memory, and hashed when taken() next asks.
void ProductNumbers::remember(const std::string& number) {
    pending_.push_back(number);
}

bool ProductNumbers::taken(const std::string& number) {
    for (std::string& n : pending_) given_.insert(std::move(n));
    pending_.clear();
    if (given_.count(number) != 0) return true;
    if (!checkPrepared_) {
        storedCheck_.close();
        storedCheck_.clearSql();
        storedCheck_.addSql("select objid from spda where objid=:objid ");
        storedCheck_.setFirstRowOnly(true);
        checkPrepared_ = true;
    }
    storedCheck_.setParam("objid", number);
    return storedCheck_.exists();
}

}  // namespace k2
