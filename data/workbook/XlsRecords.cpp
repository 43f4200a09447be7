#include "data/workbook/XlsRecords.h"

#include <algorithm>

#include "text/Gbk.h"

namespace k2::xls {

void RecordWalker::takeContinues(std::vector<std::span<const std::uint8_t>>& parts) {
    while (pos_ + 4 <= stream_.size() && readLe16(&stream_[pos_]) == kContinue) {
        const std::size_t size = readLe16(&stream_[pos_ + 2]);
        if (pos_ + 4 + size > stream_.size()) return;
        parts.emplace_back(stream_.data() + pos_ + 4, size);
        pos_ += 4 + size;
    }
}

std::uint32_t PartReader::dword() {
    const std::uint32_t lo = word();
    return lo | (static_cast<std::uint32_t>(word()) << 16);
}

void PartReader::skip(std::size_t n) {
    while (n > 0) {
        settle();
        if (part_ >= parts_.size()) throw Damaged{"a record ends too early"};
        const std::size_t take = std::min(n, parts_[part_].size() - pos_);
        pos_ += take;
        n -= take;
    }
}

std::string PartReader::unicodeString(bool shortCount, bool extras) {
    const std::size_t count = shortCount ? byte() : word();
    // An empty string at the very end of its record: some writers leave out
    // its flags byte.
    if (count == 0 && atEnd()) return std::string();
    const std::uint8_t flags = byte();
    std::size_t runs = 0, ext = 0;
    if (extras && (flags & 0x08)) runs = word();
    if (extras && (flags & 0x04)) ext = dword();
    std::string result = characters(count, flags & 0x01);
    skip(runs * 4 + ext);
    return result;
}

// The characters go on in the next record, behind a new flags byte. Some
// writers put a CONTINUE record that holds nothing, or only that flags byte,
// in the middle of a string: the characters go on in the record after it.
void PartReader::nextCharacterPart(bool& wide) {
    while (part_ < parts_.size() && pos_ >= parts_[part_].size()) {
        ++part_;
        pos_ = 0;
        if (part_ < parts_.size() && !parts_[part_].empty()) wide = parts_[part_][pos_++] & 0x01;
    }
    if (part_ >= parts_.size()) throw Damaged{"a string ends too early"};
}

std::string PartReader::characters(std::size_t count, bool wide) {
    buffer_.clear();
    bool ascii = true;
    while (count > 0) {
        nextCharacterPart(wide);
        const auto& p = parts_[part_];
        const std::size_t avail = (p.size() - pos_) / (wide ? 2 : 1);
        if (avail == 0) throw Damaged{"a string is cut in the middle of a character"};
        const std::size_t take = std::min(count, avail);
        // One loop per width, writing into room made at once: the shared
        // strings of a large worksheet are read here character by character.
        const std::size_t start = buffer_.size();
        buffer_.resize(start + take);
        char16_t* out = buffer_.data() + start;
        const std::uint8_t* in = &p[pos_];
        char16_t seen = 0;  // every character's bits, for the ASCII test
        if (wide) {
            for (std::size_t i = 0; i < take; ++i) {
                out[i] = static_cast<char16_t>(readLe16(in + 2 * i));
                seen |= out[i];
            }
        } else {
            for (std::size_t i = 0; i < take; ++i) {
                out[i] = in[i];
                seen |= out[i];
            }
        }
        pos_ += wide ? 2 * take : take;
        ascii = ascii && seen < 0x80;
        count -= take;
    }
    if (ascii) return std::string(buffer_.begin(), buffer_.end());
    return text::utf16ToGbk(buffer_);
}

std::string recordString(const Record& r, std::size_t offset, bool shortCount) {
    const std::vector<std::span<const std::uint8_t>> parts{
        std::span(r.data + offset, r.size - offset)};
    PartReader reader(parts);
    return reader.unicodeString(shortCount);
}

}  // namespace k2::xls
