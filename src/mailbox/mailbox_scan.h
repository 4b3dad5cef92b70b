#pragma once

// The position loop both scans run over a scanner's file: the mapping or the streaming
// fallback, the stop latch, progress and the end sentinel. A format (MBOX, .imm) says what a
// line feed at a position means. Internal to the scanner.

#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "app/job_host.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/scan_bytes.h"

namespace vp {

namespace scan {

inline constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
// Longest run of positions between two looks at the stop latch when no line feed comes:
// a stop is obeyed within a megabyte even in a file without line ends.
inline constexpr std::uint64_t kLatchStride = std::uint64_t{1} << 20;
// The mapped pages behind the scan are given back in steps of this size, so that a large
// file does not stay resident in the process for the whole scan.
inline constexpr std::uint64_t kReleaseStride = std::uint64_t{16} << 20;
// Bytes read at a time by the streaming fallback: large pieces keep the read calls few,
// one megabyte keeps the buffer small.
inline constexpr std::size_t kStreamChunk = std::size_t{1} << 20;
// The progress bar's range: positions are shown in thousandths of the file.
inline constexpr std::uint64_t kProgressRange = 1000;
// A position is shown only at a multiple of this, where the shown value first changes.
inline constexpr std::uint64_t kProgressStep = 100;

__extension__ typedef unsigned __int128 Wide;

// The bar's position at byte p of a file of length bytes: p * 1000 / length. A position is
// handed over only when that value changes, at the multiples of 100 where it first shows.
class ProgressReporter {
public:
    ProgressReporter(JobHost* host, std::uint64_t length) : host_(host), length_(length) {}

    void Start() {
        if (host_ != nullptr) {
            host_->ProgressRange(0, static_cast<int>(kProgressRange));
            host_->ProgressPos(0);
        }
        shown_ = 0;
        next_ = FirstShowing(1);
    }

    // The next position at which the shown value changes (kNever if none).
    std::uint64_t Next() const { return next_; }

    void ReportAt(std::uint64_t position) {
        const std::uint64_t value =
            static_cast<std::uint64_t>(Wide{position} * kProgressRange / length_);
        if (value != shown_) {
            shown_ = value;
            host_->ProgressPos(static_cast<std::int64_t>(value));
        }
        next_ = FirstShowing(value + 1);
    }

    void Finish() {
        if (host_ != nullptr) {
            host_->ProgressPos(static_cast<std::int64_t>(kProgressRange));
        }
    }

private:
    // The first multiple of 100 below the length at which p * 1000 / length >= value.
    std::uint64_t FirstShowing(std::uint64_t value) const {
        if (host_ == nullptr || length_ == 0 || value >= kProgressRange) {
            return kNever;
        }
        const Wide atLeast = (Wide{value} * length_ + kProgressRange - 1) / kProgressRange;
        const Wide rounded = (atLeast + kProgressStep - 1) / kProgressStep * kProgressStep;
        return rounded >= length_ ? kNever : static_cast<std::uint64_t>(rounded);
    }

    JobHost* host_;
    std::uint64_t length_;
    std::uint64_t shown_ = 0;
    std::uint64_t next_ = kNever;
};

}  // namespace scan

// One run of the position loop over a scanner's file.
class MailboxScan {
public:
    explicit MailboxScan(CMailboxFile& file)
        : file_(file),
          length_(static_cast<std::uint64_t>(file.file_.size())),
          progress_(file.notifyWindow, length_) {}

    template <class Format>
    bool Run(Format& format) {
        file_.scanComplete_ = false;
        file_.stoppedAt_.reset();
        progress_.Start();
        bool ok = false;
        const bool streamed = file_.forceFallback_.value_or(!Format::kMapped);
        if (!streamed && Map()) {
            const MappingRelease release{*this};
            ok = RunMapped(format);
        } else {
            ok = RunStreamed(format);
        }
        if (!ok) {
            return false;
        }
        if (!stopped_) {
            file_.offsets.push_back(length_);
            file_.scanComplete_ = true;
        }
        progress_.Finish();
        return true;
    }

private:
    using Window = scan::Window;

    // The view is released after the loop on every way out.
    struct MappingRelease {
        MailboxScan& scan;
        ~MappingRelease() { scan.Unmap(); }
    };

    bool Map();
    void Unmap();
    bool ReadError(std::uint64_t at);

