// The statements that a runner has prepared, by the statement's id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace k2 {

// Entry has a member `std::uint64_t id`. A row runs the same few statements
// in turn, so a lookup starts where the last one was found; past kLimit
// entries the cache starts again empty.
template <class Entry>
class PreparedCache {
public:
    Entry* find(std::uint64_t id) {
        const std::size_t n = entries_.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (last_ + k) % n;
            if (entries_[i].id == id) {
                last_ = i;
                return &entries_[i];
            }
        }
        return nullptr;
    }

    // Whether the cache is to be cleared before the next add(); a caller
    // clears it before it prepares the new entry, so that the old ones go first.
    bool full() const { return entries_.size() >= kLimit; }
    void clear() {
        entries_.clear();
        last_ = 0;
    }

    Entry& add(Entry entry) {
        entries_.push_back(std::move(entry));
        last_ = entries_.size() - 1;
        return entries_.back();
    }

    void forget(std::uint64_t id) {
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) return;
        entries_.erase(it);
        last_ = 0;
    }

private:
    static constexpr std::size_t kLimit = 16;
    std::vector<Entry> entries_;
    std::size_t last_ = 0;
};

}  // namespace k2
