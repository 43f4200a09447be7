// Little-endian values in byte buffers.
#include <gtest/gtest.h>

#include <vector>

#include "text/LittleEndian.h"

using namespace k2::text;

// Writes, appends and reads 16-bit and 32-bit values and compares the bytes themselves, since a
// writer and a reader with the same wrong order would still agree with each other.
TEST(LittleEndian, ReadsWhatItWritesLowByteFirst) {
    unsigned char b[6] = {};
    writeLe16(b, 0x1234);
    writeLe32(b + 2, 0xFEDCBA98);
    const unsigned char expected[6] = {0x34, 0x12, 0x98, 0xBA, 0xDC, 0xFE};
    EXPECT_EQ(std::vector<unsigned char>(b, b + 6),
              std::vector<unsigned char>(expected, expected + 6));
    EXPECT_EQ(readLe16(b), 0x1234);
    EXPECT_EQ(readLe32(b + 2), 0xFEDCBA98U);
    // Where char is signed, these bytes are negative, and extending their sign would spoil the
    // value.
    EXPECT_EQ(readLe16(reinterpret_cast<const char*>(b + 4)), 0xFEDC);  // bytes of 0x80 and more

    std::vector<unsigned char> appended;
    appendLe16(appended, 0x1234);
    appendLe32(appended, 0xFEDCBA98);
    EXPECT_EQ(appended, std::vector<unsigned char>(expected, expected + 6));
}

TEST(LittleEndian, WritesOnlyTheLow16BitsOfAWiderValue) {
    // The third byte is a guard that changes if the write goes past two bytes.
    unsigned char b[3] = {0, 0, 0x55};
    writeLe16(b, 0xABCD1234);
    EXPECT_EQ(readLe16(b), 0x1234);
    EXPECT_EQ(b[2], 0x55);
}
