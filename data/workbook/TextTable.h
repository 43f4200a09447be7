// The texts of a worksheet or of a workbook's string table, kept in one
// buffer: a text costs its bytes and 8 more, where a std::string of its own
// costs 32 and, past 15 bytes, an allocation. Workbooks of millions of short
// texts (a string table of one-letter strings, a CSV of short fields) would
// otherwise take many times their size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace k2::workbook {

class TextTable {
public:
    // Adds a text and returns its index.
    std::uint32_t add(std::string_view text);
    // The text at an index takes the place of what it held.
    void replace(std::uint32_t index, std::string_view text);
    // Adds the texts of another table, which take the next indices in order.
    void append(const TextTable& other);
    void clear();
    void shrinkToFit();

    std::string_view operator[](std::size_t index) const {
        const Span s = spans_[index];
        return {bytes_.data() + s.offset, s.size};
    }
    std::size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    // The bytes of all texts together.
    std::size_t bytes() const { return bytes_.size(); }

private:
    struct Span {
        std::uint32_t offset, size;
    };
    std::uint32_t offsetOfNext(std::size_t size) const;

    std::string bytes_;
    std::vector<Span> spans_;
};

}  // namespace k2::workbook
