#include "mailbox/mailbox_file.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "app/ansi_text.h"

namespace vp {

namespace {

constexpr std::string_view kMboxSeparator{"\nFrom "};
constexpr std::string_view kImmMarker{"\nMIME-Version: 1.0"};
constexpr std::string_view kAttachmentMarker{"[%ImFilePath%]"};
constexpr std::string_view kToField{"To:"};
constexpr std::string_view kFromField{"From:"};
constexpr std::string_view kSubjectField{"Subject:"};

constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMaxBlockLength = 0xFFFFFFFFu;
// Longest run of positions between two looks at the stop latch when no line feed comes.
constexpr std::uint64_t kLatchStride = std::uint64_t{1} << 20;
// The mapped pages behind the scan are given back in steps of this size, so that a large
// file does not stay resident in the process for the whole scan.
constexpr std::uint64_t kReleaseStride = std::uint64_t{16} << 20;
// Bytes read at a time by the streaming fallback.
constexpr std::size_t kStreamChunk = std::size_t{1} << 20;
// Lines HeaderFollows reads, and CR LF line ends FindMessageStart walks back over.
constexpr int kHeaderLines = 10;
constexpr int kWalkBackLineEnds = 10;

__extension__ typedef unsigned __int128 Wide;

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool IsHeaderLine(std::string_view line) {
    return StartsWith(line, kSubjectField) || StartsWith(line, kToField) ||
           StartsWith(line, kFromField);
}

// A line with nothing on it (its text up to the line feed, or a lone carriage return).
bool IsEmptyLine(std::string_view line) {
    return line.empty() || line == "\r";
}

// HeaderFollows reads line 0 (the rest of the marker's line end) and the marker line itself
// before the lines of the marker's header block; an empty line after them ends that block.
constexpr int kFirstLineAfterMarker = 2;

bool Running(const RunningFlag* flag) {
    return flag == nullptr || flag->IsRunning();
}

// The first line feed in [from, to), or null.
const char* FindLineFeed(const char* from, const char* to) {
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
}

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

// Bytes [begin, end) of the file, held in memory at data.
struct Window {
    const char* data;
    std::uint64_t begin;
    std::uint64_t end;

    const char* At(std::uint64_t pos) const { return data + (pos - begin); }
    // True when pattern lies entirely inside the window at pos and matches there.
    bool Matches(std::uint64_t pos, std::string_view pattern) const {
        return pos + pattern.size() <= end &&
               std::memcmp(At(pos), pattern.data(), pattern.size()) == 0;
    }
};

// The bar's position at byte p of a file of length bytes: p * 1000 / length. A position is
// handed over only when that value changes, at the multiples of 100 where it first shows.
class ProgressReporter {
public:
    ProgressReporter(JobHost* host, std::uint64_t length) : host_(host), length_(length) {}

    void Start() {
        if (host_ != nullptr) {
            host_->ProgressRange(0, 1000);
            host_->ProgressPos(0);
        }
        shown_ = 0;
        next_ = FirstShowing(1);
    }

    // The next position at which the shown value changes (kNever if none).
    std::uint64_t Next() const { return next_; }

    void ReportAt(std::uint64_t position) {
        const std::uint64_t value = static_cast<std::uint64_t>(Wide{position} * 1000 / length_);
        if (value != shown_) {
            shown_ = value;
            host_->ProgressPos(static_cast<std::int64_t>(value));
        }
        next_ = FirstShowing(value + 1);
    }

    void Finish() {
        if (host_ != nullptr) {
            host_->ProgressPos(1000);
        }
    }

private:
    // The first multiple of 100 below the length at which p * 1000 / length >= value.
    std::uint64_t FirstShowing(std::uint64_t value) const {
        if (host_ == nullptr || length_ == 0 || value >= 1000) {
            return kNever;
        }
        const Wide atLeast = (Wide{value} * length_ + 999) / 1000;
        const Wide rounded = (atLeast + 99) / 100 * 100;
        return rounded >= length_ ? kNever : static_cast<std::uint64_t>(rounded);
    }

