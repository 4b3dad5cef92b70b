// The .imm scan: every "MIME-Version: 1.0" line after the first starts a message.

#include <algorithm>
#include <array>
#include <string_view>

#include "mailbox/imm_message_start.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_scan.h"

namespace vp {

namespace {

using scan::kFromField;
using scan::kSubjectField;
using scan::kToField;
using scan::kWalkBackLineEnds;
using scan::Window;

constexpr std::string_view kImmMarker{"\nMIME-Version: 1.0"};

// The first line feed in [from, to), or null.
const char* FindLineFeed(const char* from, const char* to) {
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
}

// A marker starts a message at its line feed when a header line follows it, else where the
// walk back over the CR LF line ends above it ends. The walk is answered from the last ten
// CR LF line ends the scan has passed, which are the ones it would reach.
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

    // FindMessageStart's walk (imm_message_start.cpp) over the recorded line ends.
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

bool CMailboxFile::ScanImm(const QString& path) {
    if (!file_.isOpen()) {
        errorString_ = QStringLiteral("the file is not open");
        return false;
    }
    MailboxScan scan(*this);
    ImmFormat format(*this, path);
    return scan.Run(format);
}

}  // namespace vp
