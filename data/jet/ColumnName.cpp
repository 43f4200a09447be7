#include "data/jet/ColumnName.h"

namespace k2 {

namespace {

bool isAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// A GBK double-byte character: a lead byte 0x81-0xFE and a trail byte
// 0x40-0xFE other than 0x7F.
bool isDoubleByte(unsigned char lead, unsigned char trail) {
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

}  // namespace

bool isPlainColumnName(std::string_view gbk) {
    if (gbk.empty() || gbk.size() > kMaxColumnNameBytes) return false;
    if (isDigit(static_cast<unsigned char>(gbk.front()))) return false;
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (isAsciiLetter(c) || isDigit(c) || c == '_') continue;
        if (i + 1 < gbk.size() && isDoubleByte(c, static_cast<unsigned char>(gbk[i + 1]))) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace k2