    JobHost* host_;
    std::uint64_t length_;
    std::uint64_t shown_ = 0;
    std::uint64_t next_ = kNever;
};

// HeaderFollows over bytes in memory: text lines end at LF (a CR before it only ends the
// line's text, which does not change how a line begins).
bool HeaderFollowsIn(const char* data, std::uint64_t length, std::uint64_t offset,
                     const RunningFlag* flag) {
    std::uint64_t pos = offset;
    for (int line = 0; line < kHeaderLines; ++line) {
        if (!Running(flag) || pos >= length) {
            return false;
        }
        const void* lineFeed = std::memchr(data + pos, '\n', length - pos);
        const std::uint64_t end =
            lineFeed != nullptr
                ? static_cast<std::uint64_t>(static_cast<const char*>(lineFeed) - data)
                : length;
        const std::string_view text(data + pos, end - pos);
        if (IsHeaderLine(text)) {
            return true;
        }
        if (line >= kFirstLineAfterMarker && IsEmptyLine(text)) {
            return false;  // a field after it belongs to a body or to the next message
        }
        pos = end + 1;
    }
    return false;
}

// Random access to a file for the backward walk: a window of the file kept in memory.
class FileBytes {
public:
    explicit FileBytes(QFile& file)
        : file_(file), length_(static_cast<std::uint64_t>(file.size())) {}

    // Up to count (at most 16) bytes at pos, fewer at the end of the file; empty optional on a
    // read error.
    std::optional<std::string_view> View(std::uint64_t pos, std::size_t count) {
        const std::uint64_t end = std::min(length_, pos + count);
        if (pos >= end) {
            return std::string_view();
        }
        if (pos < begin_ || end > begin_ + buffer_.size()) {
            // Walking backwards: keep the bytes before pos.
            const std::uint64_t windowEnd = std::min(length_, pos + 16);
            const std::uint64_t windowBegin = windowEnd > kWindow ? windowEnd - kWindow : 0;
            buffer_.resize(static_cast<std::size_t>(windowEnd - windowBegin));
            if (!file_.seek(static_cast<qint64>(windowBegin)) ||
                !ReadFully(buffer_.data(), buffer_.size())) {
                buffer_.clear();
                return std::nullopt;
            }
            begin_ = windowBegin;
        }
        return std::string_view(buffer_.data() + (pos - begin_), end - pos);
    }

private:
    static constexpr std::uint64_t kWindow = 8 * 1024;

    bool ReadFully(char* out, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const qint64 got = file_.read(out + done, static_cast<qint64>(count - done));
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    QFile& file_;
    std::uint64_t length_;
    std::uint64_t begin_ = 0;
    std::vector<char> buffer_;
};

struct MemoryBytes {
    const char* data;
    std::uint64_t length;

    std::optional<std::string_view> View(std::uint64_t pos, std::size_t count) const {
        if (pos >= length) {
            return std::string_view();
        }
        return std::string_view(
            data + pos, static_cast<std::size_t>(std::min<std::uint64_t>(count, length - pos)));
    }
};

// The walk back over CR LF line ends above the marker at offset, reading two bytes a step.
template <class Bytes>
std::optional<std::uint64_t> WalkBack(Bytes& bytes, std::uint64_t offset) {
    std::uint64_t result = offset;
    std::uint64_t cursor = offset;
    int lineEnds = 0;
    bool seenTo = false;
    bool seenFrom = false;
    bool seenSubject = false;
    while (cursor > 0 && lineEnds < kWalkBackLineEnds) {
        --cursor;
        const std::optional<std::string_view> pair = bytes.View(cursor, 2);
        if (!pair) {
            return std::nullopt;
        }
        if (*pair != std::string_view("\r\n")) {
            continue;
        }
        ++lineEnds;
        result = cursor;
        const std::uint64_t next = cursor + 2;
        const std::optional<std::string_view> line = bytes.View(next, kSubjectField.size());
        if (!line) {
            return std::nullopt;
        }
        if (StartsWith(*line, kToField)) {
            result = next;
            seenTo = true;
        }
        if (StartsWith(*line, kFromField)) {
            result = next;
            seenFrom = true;
        }
        if (StartsWith(*line, kSubjectField)) {
            result = next;
            seenSubject = true;
        }
        if (seenTo && seenFrom && seenSubject) {
            break;
        }
    }
    return result;
}

// The first non-empty value of one header field in a block: the field at offset 0, or after
// any line feed among the positions 0..length - tail; nothing when length <= shortest.
QString ExtractRaw(const char* bytes, std::uint64_t length, std::string_view field,
                   std::uint64_t shortest, std::uint64_t tail) {
    if (bytes == nullptr || length <= shortest) {
        return QString();
    }
    const auto valueFrom = [&](std::uint64_t start) {
        const void* lineFeed = std::memchr(bytes + start, '\n', length - start);
        const std::uint64_t end =
            lineFeed != nullptr
                ? static_cast<std::uint64_t>(static_cast<const char*>(lineFeed) - bytes)
                : length;
        return WidenAnsi(QByteArrayView(bytes + start, static_cast<qsizetype>(end - start)));
    };
    if (StartsWith(std::string_view(bytes, static_cast<std::size_t>(length)), field)) {
        const QString value = valueFrom(field.size());
        if (!value.isEmpty()) {
            return value;
        }
    }
    const std::uint64_t last = length - tail;  // last position tested
    std::uint64_t p = 1;
    while (p <= last) {
        const void* hit = std::memchr(bytes + p, '\n', last - p + 1);
        if (hit == nullptr) {
            break;
        }
        p = static_cast<std::uint64_t>(static_cast<const char*>(hit) - bytes);
        const std::uint64_t start = p + 1 + field.size();
        if (start <= length && std::memcmp(bytes + p + 1, field.data(), field.size()) == 0) {
            const QString value = valueFrom(start);
            if (!value.isEmpty()) {
                return value;
            }
        }
        ++p;
    }
    return QString();
}

}  // namespace

// One run of the position loop over a scanner's file: the mapping or the streaming
// fallback, the stop latch, progress and the end sentinel. A format says what a line feed at
// a position means.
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
    // The view is released after the loop on every way out.
    struct MappingRelease {
        MailboxScan& scan;
        ~MappingRelease() { scan.Unmap(); }
    };

