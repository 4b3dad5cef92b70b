/*
 * Implements the compressed offset table. push_back places entry i in page i>>16 and block i>>8
 * and stores its distance from the block's base, or stores the kFar marker and keeps the whole
 * offset in far_. operator[] reverses this. clear releases every allocation, and MemoryBytes adds
 * up the capacities.
 */
#include "mailbox/offset_table.h"

#include <algorithm>
#include <stdexcept>

namespace vp {

OffsetTable::OffsetTable(std::initializer_list<std::uint64_t> entries) {
    for (const std::uint64_t entry : entries) {
        push_back(entry);
    }
}

void OffsetTable::push_back(std::uint64_t offset) {
    // Slot 0 means the previous page is full, or there is none yet.
    const std::size_t slot = size_ & (kPageEntries - 1);
    if (slot == 0) {
        pages_.emplace_back();
        // A table's first page grows as entries come, so that a small mailbox costs little;
        // the pages after it are taken whole.
        if (pages_.size() > 1) {
            pages_.back().reserve(kPageEntries);
        }
    }
    // Every 256th entry starts a block and becomes its base, so entry 256's distance is 0 from
    // bases_[1].
    if ((size_ & ((std::size_t{1} << kBlockBits) - 1)) == 0) {
        bases_.push_back(offset);
    }
    // Entries must not decrease, or this subtraction wraps around. A distance of exactly kFar also
    // goes to far_, since that value is the marker.
    const std::uint64_t distance = offset - bases_.back();
    if (distance < kFar) {
        pages_.back().push_back(static_cast<std::uint32_t>(distance));
    } else {
        pages_.back().push_back(kFar);
        // far_ grows in index order, so it stays sorted for FarEntry's binary search.
        far_.emplace_back(size_, offset);
    }
    ++size_;
    // Lets back() answer without a page lookup.
    last_ = offset;
}

void OffsetTable::clear() {
    // Swapped with empty ones: assigning {} would keep the allocations.
    std::vector<std::vector<std::uint32_t>>().swap(pages_);
    std::vector<std::uint64_t>().swap(bases_);
    std::vector<std::pair<std::size_t, std::uint64_t>>().swap(far_);
    size_ = 0;
    last_ = 0;
}

std::uint64_t OffsetTable::at(std::size_t index) const {
    if (index >= size_) {
        throw std::out_of_range("OffsetTable::at");
    }
    return (*this)[index];
}

std::uint64_t OffsetTable::FarEntry(std::size_t index) const {
    // Binary search by index; it is reached only for slots that hold kFar, and push_back recorded
    // each of those in far_.
    const auto found = std::lower_bound(far_.begin(), far_.end(), index,
                                        [](const std::pair<std::size_t, std::uint64_t>& entry,
                                           std::size_t wanted) { return entry.first < wanted; });
    return found->second;
}

std::vector<std::uint64_t> OffsetTable::ToVector() const {
    return {begin(), end()};
}

bool OffsetTable::operator==(const std::vector<std::uint64_t>& entries) const {
    // The size check comes first so that std::equal never reads past the table's end.
    return entries.size() == size_ && std::equal(entries.begin(), entries.end(), begin());
}

std::size_t OffsetTable::MemoryBytes() const {
    // The outer vectors' capacity, plus each page's own allocation in the loop below.
    std::size_t bytes = pages_.capacity() * sizeof(pages_[0]) +
                        bases_.capacity() * sizeof(bases_[0]) + far_.capacity() * sizeof(far_[0]);
    for (const std::vector<std::uint32_t>& page : pages_) {
        bytes += page.capacity() * sizeof(page[0]);
    }
    return bytes;
}

}  // namespace vp
