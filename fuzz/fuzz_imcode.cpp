// GetIMCode over any bytes, flags and maximum length. The first byte picks
// the flags (its sign bit makes them negative), the second the maximum
// length; the rest is the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "text/IMCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::int32_t flags = (data[0] & 0x80) ? -1 - (data[0] & 0x7F) : (data[0] & 0x7F);
    // 0..254, and -1 for 255: a negative length gives an empty result too.
    const std::int32_t maxLength = data[1] == 0xFF ? -1 : data[1];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string code = k2::GetIMCode(text, flags, maxLength);
    if (flags < 0 && !code.empty()) k2fuzz::fault("negative flags gave a code");
    if (maxLength <= 0 && !code.empty()) k2fuzz::fault("a maximum length of 0 or less gave a code");
    if (maxLength > 0 && code.size() > static_cast<std::size_t>(maxLength))
        k2fuzz::fault("the code is longer than the maximum length");
    if (flags >= 0 && !(flags & 4)) {
        // Without bit 2 a code holds only ASCII digits, letters and "?".
        for (char ch : code) {
            const bool ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
                            (ch >= 'a' && ch <= 'z') || ch == '?';
            if (!ok)
                k2fuzz::fault("a code without bit 2 holds a byte other than a digit, letter or ?");
        }
        if (!(flags & 2) && code.find('?') != std::string::npos)
            k2fuzz::fault("a code without bits 1 and 2 holds \"?\"");
    }
    // A longer maximum cuts nothing that a shorter one keeps.
    if (maxLength > 1) {
        const std::string shorter = k2::GetIMCode(text, flags, maxLength / 2);
        if (code.compare(0, shorter.size(), shorter) != 0)
            k2fuzz::fault("a shorter maximum length gives no prefix of the longer code");
    }
    return 0;
}
