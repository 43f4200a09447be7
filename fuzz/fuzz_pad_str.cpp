// PadStr (and RepeatStr under it) against the rule as it is stated. Input:
// width (2 bytes, signed), mode length, fill length, then mode, fill and text.
// The width is bounded by the input so that a result stays small: a width of
// millions is a legitimate request for millions of bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "text/StrUtils.h"

namespace {

std::string repeat(std::string_view s, std::int64_t n) {
    std::string out;
    for (std::int64_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto width = static_cast<std::int16_t>(data[0] | data[1] << 8);
    const std::size_t modeLen = data[2] % 4;
    const std::size_t fillLen = data[3] % 8;
    std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    if (rest.size() < modeLen + fillLen) return 0;
    const std::string_view mode = rest.substr(0, modeLen);
    const std::string_view fill = rest.substr(modeLen, fillLen);
    const std::string_view text = rest.substr(modeLen + fillLen);

    const std::string got = k2::PadStr(text, fill, width, mode);
    const auto n = static_cast<std::int64_t>(text.size());
    std::string want;
    if (width <= n) {
        want = std::string(text);
    } else {
        const std::int64_t d = width - n;
        if (mode == "l" || mode == "L") {
            want = repeat(fill, d) + std::string(text);
        } else if (mode == "r" || mode == "R") {
            want = std::string(text) + repeat(fill, d);
        } else {
            want = repeat(fill, d / 2) + std::string(text) + repeat(fill, d - d / 2);
        }
    }
    if (got != want) k2fuzz::fault("PadStr differs from the rule");

    const std::int32_t count = width % 64;
    if (k2::RepeatStr(fill, count) != repeat(fill, count)) k2fuzz::fault("RepeatStr differs");
    return 0;
}
