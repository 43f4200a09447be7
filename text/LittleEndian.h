// Little-endian 16- and 32-bit values in byte buffers: the record and page
// layouts of the workbook and Jet files store them this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace k2::text {

// The value stored at p, which must hold 2 (or 4) bytes.
inline std::uint16_t readLe16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t readLe16(const char* p) {
    return readLe16(reinterpret_cast<const unsigned char*>(p));
}
inline std::uint32_t readLe32(const char* p) {
    return readLe32(reinterpret_cast<const unsigned char*>(p));
}

// Stores the low 16 (or all 32) bits of v at p.
inline void writeLe16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
inline void writeLe32(unsigned char* p, std::uint32_t v) {
    writeLe16(p, v & 0xFFFF);
    writeLe16(p + 2, v >> 16);
}

// Appends the low 16 (or all 32) bits of v to b.
inline void appendLe16(std::vector<unsigned char>& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
inline void appendLe32(std::vector<unsigned char>& b, std::uint32_t v) {
    appendLe16(b, v & 0xFFFF);
    appendLe16(b, v >> 16);
}

}  // namespace k2::text