    bool Map() {
        if (length_ == 0 || length_ > std::numeric_limits<std::size_t>::max()) {
            return false;
        }
        void* view = ::mmap(nullptr, static_cast<std::size_t>(length_), PROT_READ, MAP_SHARED,
                            file_.file_.handle(), 0);
        if (view == MAP_FAILED) {
            return false;
        }
        ::madvise(view, static_cast<std::size_t>(length_), MADV_SEQUENTIAL);
        file_.mapped_ = static_cast<const char*>(view);
        file_.mappedLength_ = length_;
        return true;
    }

    void Unmap() {
        ::munmap(const_cast<char*>(file_.mapped_), static_cast<std::size_t>(length_));
        file_.mapped_ = nullptr;
        file_.mappedLength_ = 0;
    }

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
            const std::uint64_t stretchEnd = std::min({to, progress_.Next(), p + kLatchStride});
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
        const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        std::uint64_t released = 0;
        std::uint64_t pos = 0;
        while (pos < length_) {
            const std::uint64_t to = std::min(length_, pos + kReleaseStride);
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
                ::madvise(const_cast<char*>(file_.mapped_) + released,
                          static_cast<std::size_t>(keepFrom - released), MADV_DONTNEED);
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
            file_.fallbackReadSize_ > 0 ? file_.fallbackReadSize_ : kStreamChunk;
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

    bool ReadError(std::uint64_t at) {
        const QString reason = file_.file_.error() != QFileDevice::NoError
                                   ? file_.file_.errorString()
                                   : QStringLiteral("the file ended early");
        file_.errorString_ =
            QStringLiteral("read error at byte %1: %2").arg(QString::number(at), reason);
        return false;
    }

    CMailboxFile& file_;
    std::uint64_t length_;
    ProgressReporter progress_;
    bool stopped_ = false;
};

namespace {

// MBOX: a separator is a line feed followed by "From "; the entry is the line feed.
struct MboxFormat {
    static constexpr std::size_t kLookahead = kMboxSeparator.size();
    // Reading the file in large pieces beats mapping it: each mapped page costs a fault,
    // which on a virtual machine costs more than copying the page (bench/run_scan_bench.sh).
    static constexpr bool kMapped = false;
    std::vector<std::uint64_t>& offsets;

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

// .imm: every "MIME-Version: 1.0" line after the first starts a message, at its line feed
// when a header line follows it, else where the walk back over the CR LF line ends above it
// ends. The walk is answered from the last ten CR LF line ends the scan has passed, which
// are the ones it would reach.
class ImmFormat {
public:
    static constexpr std::size_t kLookahead = kImmMarker.size();
    // HeaderFollows reads on past the window of the streaming read: from the mapped file it
    // needs no second open per marker.
    static constexpr bool kMapped = true;

    ImmFormat(CMailboxFile& file, const QString& path) : file_(file), path_(path) {}

