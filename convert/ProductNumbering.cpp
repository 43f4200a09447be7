#include "convert/ProductNumbering.h"

#include <algorithm>

#include "text/StrUtils.h"
#include "text/Trim.h"

namespace k2 {

std::string IncCode(std::string_view code) {
    // Each carry hands the rest to the same rule again: trim it, take "0" for an
    // empty rest, and look at its last byte. The loop below does that
    // iteratively and collects the carried characters from right to left.
    std::string suffix;  // reversed: characters produced by carries
    std::string current = text::Trim(code);
    for (;;) {
        if (current.empty()) current = "0";
        const unsigned char c = static_cast<unsigned char>(current.back());
        current.pop_back();
        char next;
        if (c >= '0' && c <= '8') {
            next = static_cast<char>(c + 1);
        } else if (c == '9') {
            suffix.push_back('0');
            current = text::Trim(current);
            continue;
        } else if (c >= 'A' && c <= 'Y') {
            next = static_cast<char>(c + 1);
        } else if (c == 'Z') {
            suffix.push_back('A');
            current = text::Trim(current);
            continue;
        } else if (c >= 'a' && c <= 'y') {
            next = static_cast<char>(c + 1);
        } else if (c == 'z') {
            suffix.push_back('a');
            current = text::Trim(current);
            continue;
        } else {
            // A carry into (or a last byte that is) no digit and no letter: the
            // innermost result is empty text, and only the carried part stays.
            std::reverse(suffix.begin(), suffix.end());
            return suffix;
        }
        current.push_back(next);
        std::reverse(suffix.begin(), suffix.end());
        return current + suffix;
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
    return width;
}

std::string GetNextSpbh(Query& spbhADOQuery, const std::string& prefix) {
    spbhADOQuery.close();
    spbhADOQuery.setParam("splbbh", prefix);
    spbhADOQuery.open();
    std::string highest;
    if (!spbhADOQuery.isEmpty()) {
        spbhADOQuery.first();
        highest = spbhADOQuery.fieldAsText("bh");
    }
    if (highest.empty()) highest = prefix + "00000";
    return IncCode(highest);
}

}  // namespace k2