    // Reads the latch; a stop request is obeyed here and the latch set back.
    bool LatchAllows(std::uint64_t position) {
        if (file_.keepGoing.load(std::memory_order_relaxed) != 0) {
            return true;
        }
        file_.keepGoing.store(1, std::memory_order_relaxed);
        file_.stoppedAt_ = position;
        stopped_ = true;
        return false;
    }

    // Positions from..to - 1 of the window. The latch is read at the first position, at
    // every line feed the format looks at, at every progress step and at least every
    // kLatchStride positions; no entry is appended anywhere else, so the table is the one a
    // look at every position would give. False on a file error; a stop returns true with
    // stopped_ set.
    template <class Format>
    bool RunPositions(Format& format, const Window& window, std::uint64_t from, std::uint64_t to) {
        std::uint64_t p = from;
        while (p < to) {
            if (!LatchAllows(p)) {
                return true;
            }
            if (p == progress_.Next()) {
                progress_.ReportAt(p);
            }
            if (p == 0) {
                file_.offsets.push_back(0);
            }
            if (*window.At(p) == '\n' && !format.OnLineFeed(window, p)) {
                return false;
            }
            ++p;
            const std::uint64_t stretchEnd =
                std::min({to, progress_.Next(), p + scan::kLatchStride});
            while (p < stretchEnd) {
                const char* hit = format.NextLineFeed(window, p, stretchEnd);
                if (hit == nullptr) {
                    p = stretchEnd;
                    break;
                }
                const std::uint64_t lineFeed =
                    window.begin + static_cast<std::uint64_t>(hit - window.data);
                if (!LatchAllows(lineFeed)) {
                    return true;
                }
                if (!format.OnLineFeed(window, lineFeed)) {
                    return false;
                }
                p = lineFeed + 1;
            }
        }
        return true;
    }

    template <class Format>
    bool RunMapped(Format& format) {
        const Window window{file_.mapped_, 0, length_};
        const std::uint64_t pageSize = PageSize();
        std::uint64_t released = 0;
        std::uint64_t pos = 0;
        while (pos < length_) {
            const std::uint64_t to = std::min(length_, pos + scan::kReleaseStride);
            if (!RunPositions(format, window, pos, to)) {
                return false;
            }
            if (stopped_) {
                return true;
            }
            pos = to;
            // A line feed at pos looks one byte back; the pages before that are done with.
            const std::uint64_t keepFrom = (pos - 1) / pageSize * pageSize;
            if (keepFrom > released) {
                Release(released, keepFrom);
                released = keepFrom;
            }
        }
        return true;
    }

    template <class Format>
    bool RunStreamed(Format& format) {
        QFile& file = file_.file_;
        if (!file.seek(0)) {
            return ReadError(0);
        }
        // Each window keeps one byte before its first position and enough bytes after its
        // last one for the longest pattern.
        const std::size_t readSize =
            file_.fallbackReadSize_ > 0 ? file_.fallbackReadSize_ : scan::kStreamChunk;
        std::vector<char> buffer(readSize + Format::kLookahead + 1);
        std::uint64_t bufferBegin = 0;
        std::uint64_t bufferEnd = 0;
        std::uint64_t pos = 0;
        while (pos < length_) {
            const std::uint64_t keepFrom = pos > 0 ? pos - 1 : 0;
            const auto kept = static_cast<std::size_t>(bufferEnd - keepFrom);
            std::memmove(buffer.data(), buffer.data() + (keepFrom - bufferBegin), kept);
            bufferBegin = keepFrom;
            const auto wanted = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), length_ - bufferBegin));
            std::size_t filled = kept;
            while (filled < wanted) {
                const qint64 got =
                    file.read(buffer.data() + filled, static_cast<qint64>(wanted - filled));
                if (got <= 0) {
                    return ReadError(bufferBegin + filled);
                }
                filled += static_cast<std::size_t>(got);
            }
            bufferEnd = bufferBegin + filled;
            const std::uint64_t to =
                bufferEnd == length_ ? length_ : bufferEnd - (Format::kLookahead - 1);
            const Window window{buffer.data(), bufferBegin, bufferEnd};
            if (!RunPositions(format, window, pos, to)) {
                return false;
            }
            if (stopped_) {
                return true;
            }
            pos = to;
        }
        return true;
    }

    static std::uint64_t PageSize();
    // Gives the mapped pages of [from, to) back to the system.
    void Release(std::uint64_t from, std::uint64_t to);

    CMailboxFile& file_;
    std::uint64_t length_;
    scan::ProgressReporter progress_;
    bool stopped_ = false;
};

}  // namespace vp
