// The MBOX scan: a separator is a line feed followed by "From ".

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <string_view>

#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_scan.h"

namespace vp {

namespace {

using scan::Window;

constexpr std::string_view kMboxSeparator{"\nFrom "};

// The first line feed in [from, to) that is followed by next, or null. Reads the byte at to.
const char* FindLineFeedBefore(const char* from, const char* to, char next) {
    const char* p = from;
#if defined(__SSE2__)
    // Sixteen positions at a time: a line feed here and next one byte further.
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const __m128i nexts = _mm_set1_epi8(next);
    while (to - p >= 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const int hits = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, lineFeeds), _mm_cmpeq_epi8(after, nexts)));
        if (hits != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(hits));
        }
        p += 16;
    }
#endif
    for (; p < to; ++p) {
        if (p[0] == '\n' && p[1] == next) {
            return p;
        }
    }
    return nullptr;
}

// The entry of a separator is its line feed.
struct MboxFormat {
    static constexpr std::size_t kLookahead = kMboxSeparator.size();
    // Reading the file in large pieces beats mapping it: each mapped page costs a fault,
    // which on a virtual machine costs more than copying the page (bench/run_scan_bench.sh).
    static constexpr bool kMapped = false;
    OffsetTable& offsets;

    // Only line feeds before an "F" can start a separator.
    const char* NextLineFeed(const Window& window, std::uint64_t from, std::uint64_t to) const {
        // The last byte of the file starts no separator, and the search reads one byte on.
        const std::uint64_t searchEnd = std::min(to, window.end - 1);
        return from < searchEnd ? FindLineFeedBefore(window.At(from), window.At(searchEnd), 'F')
                                : nullptr;
    }

    bool OnLineFeed(const Window& window, std::uint64_t lineFeed) {
        if (window.Matches(lineFeed, kMboxSeparator)) {
            offsets.push_back(lineFeed);
        }
        return true;
    }
};

}  // namespace

bool CMailboxFile::ScanMbox() {
    if (!file_.isOpen()) {
        errorString_ = QStringLiteral("the file is not open");
        return false;
    }
    MailboxScan scan(*this);
    MboxFormat format{offsets};
    return scan.Run(format);
}

}  // namespace vp