    // Every line feed: the walk back needs the CR LF line ends.
    const char* NextLineFeed(const Window& window, std::uint64_t from, std::uint64_t to) const {
        return FindLineFeed(window.At(from), window.At(to));
    }

    bool OnLineFeed(const Window& window, std::uint64_t lineFeed) {
        if (lineFeed > 0 && *window.At(lineFeed - 1) == '\r') {
            const std::uint64_t next = lineFeed + 1;
            recent_[recorded_ % kWalkBackLineEnds] = {lineFeed - 1, window.Matches(next, kToField),
                                                      window.Matches(next, kFromField),
                                                      window.Matches(next, kSubjectField)};
            ++recorded_;
        }
        if (!window.Matches(lineFeed, kImmMarker)) {
            return true;
        }
        ++markerCount_;
        if (markerCount_ == 1) {
            return true;  // the first message starts at 0, which is in the table already
        }
        if (file_.HeaderFollows(lineFeed, path_)) {
            file_.offsets.push_back(lineFeed);
        } else {
            // Never before the preceding entry: a block must not have a negative length.
            file_.offsets.push_back(std::max(WalkBackFromRecent(lineFeed), file_.offsets.back()));
        }
        return true;
    }

private:
    struct LineEnd {
        std::uint64_t carriageReturn;
        bool to;
        bool from;
        bool subject;
    };

    std::uint64_t WalkBackFromRecent(std::uint64_t offset) const {
        std::uint64_t result = offset;
        bool seenTo = false;
        bool seenFrom = false;
        bool seenSubject = false;
        const std::uint64_t count = std::min<std::uint64_t>(recorded_, kWalkBackLineEnds);
        for (std::uint64_t i = 0; i < count; ++i) {
            const LineEnd& end = recent_[(recorded_ - 1 - i) % kWalkBackLineEnds];
            result = end.carriageReturn;
            if (end.to || end.from || end.subject) {
                result = end.carriageReturn + 2;
            }
            seenTo = seenTo || end.to;
            seenFrom = seenFrom || end.from;
            seenSubject = seenSubject || end.subject;
            if (seenTo && seenFrom && seenSubject) {
                break;
            }
        }
        return result;
    }

