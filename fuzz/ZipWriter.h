// Writes a zip package of stored (uncompressed) members, so that a harness's
// input reaches the XML reader byte for byte instead of through deflate; or
// of deflated ones, for a test that needs a small file of much XML.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace k2fuzz {

// The raw deflate stream of `data`, as a zip member holds it.
inline std::string rawDeflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string storedZip(const std::vector<std::pair<std::string, std::string>>& members,
                             bool deflated = false) {
    std::string out, central;
    auto u16 = [](std::string& s, std::uint32_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8 & 0xFF));
    };
    auto u32 = [&](std::string& s, std::uint32_t v) {
        u16(s, v & 0xFFFF);
        u16(s, v >> 16);
    };
    for (const auto& [name, data] : members) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        const std::string body = deflated ? rawDeflate(data) : std::string();
        const auto packed = deflated ? static_cast<std::uint32_t>(body.size()) : size;
        const std::uint32_t method = deflated ? 8 : 0;
        u32(out, 0x04034b50);
        for (std::uint32_t v : {20u, 0u, method, 0u, 0u})
            u16(out, v);  // version, flags, method, time, date
        u32(out, crc);
        u32(out, packed);
        u32(out, size);
        u16(out, static_cast<std::uint32_t>(name.size()));
        u16(out, 0);
        out += name;
        out += deflated ? body : data;
        u32(central, 0x02014b50);
        for (std::uint32_t v : {20u, 20u, 0u, method, 0u, 0u}) u16(central, v);
        u32(central, crc);
        u32(central, packed);
        u32(central, size);
        u16(central, static_cast<std::uint32_t>(name.size()));
        for (std::uint32_t v : {0u, 0u, 0u, 0u})
            u16(central, v);  // extra, comment, disk, attributes
        u32(central, 0);
        u32(central, offset);
        central += name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, static_cast<std::uint32_t>(members.size()));
    u16(out, static_cast<std::uint32_t>(members.size()));
    u32(out, static_cast<std::uint32_t>(central.size()));
    u32(out, centralOffset);
    u16(out, 0);
    return out;
}

// The input split at NUL bytes into at most `parts` pieces.
inline std::vector<std::string> splitInput(const std::uint8_t* data, std::size_t size,
                                           std::size_t parts) {
    // Starts with one piece so that back() is valid from the first byte on.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i) {
        // Once the limit is reached, a NUL is kept as data: with parts 2, the bytes a 0 b 0 c give
        // "a" and "b", NUL, "c".
        if (data[i] == 0 && out.size() < parts)
            out.emplace_back();
        else
            out.back().push_back(static_cast<char>(data[i]));
    }
    // Pads with empty strings, so callers can index every piece even for short input.
    out.resize(parts);
    return out;
}

}  // namespace k2fuzz
