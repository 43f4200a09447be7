// IncCode against the rule as it is stated: trim, take "0" for nothing, then
// count the last byte on, handing the rest on again for a carry. The
// reference recurses; the input is short enough for that (-max_len).
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "convert/ProductNumbering.h"

namespace {

std::string trimBlankBytes(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return std::string(s);
}

std::string referenceIncCode(std::string_view code) {
    std::string t = trimBlankBytes(code);
    if (t.empty()) t = "0";
    const char c = t.back();
    const std::string_view rest = std::string_view(t).substr(0, t.size() - 1);
    if (c >= '0' && c <= '8') return std::string(rest) + static_cast<char>(c + 1);
    if (c == '9') return referenceIncCode(rest) + "0";
    if (c >= 'A' && c <= 'Y') return std::string(rest) + static_cast<char>(c + 1);
    if (c == 'Z') return referenceIncCode(rest) + "A";
    if (c >= 'a' && c <= 'y') return std::string(rest) + static_cast<char>(c + 1);
    if (c == 'z') return referenceIncCode(rest) + "a";
    return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view code(reinterpret_cast<const char*>(data), size);
    const std::string got = k2::IncCode(code);
    if (size <= 4096) {
        const std::string want = referenceIncCode(code);
        if (got != want)
            k2fuzz::fault("IncCode(\"" + std::string(code) + "\") gave \"" + got +
                          "\", the rule gives \"" + want + "\"");
    }
    return 0;
}
