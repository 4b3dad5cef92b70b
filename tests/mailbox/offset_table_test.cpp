// The compact table of message offsets against a plain vector of the same entries.
#include "mailbox/offset_table.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vp {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Entries with gaps drawn up to maxGap; every hundredth gap is bigGap when it is not zero.
std::vector<std::uint64_t> Generated(std::size_t count, std::uint64_t maxGap,
                                     std::uint64_t bigGap) {
    std::mt19937_64 random(count);
    std::vector<std::uint64_t> entries;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(at);
        at += (bigGap != 0 && i % 100 == 99) ? bigGap : random() % (maxGap + 1);
    }
    return entries;
}

void ExpectSameTable(const std::vector<std::uint64_t>& entries, const std::string& what) {
    OffsetTable table;
    for (const std::uint64_t entry : entries) {
        table.push_back(entry);
    }
    ASSERT_EQ(table.size(), entries.size()) << what;
    EXPECT_EQ(table.empty(), entries.empty()) << what;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(table[i], entries[i]) << what << " entry " << i;
    }
    EXPECT_EQ(table.ToVector(), entries) << what;
    EXPECT_TRUE(table == entries) << what;
    if (!entries.empty()) {
        EXPECT_EQ(table.front(), entries.front()) << what;
        EXPECT_EQ(table.back(), entries.back()) << what;
        EXPECT_EQ(table.at(entries.size() - 1), entries.back()) << what;
    }
    EXPECT_THROW(table.at(entries.size()), std::out_of_range) << what;
}

TEST(OffsetTableTest, HoldsEveryEntryAsAPlainVectorWould) {
    struct Case {
        std::string what;
        std::vector<std::uint64_t> entries;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one", {0}},
        {"a few", {0, 17, 17, 4096, 9000}},
        {"one message above 4 GiB", {0, 10, 5 * kGiB, 5 * kGiB + 1, 9 * kGiB}},
        {"distances at the 32-bit edge", {0, 0xFFFFFFFEull, 0xFFFFFFFFull, 0x100000000ull}},
        {"a file above 4 GiB of small messages",
         [] {
             std::vector<std::uint64_t> entries = Generated(1000, 4096, 0);
             for (std::uint64_t& entry : entries) {
                 entry += 6 * kGiB;
             }
             return entries;
         }()},
        // Several pages; blocks of large messages that pass 4 GiB past their first entry.
        {"many pages", Generated(300000, 3000, 0)},
        {"large messages", Generated(200000, 40 << 20, 0)},
        {"now and then a huge message", Generated(100000, 1 << 16, 5 * kGiB)},
    };
    for (const Case& c : cases) {
        ExpectSameTable(c.entries, c.what);
    }
}

TEST(OffsetTableTest, EntryBelowTheLastIsStillKept) {
    // Not made by a scan, but a table that held it wrong would cut wrong blocks.
    ExpectSameTable({100, 50, 7 * kGiB, 3, 3}, "decreasing");
}

TEST(OffsetTableTest, CostsAboutFourBytesAnEntryAndNothingOnceCleared) {
    OffsetTable table;
    constexpr std::size_t kEntries = 1000000;
    for (const std::uint64_t entry : Generated(kEntries, 6000, 0)) {
        table.push_back(entry);
    }
    // A plain vector: 8 to 16 bytes an entry. At most one page (256 KiB) is taken ahead.
    EXPECT_LE(table.MemoryBytes(), kEntries * 41 / 10 + (256 << 10));
    EXPECT_GE(table.MemoryBytes(), kEntries * 4);

    OffsetTable small{0, 100, 200};
    EXPECT_LE(small.MemoryBytes(), 256u);  // a mailbox of a few messages takes no page whole

    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.MemoryBytes(), 0u);
    table.push_back(42);
    EXPECT_EQ(table.ToVector(), std::vector<std::uint64_t>{42});
}

}  // namespace
}  // namespace vp
