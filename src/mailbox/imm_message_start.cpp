// Where an .imm message begins around its "MIME-Version: 1.0" marker: HeaderFollows looks
// for a header line after the marker, FindMessageStart walks back over the CR LF line ends
// above it. Both read the mapped file during a scan and open the file again otherwise.

#include "mailbox/imm_message_start.h"

#include <QFile>
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "mailbox/mailbox_file.h"
#include "mailbox/scan_bytes.h"

namespace vp {

namespace {

using scan::kFromField;
using scan::kHeaderLines;
using scan::kSubjectField;
using scan::kToField;
using scan::kWalkBackLineEnds;
using scan::Running;
using scan::StartsWith;

// HeaderFollows reads line 0 (the rest of the marker's line end) and the marker line itself
// before the lines of the marker's header block; an empty line after them ends that block.
constexpr int kFirstLineAfterMarker = 2;

// HeaderFollows reads a line from the file in pieces of this size; the first piece says how
// the line begins, and it holds the longest field name many times over.
constexpr std::size_t kLinePiece = 4096;

bool IsHeaderLine(std::string_view line) {
    return StartsWith(line, kSubjectField) || StartsWith(line, kToField) ||
           StartsWith(line, kFromField);
}

// A line with nothing on it (its text up to the line feed, or a lone carriage return).
bool IsEmptyLine(std::string_view line) {
    return line.empty() || line == "\r";
}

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

// The longest view the walk asks for: the two bytes of a line end, or a field name.
constexpr std::size_t kLongestView = 16;
static_assert(kSubjectField.size() <= kLongestView);

// Random access to a file for the backward walk: a window of the file kept in memory.
class FileBytes {
public:
    explicit FileBytes(QFile& file)
        : file_(file), length_(static_cast<std::uint64_t>(file.size())) {}

    // Up to count (at most kLongestView) bytes at pos, fewer at the end of the file; empty
    // optional on a read error.
    std::optional<std::string_view> View(std::uint64_t pos, std::size_t count) {
        const std::uint64_t end = std::min(length_, pos + count);
        if (pos >= end) {
            return std::string_view();
        }
        if (pos < begin_ || end > begin_ + buffer_.size()) {
            // Walking backwards: keep the bytes before pos.
            const std::uint64_t windowEnd = std::min(length_, pos + kLongestView);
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
    // Bytes read at a time: a walk that runs back to the start of a file without CR LF line
    // ends costs one read per 8 KiB, not one per byte.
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

}  // namespace

bool CMailboxFile::HeaderFollows(std::uint64_t offset, const QString& path) {
    if (mapped_ != nullptr) {
        return HeaderFollowsIn(mapped_, mappedLength_, offset, runningFlag);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(static_cast<qint64>(offset))) {
        return false;
    }
    char chunk[kLinePiece];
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

}  // namespace vp
