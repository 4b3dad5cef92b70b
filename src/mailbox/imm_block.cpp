// Raw-byte operations on one message block of an .imm container: the attachment names after
// "[%ImFilePath%]" markers, and the first non-empty "From:", "To:" and "Subject:" values read
// straight from the bytes when the message reader returns them empty.

#include <cstring>
#include <string_view>

#include "app/ansi_text.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/scan_bytes.h"

namespace vp {

namespace {

using scan::kFromField;
using scan::kSubjectField;
using scan::kToField;
using scan::Running;
using scan::StartsWith;

constexpr std::string_view kAttachmentMarker{"[%ImFilePath%]"};

// A header field the raw extractors read, and the block length at or below which they
// find nothing in a block: the length of the field's line-feed pattern ("\nTo:",
// "\nSubject:"), one byte more for "From:", the lengths the container's readers have always
// skipped. A block that short can still begin with the field and a value ("To:x"); that
// value is not read.
struct RawField {
    std::string_view name;
    std::uint64_t shortestSearched;
};
constexpr RawField kRawFrom{kFromField, 7};
constexpr RawField kRawTo{kToField, 4};
constexpr RawField kRawSubject{kSubjectField, 9};

// The last position a line feed before the field is looked for: the line feed, the field
// and one byte of value must fit; a shorter rest holds no value.
constexpr std::uint64_t TailAfterLastPosition(const RawField& field) {
    return 1 + field.name.size() + 1;
}

// The first non-empty value of one header field in a block: the field at offset 0, or after
// any line feed among the positions 0..length - tail.
QString ExtractRaw(const char* bytes, std::uint64_t length, const RawField& raw) {
    if (bytes == nullptr || length <= raw.shortestSearched) {
        return QString();
    }
    const std::string_view field = raw.name;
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
    const std::uint64_t last = length - TailAfterLastPosition(raw);  // last position tested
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
    return ExtractRaw(bytes, length, kRawFrom);
}

QString CMailboxFile::ExtractRawTo(const char* bytes, std::uint64_t length) {
    return ExtractRaw(bytes, length, kRawTo);
}

QString CMailboxFile::ExtractRawSubject(const char* bytes, std::uint64_t length) {
    return ExtractRaw(bytes, length, kRawSubject);
}

}  // namespace vp
