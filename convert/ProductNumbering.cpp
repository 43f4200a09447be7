#include "convert/ProductNumbering.h"

#include <algorithm>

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
    spbhADOQuery.clearSql();
    spbhADOQuery.addSql("select max(objid) bh from spda where substring(objid,1," +
                        std::to_string(width) + ")=:splbbh ");
    spbhADOQuery.setFirstRowOnly(true);  // one row: the aggregate
    return width;
}

namespace {

// The numbering statement's next number for the prefix; `found` tells whether
// the statement found a stored number of the prefix.
// The parameter by its number where the caller found it once (paramSlot).
std::string nextFromStatement(Query& spbhADOQuery, std::size_t prefixParam,
                              const std::string& prefix, bool& found) {
    if (prefixParam == Query::kNoParam)
        spbhADOQuery.setParam("splbbh", prefix);
    else
        spbhADOQuery.setParamText(prefixParam, prefix);
    std::string highest;
    spbhADOQuery.lookUp("bh", highest);
    found = !highest.empty();
    if (!found) highest = prefix + "00000";
    return IncCode(highest);
}

}  // namespace

std::string GetNextSpbh(Query& spbhADOQuery, const std::string& prefix) {
    bool found = false;
    return nextFromStatement(spbhADOQuery, Query::kNoParam, prefix, found);
}

ProductNumbers::ProductNumbers(Query& spbhADOQuery, Query& storedCheck)
    : spbh_(spbhADOQuery),
      prefixParam_(spbhADOQuery.paramSlot("splbbh")),
      storedCheck_(storedCheck) {}

std::string ProductNumbers::next(const std::string& prefix) {
    bool found = false;
    std::string number = nextFromStatement(spbh_, prefixParam_, prefix, found);
    // The statement found a stored number of the prefix and IncCode kept the
    // prefix: the result is above everything stored for it.
    if (!found || !std::string_view(number).starts_with(prefix)) {
        // Go on from this run's last number for the prefix rather than probe
        // again from its first one.
        const auto last = lastGiven_.find(prefix);
        if (last != lastGiven_.end()) number = IncCode(last->second);
        while (taken(number)) number = IncCode(number);
    }
    lastGiven_[prefix] = number;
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
