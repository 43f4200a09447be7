#include "data/workbook/Sheet.h"

#include <algorithm>

namespace k2::workbook {

Sheet::Sheet(std::string name, DateSystem dates, std::shared_ptr<const TextTable> shared)
    : name_(std::move(name)), dates_(dates), shared_(std::move(shared)) {}

std::uint32_t Sheet::addText(std::string_view gbk) {
    return static_cast<std::uint32_t>(sharedCount() + local_.add(gbk));
}

void Sheet::addTexts(TextTable gbk) {
    if (local_.empty()) {
        local_ = std::move(gbk);
        return;
    }
    local_.append(gbk);
}

void Sheet::replaceText(std::uint32_t index, std::string_view gbk) {
    local_.replace(static_cast<std::uint32_t>(index - sharedCount()), gbk);
}

std::size_t Sheet::sharedCount() const {
    return shared_ ? shared_->size() : 0;
}

void Sheet::setCells(std::vector<Cell> cells) {
    // Writers emit cells row by row; sort only when one did not, and let a
    // later record for the same position win.
    auto before = [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    };
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    std::size_t out = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (out > 0 && cells[out - 1].row == cells[i].row && cells[out - 1].col == cells[i].col)
            cells[out - 1] = cells[i];
        else
            cells[out++] = cells[i];
    }
    cells.resize(out);

    const std::size_t rows = cells.empty() ? 0 : cells.back().row + std::size_t{1};
    rowStart_.assign(rows + 1, 0);
    int columns = 0;
    for (const Cell& c : cells) {
        ++rowStart_[c.row + std::size_t{1}];
        columns = std::max(columns, c.col + 1);
    }
    for (std::size_t i = 1; i < rowStart_.size(); ++i) rowStart_[i] += rowStart_[i - 1];
    columns_ = columns;
    cells_ = std::move(cells);
    cells_.shrink_to_fit();
    local_.shrinkToFit();
}

const Cell* Sheet::find(int row, int col) const {
    if (row < 0 || row >= rows()) return nullptr;
    const Cell* begin = rowBegin(row);
    const Cell* end = rowEnd(row);
    // A row without gaps before the column holds it at its own index.
    if (col >= 0 && col < end - begin && begin[col].col == col) return begin + col;
    const Cell* it =
        std::lower_bound(begin, end, col, [](const Cell& c, int value) { return c.col < value; });
    return it != end && it->col == col ? it : nullptr;
}

std::string_view Sheet::text(const Cell& cell) const {
    if (cell.kind != CellKind::Text) return {};
    const std::size_t shared = sharedCount();
    if (cell.string < shared) return (*shared_)[cell.string];
    const std::size_t local = cell.string - shared;
    return local < local_.size() ? local_[local] : std::string_view();
}

}  // namespace k2::workbook
