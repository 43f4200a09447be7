// The records of a BIFF stream: walking them, and reading across a record and
// the CONTINUE records that carry it on.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/LittleEndian.h"

namespace k2::xls {

// Record codes of BIFF5 and BIFF8, the older numbers that some writers
// still use inside them, and those of Excel 2.x–4.0 worksheets.
enum : std::uint16_t {
    kBlank2 = 0x0001,  // Excel 2.x records
    kInteger2 = 0x0002,
    kNumber2 = 0x0003,
    kLabel2 = 0x0004,
    kBoolErr2 = 0x0005,
    kFormula = 0x0006,
    kString2 = 0x0007,
    kBof2 = 0x0009,
    kEof = 0x000A,
    kRk3 = 0x007E,      // RK as some writers number it
    kFormat2 = 0x001E,  // FORMAT of Excel 2.x and 3.0
    kFilePass = 0x002F,
    kDateMode = 0x0022,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kXf2 = 0x0043,
    kIxfe2 = 0x0044,  // the XF of the next Excel 2.x cell, when its own field cannot hold it
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kFormula3 = 0x0206,  // FORMULA of Excel 3.0
    kString = 0x0207,
    kBof3 = 0x0209,
    kXf3 = 0x0243,
    kArray = 0x0221,
    kTable = 0x0236,
    kRk = 0x027E,
    kFormula4 = 0x0406,  // FORMULA of Excel 4.0
    kBof4 = 0x0409,
    kXf4 = 0x0443,
    kFormat = 0x041E,
    kSharedFormula = 0x04BC,
    kBof = 0x0809,
};

// Whether a record begins a substream: in a stream of Excel 2.x–4.0 (`biff`
// 2 to 4) the BOF of each of those versions, else the BOF of BIFF5 and 8.
inline bool isBof(std::uint16_t code, int biff) {
    return code == kBof || (biff <= 4 && (code == kBof2 || code == kBof3 || code == kBof4));
}

using text::readLe16;
using text::readLe32;

// A little-endian IEEE double, as NUMBER and FORMULA records store it.
inline double f64(const std::uint8_t* p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

struct Record {
    std::uint16_t code = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Walks the records of a stream from an offset. A record that runs past the
// end of the stream is damage.
class RecordWalker {
public:
    RecordWalker(const std::vector<std::uint8_t>& stream, std::size_t offset)
        : stream_(stream), pos_(offset) {}

    enum class Step { Record, End, Damaged };
    // Inline: it runs once per record, twice per worksheet.
    Step next(Record& r) {
        if (pos_ >= stream_.size()) return Step::End;
        if (pos_ + 4 > stream_.size()) return Step::Damaged;
        r.code = readLe16(&stream_[pos_]);
        r.size = readLe16(&stream_[pos_ + 2]);
        if (pos_ + 4 + r.size > stream_.size()) return Step::Damaged;
        r.data = stream_.data() + pos_ + 4;
        pos_ += 4 + r.size;
        return Step::Record;
    }
    // The bodies of the CONTINUE records right after the current record.
    void takeContinues(std::vector<std::span<const std::uint8_t>>& parts);

private:
    const std::vector<std::uint8_t>& stream_;
    std::size_t pos_;
};

// Damage inside a record; the caller says where.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads across a record and its CONTINUE records. Character data that goes on
// in the next record starts there with a fresh flags byte (compressed or not);
// everything else simply goes on. Throws Damaged.
class PartReader {
public:
    explicit PartReader(const std::vector<std::span<const std::uint8_t>>& parts) : parts_(parts) {}

    // The small steps are inline: they run once per byte of the string table.
    bool atEnd() {
        settle();
        return part_ >= parts_.size();
    }
    std::uint8_t byte() {
        settle();
        if (part_ >= parts_.size()) throw Damaged{"a record ends too early"};
        return parts_[part_][pos_++];
    }
    std::uint16_t word() {
        const std::uint8_t lo = byte();
        return static_cast<std::uint16_t>(lo | (byte() << 8));
    }
    std::uint32_t dword();
    void skip(std::size_t n);
    // A BIFF8 string: count of characters (8 or 16 bits), flags, characters;
    // with extras (the string table), rich-text runs and phonetic data too,
    // which are skipped. Result in GBK.
    std::string unicodeString(bool shortCount, bool extras = false);

private:
    void settle() {
        while (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
            ++part_;
            pos_ = 0;
        }
    }
    void nextCharacterPart(bool& wide);
    std::string characters(std::size_t count, bool wide);

    const std::vector<std::span<const std::uint8_t>>& parts_;
    std::size_t part_ = 0;
    std::size_t pos_ = 0;
    std::u16string buffer_;
};

// A BIFF8 string that fills a record from `offset` (no CONTINUE records), in GBK.
std::string recordString(const Record& r, std::size_t offset, bool shortCount);

}  // namespace k2::xls