    CMailboxFile& file_;
    const QString& path_;
    std::uint64_t markerCount_ = 0;
    std::array<LineEnd, kWalkBackLineEnds> recent_{};
    std::uint64_t recorded_ = 0;
};

}  // namespace

CMailboxFile::CMailboxFile() = default;

CMailboxFile::~CMailboxFile() {
    offsets.clear();
    attachmentNames.clear();
    file_.close();
}

bool CMailboxFile::OpenSource(const QString& path) {
    if (file_.isOpen()) {
        file_.close();
    }
    errorString_.clear();
    scanComplete_ = false;
    file_.setFileName(path);
    if (QFileInfo(path).isDir()) {
        errorString_ = QStringLiteral("it is a folder, not a file");
        return false;
    }
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        errorString_ = file_.errorString();
        return false;
    }
    return true;
}

bool CMailboxFile::ScanMbox() {
    if (!file_.isOpen()) {
        errorString_ = QStringLiteral("the file is not open");
        return false;
    }
    MailboxScan scan(*this);
    MboxFormat format{offsets};
    return scan.Run(format);
}

bool CMailboxFile::ScanImm(const QString& path) {
    if (!file_.isOpen()) {
        errorString_ = QStringLiteral("the file is not open");
        return false;
    }
    MailboxScan scan(*this);
    ImmFormat format(*this, path);
    return scan.Run(format);
}

bool CMailboxFile::HeaderFollows(std::uint64_t offset, const QString& path) {
    if (mapped_ != nullptr) {
        return HeaderFollowsIn(mapped_, mappedLength_, offset, runningFlag);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(static_cast<qint64>(offset))) {
        return false;
    }
    char chunk[4096];
    for (int line = 0; line < kHeaderLines; ++line) {
        if (!Running(runningFlag)) {
            return false;
        }
        // The first piece of the line says how it begins; the rest is read past.
        qint64 got = file.readLine(chunk, sizeof chunk);
        if (got <= 0) {
            return false;  // end of file or a read error
        }
        const std::string_view text(chunk, static_cast<std::size_t>(got));
        if (IsHeaderLine(text)) {
            return true;
        }
        if (line >= kFirstLineAfterMarker && IsEmptyLine(text.substr(0, text.find('\n')))) {
            return false;
        }
        while (chunk[got - 1] != '\n') {
            got = file.readLine(chunk, sizeof chunk);
            if (got < 0) {
                return false;
            }
            if (got == 0) {
                break;  // the last line has no line end; the next read finds the end
            }
        }
    }
    return false;
}

std::optional<std::uint64_t> CMailboxFile::TryFindMessageStart(std::uint64_t offset,
                                                               const QString& path) {
    if (mapped_ != nullptr) {
        MemoryBytes bytes{mapped_, mappedLength_};
        return WalkBack(bytes, offset);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        errorString_ = file.errorString();
        return std::nullopt;
    }
    FileBytes bytes(file);
    std::optional<std::uint64_t> start = WalkBack(bytes, offset);
    if (!start) {
        errorString_ = file.errorString();
    }
    return start;
}

std::uint64_t CMailboxFile::FindMessageStart(std::uint64_t offset, const QString& path) {
    return TryFindMessageStart(offset, path).value_or(offset);
}

bool CMailboxFile::CollectAttachmentNames(const char* bytes, std::uint64_t length) {
    if (bytes == nullptr || length <= kAttachmentMarker.size()) {
        return false;
    }
    bool found = false;
    // Positions 0..length - 15: a marker that fills the last fourteen bytes is not seen.
    const std::uint64_t end = length - kAttachmentMarker.size();
    std::uint64_t p = 0;
    while (p < end && Running(runningFlag)) {
        const void* hit = std::memchr(bytes + p, '[', end - p);
        if (hit == nullptr) {
            break;
        }
        p = static_cast<std::uint64_t>(static_cast<const char*>(hit) - bytes);
        if (!Running(runningFlag)) {
            break;
        }
        if (std::memcmp(bytes + p, kAttachmentMarker.data(), kAttachmentMarker.size()) == 0) {
            found = true;
            QString name;
            for (std::uint64_t q = p + kAttachmentMarker.size(); q < length; ++q) {
                const auto byte = static_cast<unsigned char>(bytes[q]);
                if (!Running(runningFlag) || byte == '\r' || byte == '\n') {
                    break;
                }
                name.append(WidenAnsiByte(byte));
            }
            attachmentNames.append(name);
        }
        ++p;
    }
    return found;
}

QString CMailboxFile::ExtractRawFrom(const char* bytes, std::uint64_t length) {
    return ExtractRaw(bytes, length, kFromField, 7, 7);
}

QString CMailboxFile::ExtractRawTo(const char* bytes, std::uint64_t length) {
    return ExtractRaw(bytes, length, kToField, 4, 5);
}

QString CMailboxFile::ExtractRawSubject(const char* bytes, std::uint64_t length) {
    return ExtractRaw(bytes, length, kSubjectField, 9, 10);
}

bool CMailboxFile::ReadBlock(std::size_t index, QByteArray& bytes) {
    bytes.clear();
    if (offsets.size() < 2 || index >= offsets.size() - 1) {
        errorString_ = QStringLiteral("there is no message %1 in the table").arg(index + 1);
        return false;
    }
    const std::uint64_t begin = offsets[index];
    const std::uint64_t end = offsets[index + 1];
    if (end < begin) {
        errorString_ = QStringLiteral("message %1 has a broken boundary").arg(index + 1);
        return false;
    }
    if (end - begin > kMaxBlockLength) {
        errorString_ = QStringLiteral("message %1 is longer than 4 GiB (%2 bytes)")
                           .arg(QString::number(index + 1), QString::number(end - begin));
        return false;
    }
    // One positioned read per block: no seek, and the file position the scan uses stays.
    const int fd = file_.handle();
    bytes.resize(static_cast<qsizetype>(end - begin));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done),
                    static_cast<off_t>(begin + static_cast<std::uint64_t>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            errorString_ = got < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                   : QStringLiteral("the file ended early");
            errorString_ = QStringLiteral("cannot read message %1: %2")
                               .arg(QString::number(index + 1), errorString_);
            bytes.clear();
            return false;
        }
        done += static_cast<qsizetype>(got);
    }
    return true;
}

std::uint64_t CMailboxFile::MessageCount() const {
    return offsets.size() < 2 ? 0 : offsets.size() - 1;
}

void RequestStop(RunningFlag& running, CMailboxFile* currentScanner) {
    running.Set(0);
    if (currentScanner != nullptr) {
        currentScanner->keepGoing.store(0);
    }
}

}  // namespace vp
