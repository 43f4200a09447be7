#include "data/workbook/TextTable.h"

#include <limits>
#include <stdexcept>

namespace k2::workbook {

// The bounds of a workbook's text (ReadBounds.h) keep a table far below
// 4 GB; past it the offsets would wrap.
std::uint32_t TextTable::offsetOfNext(std::size_t size) const {
    if (size > std::numeric_limits<std::uint32_t>::max() - bytes_.size())
        throw std::length_error("a text table past 4 GB");
    return static_cast<std::uint32_t>(bytes_.size());
}

std::uint32_t TextTable::add(std::string_view text) {
    const std::uint32_t offset = offsetOfNext(text.size());
    if (spans_.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a text table of 4 billion texts");
    bytes_.append(text);
    spans_.push_back({offset, static_cast<std::uint32_t>(text.size())});
    return static_cast<std::uint32_t>(spans_.size() - 1);
}

void TextTable::replace(std::uint32_t index, std::string_view text) {
    Span& s = spans_.at(index);
    if (text.size() <= s.size) {
        // In place: a formula's text result replaces the empty text it
        // stood for until its STRING record came.
        bytes_.replace(s.offset, text.size(), text);
        s.size = static_cast<std::uint32_t>(text.size());
        return;
    }
    const std::uint32_t offset = offsetOfNext(text.size());
    bytes_.append(text);
    s = {offset, static_cast<std::uint32_t>(text.size())};
}

void TextTable::append(const TextTable& other) {
    const std::uint32_t base = offsetOfNext(other.bytes_.size());
    bytes_.append(other.bytes_);
    for (const Span& s : other.spans_) spans_.push_back({s.offset + base, s.size});
}

void TextTable::clear() {
    std::string().swap(bytes_);
    std::vector<Span>().swap(spans_);
}

void TextTable::shrinkToFit() {
    bytes_.shrink_to_fit();
    spans_.shrink_to_fit();
}

}  // namespace k2::workbook
