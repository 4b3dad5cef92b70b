#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace vp {

// A scanner's table of message offsets, in about four bytes an entry instead of eight: the
// entries never decrease, so each is kept as a 32-bit distance from the first entry of its
// block of 256, and the rare entry more than 4 GiB past that one (a block of very large
// messages) is kept whole on the side. Entries are held in pages of 65,536 that are never
// moved once full, so a table of millions does not double and copy itself as it grows.
//
// Entries are only appended (push_back, in non-decreasing order) or all removed (clear).
class OffsetTable {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::uint64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::uint64_t*;
        using reference = std::uint64_t;

        const_iterator(const OffsetTable* table, std::size_t index)
            : table_(table), index_(index) {}
        std::uint64_t operator*() const { return (*table_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

    private:
        const OffsetTable* table_;
        std::size_t index_;
    };

    OffsetTable() = default;
    OffsetTable(std::initializer_list<std::uint64_t> entries);

    // Appends an entry; it must not be below the last one.
    void push_back(std::uint64_t offset);
    void clear();

    std::uint64_t operator[](std::size_t index) const {
        const std::uint32_t near = pages_[index >> kPageBits][index & (kPageEntries - 1)];
        return near != kFar ? bases_[index >> kBlockBits] + near : FarEntry(index);
    }
    // As operator[]; throws std::out_of_range past the end.
    std::uint64_t at(std::size_t index) const;
    std::uint64_t front() const { return (*this)[0]; }
    std::uint64_t back() const { return last_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    std::vector<std::uint64_t> ToVector() const;
    bool operator==(const std::vector<std::uint64_t>& entries) const;

    // The bytes the table holds in memory, its allocations' capacity included.
    std::size_t MemoryBytes() const;

private:
    static constexpr unsigned kBlockBits = 8;
    static constexpr unsigned kPageBits = 16;
    static constexpr std::size_t kPageEntries = std::size_t{1} << kPageBits;
    static constexpr std::uint32_t kFar = 0xFFFFFFFFu;  // the entry is in far_

    std::uint64_t FarEntry(std::size_t index) const;

    std::vector<std::vector<std::uint32_t>> pages_;
    std::vector<std::uint64_t> bases_;  // the first entry of each block
    // Entries at kFar or more past their block's base, by index in increasing order.
    std::vector<std::pair<std::size_t, std::uint64_t>> far_;
    std::size_t size_ = 0;
    std::uint64_t last_ = 0;
};

}  // namespace vp
