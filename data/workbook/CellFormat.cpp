#include "data/workbook/CellFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace k2::workbook {

bool builtinFormatIsDate(std::uint16_t index) {
    return (index >= 14 && index <= 22) || (index >= 27 && index <= 36) ||
           (index >= 45 && index <= 47) || (index >= 50 && index <= 58);
}

// Scans from the left and stops at the first character that settles the answer. Quoted text is
// jumped over, so 0.0"days" is no date, and a quote or bracket that is never closed gives false.
bool isDateFormatCode(std::u16string_view code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char16_t c = code[i];
        switch (c) {
            case u';':
                return false;  // only the first section decides
            case u'"': {
                const std::size_t close = code.find(u'"', i + 1);
                if (close == std::u16string_view::npos) return false;
                i = close;
                break;
            }
            case u'\\':
            case u'_':
            case u'*':
                ++i;  // the next character is literal, padding or fill
                break;
            case u'[': {
                const std::size_t close = code.find(u']', i + 1);
                if (close == std::u16string_view::npos) return false;
                std::u16string_view inside = code.substr(i + 1, close - i - 1);
                // [h], [mm], [ss]: elapsed time. Colours, locales, conditions: no.
                if (!inside.empty() && std::all_of(inside.begin(), inside.end(), [&](char16_t x) {
                        // Only a run of one repeated letter counts: [hh] passes, while [Red],
                        // whose d would otherwise read as a day, is skipped whole.
                        return x == inside[0] && (x == u'h' || x == u'H' || x == u'm' ||
                                                  x == u'M' || x == u's' || x == u'S');
                    }))
                    return true;
                i = close;
                break;
            }
            case u'y':
            case u'Y':
            case u'm':
            case u'M':
            case u'd':
            case u'D':
            case u'h':
            case u'H':
            case u's':
            case u'S':
                return true;
            default:
                break;
        }
    }
    return false;
}

namespace {

// Days from 1970-01-01, negative before it. The year is taken to begin in March, which puts the
// leap day last, so that (153 * month + 2) / 5 gives the days before each month: 0 for March, 31
// for April, 61 for May.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

bool parseIsoDate(std::string_view s, DateSystem system, double& out) {
    int y = 0;
    unsigned m = 0, d = 0;
    auto number = [&](auto& v, std::size_t from, std::size_t len) {
        return from + len <= s.size() &&
               std::from_chars(s.data() + from, s.data() + from + len, v).ptr ==
                   s.data() + from + len;
    };
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !number(y, 0, 4) || !number(m, 5, 2) ||
        !number(d, 8, 2) || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    double days = static_cast<double>(daysFromCivil(y, m, d) - daysFromCivil(1899, 12, 30));
    if (system == DateSystem::Excel1904)
        days -= 1462;
    else if (system == DateSystem::Excel1900 && days >= 2 && days < 61)
        days -= 1;
    if (s.size() > 10) {
        if (s[10] != 'T' || s.size() < 19 || s[13] != ':' || s[16] != ':') return false;
        unsigned h = 0, mi = 0;
        double sec = 0;
        if (!number(h, 11, 2) || !number(mi, 14, 2)) return false;
        const auto r = std::from_chars(s.data() + 17, s.data() + s.size(), sec);
        if (r.ec != std::errc()) return false;
        days += (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    }
    out = days;
    return true;
}

bool parseIsoDuration(std::string_view s, double& out) {
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() != 'P') return false;
    s.remove_prefix(1);
    double seconds = 0;
    bool any = false, time = false;
    while (!s.empty()) {
        if (s.front() == 'T' && !time) {
            time = true;
            s.remove_prefix(1);
            if (s.empty()) return false;
            continue;
        }
        if (s.front() < '0' || s.front() > '9') return false;
        double n = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), n, std::chars_format::fixed);
        if (r.ec != std::errc() || r.ptr == s.data() + s.size()) return false;
        double scale = 0;
        switch (*r.ptr) {
            case 'W':
                scale = time ? 0 : 7 * 86400.0;
                break;
            case 'D':
                scale = time ? 0 : 86400.0;
                break;
            case 'H':
                scale = time ? 3600.0 : 0;
                break;
            case 'M':
                scale = time ? 60.0 : 0;  // before the T: months
                break;
            case 'S':
                scale = time ? 1.0 : 0;
                break;
            default:
                break;
        }
        if (scale == 0) return false;
        seconds += n * scale;
        any = true;
        s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()) + 1);
    }
    out = (negative ? -seconds : seconds) / 86400.0;
    return any && std::isfinite(out);
}

namespace {

constexpr double kLastExcelSerial = 2958465.99999;   // 9999-12-31 23:59:59
constexpr double kFirstOpenDocumentDay = -693593.0;  // 0001-01-01

}  // namespace

bool isDateSerial(double serial, DateSystem system) {
    // Written so that a NaN (a damaged file) is no date either.
    switch (system) {
        case DateSystem::Excel1900:
            return serial >= 0 && serial <= kLastExcelSerial;
        case DateSystem::Excel1904:
            return serial + 1462 >= 0 && serial + 1462 <= kLastExcelSerial;
        case DateSystem::Days1899:
            return serial >= kFirstOpenDocumentDay && serial <= kLastExcelSerial;
    }
    return false;
}

double excelSerial(double serial, DateSystem system) {
    if (system == DateSystem::Excel1904) return serial + 1462;
    // 1899-12-31 is Excel's day 0, 1900-01-01 its day 1.
    if (system == DateSystem::Days1899 && serial >= 1 && serial < 61) return serial - 1;
    return serial;
}

std::string formatDateSerial(double serial, DateSystem system) {
    // To the second first: 0.9999999 is the midnight that begins day 1.
    double whole = std::floor(serial);
    long long seconds = std::llround((serial - whole) * 86400.0);
    if (seconds >= 86400) {
        whole += 1;
        seconds -= 86400;
    }
    // Then to days since 1899-12-30. Excel counts the non-existent
    // 1900-02-29 as day 60: days 1 to 59 are one off, and day 60 is shown
    // as the 1900-02-28 it stands for (LibreOffice writes 1900-02-28 so).
    if (system == DateSystem::Excel1904)
        whole += 1462;
    else if (system == DateSystem::Excel1900 && whole >= 1 && whole < 60)
        whole += 1;
    // Civil date from a day count (days since 1970-01-01).
    long long z = static_cast<long long>(whole) - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[96];
    if (seconds == 0) {
        std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", y, m, d);
    } else {
        std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d,
                      seconds / 3600, seconds / 60 % 60, seconds % 60);
    }
    return buf;
}

std::string formatGeneral(double value) {
    if (value == 0 || !std::isfinite(value)) return "0";
    char buf[40];
    // Whole numbers below 10^15 (counts, barcodes) are the common case.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, r.ptr);
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = s.find('e');
    if (e == std::string_view::npos) return std::string(s);
    // "1e+15" → "1E15", "1.5e-05" → "1.5E-5".
    std::string out(s.substr(0, e));
    out.push_back('E');
    if (s[e + 1] == '-') out.push_back('-');
    // Skips the sign and the leading zeros of the exponent, but leaves its last digit.
    std::size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') ++digits;
    out.append(s.substr(digits));
    return out;
}

}  // namespace k2::workbook
