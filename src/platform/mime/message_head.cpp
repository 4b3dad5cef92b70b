#include "platform/mime/message_head.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mime/charset_text.h"
#include "platform/mime/gmime_support.h"
#include "platform/mime/header_date.h"
#include "platform/mime/header_extent.h"
#include "platform/mime/header_text.h"
#include "platform/mime/message.h"
#include "platform/mime/part_names.h"

namespace vp::mime {

namespace {

// Thrown inside this file only: the message is not one this reading takes on.
struct NeedsFullParse {};

// The answer is known before the structure is read to its end.
struct AttachmentFound {};

struct Header {
    QByteArrayView name;
    QByteArrayView rawValue;  // after the colon, through the line feed that ends the field
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Linear white space as GMime's boundary test takes it after a boundary.
bool IsLinearSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A header field name as every parser reads alike: printable ASCII up to the colon.
bool IsPlainNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 32 && byte < 127;
}

// RFC 2045 token characters.
bool IsTokenByte(char c) {
    return IsPlainNameByte(c) && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

// The bytes of a message from its first header to its end, and a cursor over them.
class Text {
public:
    explicit Text(QByteArrayView bytes) : data_(bytes.data()), size_(bytes.size()) {}

    qsizetype Size() const { return size_; }
    const char* Data() const { return data_; }

    // The end of the line at pos (the index of its line feed, or the size).
    qsizetype LineEnd(qsizetype pos) const {
        const void* feed = std::memchr(data_ + pos, '\n', static_cast<std::size_t>(size_ - pos));
        return feed != nullptr ? static_cast<const char*>(feed) - data_ : size_;
    }

    // Reads a header block from pos: every line a field "Name:" or the folded continuation of
    // one, no NUL byte, ended by an empty line, which pos moves past. Throws NeedsFullParse
    // for anything else: GMime has its own ways with broken fields.
    void ReadHeaderBlock(qsizetype& pos, std::vector<Header>& headers) const {
        headers.clear();
        const qsizetype blockStart = pos;
        for (;;) {
            if (pos >= size_ ||
                static_cast<std::uint64_t>(pos - blockStart) > kLongestHeaderBlock) {
                throw NeedsFullParse();
            }
            const qsizetype end = LineEnd(pos);
            if (end == size_) {
                throw NeedsFullParse();  // the header block does not end
            }
            const qsizetype length = end - pos;
            if (length == 0 || (length == 1 && data_[pos] == '\r')) {
                pos = end + 1;
                return;
            }
            if (std::memchr(data_ + pos, '\0', static_cast<std::size_t>(length)) != nullptr) {
                throw NeedsFullParse();
            }
            if (IsBlank(data_[pos])) {
                if (headers.empty()) {
                    throw NeedsFullParse();
                }
                QByteArrayView& value = headers.back().rawValue;
                value = QByteArrayView(value.data(), data_ + end + 1);
            } else {
                qsizetype colon = pos;
                while (colon < end && data_[colon] != ':') {
                    if (!IsPlainNameByte(data_[colon])) {
                        throw NeedsFullParse();
                    }
                    ++colon;
                }
                if (colon == pos || colon == end) {
                    throw NeedsFullParse();
                }
                headers.push_back({QByteArrayView(data_ + pos, colon - pos),
                                   QByteArrayView(data_ + colon + 1, data_ + end + 1)});
            }
            pos = end + 1;
        }
    }

private:
    const char* data_;
    qsizetype size_;
};

// The raw value of the first field named name, or of every one joined by ", " (as the parsed
// message's header list gives them), each trimmed.
QByteArray RawHeader(const std::vector<Header>& headers, QByteArrayView name, bool joinAll) {
    QByteArray value;
    bool found = false;
    for (const Header& header : headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (found) {
            value += ", ";
        }
        value += header.rawValue.trimmed();
        found = true;
        if (!joinAll) {
            break;
        }
    }
    return value;
}

// The one field named name: none when absent; NeedsFullParse when repeated (which one a
// parser takes is its own choice).
std::optional<QByteArrayView> SoleHeader(const std::vector<Header>& headers, QByteArrayView name) {
    std::optional<QByteArrayView> value;
    for (const Header& header : headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (value) {
                throw NeedsFullParse();
            }
            value = header.rawValue;
        }
    }
    return value;
}

// "type/subtype" as two tokens, then nothing or parameters: a value every parser reads alike.
// A byte above 0x7F anywhere is not: the parsed message decodes such a header through its
// fallback charsets before it reads the parameters, and may then find no boundary at all.
bool IsPlainMediaType(QByteArrayView value) {
    for (const char c : value) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            return false;
        }
    }
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < value.size() && IsLinearSpace(value[i])) {
            ++i;
        }
    };
    const auto token = [&] {
        const qsizetype start = i;
        while (i < value.size() && IsTokenByte(value[i])) {
            ++i;
        }
        return i > start;
    };
    skipSpace();
    if (!token() || i >= value.size() || value[i] != '/') {
        return false;
    }
    ++i;
    if (!token()) {
        return false;
    }
    skipSpace();
    return i == value.size() || value[i] == ';';
}

// A disposition type as one token, then nothing or parameters; no byte above 0x7F (as for
// the media type).
bool IsPlainDisposition(QByteArrayView value) {
    for (const char c : value) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            return false;
        }
    }
    qsizetype i = 0;
    while (i < value.size() && IsLinearSpace(value[i])) {
        ++i;
    }
    const qsizetype start = i;
    while (i < value.size() && IsTokenByte(value[i])) {
        ++i;
    }
    if (i == start) {
        return false;
    }
    while (i < value.size() && IsLinearSpace(value[i])) {
        ++i;
    }
    return i == value.size() || value[i] == ';';
}

// What the structure reading needs of one part, from its header block.
struct PartHead {
    GRef<GMimeContentType> type;  // null: no Content-Type (text/plain, or message/rfc822 in a
                                  // digest)
    GRef<GMimeContentDisposition> disposition;
    QByteArrayView rawType;
    QByteArrayView rawDisposition;
    bool defaultsToMessage = false;  // a part of a multipart/digest

    bool Is(const char* mediaType, const char* subtype) const {
        if (!type) {
            return defaultsToMessage ? g_ascii_strcasecmp(mediaType, "message") == 0 &&
                                           (std::strcmp(subtype, "*") == 0 ||
                                            g_ascii_strcasecmp(subtype, "rfc822") == 0)
                                     : g_ascii_strcasecmp(mediaType, "text") == 0 &&
                                           (std::strcmp(subtype, "*") == 0 ||
                                            g_ascii_strcasecmp(subtype, "plain") == 0);
        }
        return g_mime_content_type_is_type(type.get(), mediaType, subtype);
    }
    bool IsAttachment() const {
        return disposition && g_mime_content_disposition_is_attachment(disposition.get());
    }
    const char* TypeParameter(const char* name) const {
        return type ? g_mime_content_type_get_parameter(type.get(), name) : nullptr;
    }

    // Whether the part carries a file name of its own, as the parsed message names a part.
    bool HasOwnName() const {
        // Encoded words and cut values are repaired by the parsed message only.
        if (rawType.contains("=?") || rawDisposition.contains("=?")) {
            throw NeedsFullParse();
        }
        const auto named = [](const char* given, bool& decided) {
            if (given == nullptr) {
                return false;
            }
            QString name = QString::fromUtf8(given);
            RepairC1Controls(name);
            if (name.isEmpty()) {
                return false;
            }
            decided = true;
            return !SafePartFileName(name).isEmpty();
        };
        bool decided = false;
        const bool byFilename = named(
            disposition ? g_mime_content_disposition_get_parameter(disposition.get(), "filename")
                        : nullptr,
            decided);
        if (decided) {
            return byFilename;
        }
        return named(TypeParameter("name"), decided);
    }
};

PartHead ReadPartHead(const std::vector<Header>& headers, bool inDigest) {
    PartHead part;
    part.defaultsToMessage = inDigest;
    if (const std::optional<QByteArrayView> type = SoleHeader(headers, "Content-Type")) {
        if (!IsPlainMediaType(*type)) {
            throw NeedsFullParse();
        }
        part.rawType = *type;
        part.type.reset(
            g_mime_content_type_parse(ComponentParserOptions(), type->toByteArray().constData()));
        if (!part.type) {
            throw NeedsFullParse();
        }
    }
    if (const std::optional<QByteArrayView> disposition =
            SoleHeader(headers, "Content-Disposition")) {
        if (!IsPlainDisposition(*disposition)) {
            throw NeedsFullParse();
        }
        part.rawDisposition = *disposition;
        part.disposition.reset(g_mime_content_disposition_parse(
            ComponentParserOptions(), disposition->toByteArray().constData()));
    }
    return part;
}

// A part that is an attachment whatever else the message holds: no body can be made of it,
// and a message without a body does not take it for one.
bool IsAttachmentForSure(const PartHead& part, bool mayBeBody) {
    if (!part.Is("text", "*")) {
        return true;  // images, files, attached messages
    }
    return part.IsAttachment() || part.Is("text", "calendar") || !mayBeBody;
}

// The MIME structure read as the parser cuts it into parts: the boundary lines of every
// enclosing multipart, the innermost first, end a part; a multipart's own closing boundary
// is followed by its epilogue up to the next boundary of an enclosing one.
class StructureReader {
public:
    explicit StructureReader(const Text& text) : text_(text) {}

    // Whether the message's parts hold an attachment. top: the message's own header block,
    // whose body starts at pos.
    bool HasAttachments(const std::vector<Header>& top, qsizetype pos) {
        try {
            const PartHead head = ReadPartHead(top, false);
            if (!head.Is("multipart", "*")) {
                // The message itself as its only part: its body unless no body is made of
                // it; a text part that is no plain or HTML text is still taken as the body.
                if (!head.Is("text", "*") || head.IsAttachment()) {
                    return true;
                }
                return head.Is("text", "calendar");
            }
            nodes_.push_back(Node{});
            pos_ = pos;
            ReadMultipart(0, head, true);
        } catch (const AttachmentFound&) {
            return true;
        }
        return ChooseBodies();
    }

private:
    enum class Found { Eos, Boundary, EndBoundary };

    struct Node {
        bool multipart = true;
        bool alternative = false;
        bool related = false;
        std::vector<int> children;
        // a text part
        bool plain = false;
        bool html = false;
        bool calendar = false;
        bool attachment = false;
        std::optional<PartHead> head;
    };

    struct Boundary {
        QByteArray closing;  // "--boundary--"; without the last two bytes the separator
        qsizetype length;    // of the separator
    };

    // Whether the line at pos is text's boundary of length length, then only blanks.
    bool LineIs(qsizetype lineStart, qsizetype lineLength, const QByteArray& boundary,
                qsizetype length) const {
        if (length > lineLength || std::memcmp(text_.Data() + lineStart, boundary.constData(),
                                               static_cast<std::size_t>(length)) != 0) {
            return false;
        }
        for (qsizetype i = lineStart + length; i < lineStart + lineLength; ++i) {
            if (!IsLinearSpace(text_.Data()[i])) {
                return false;
            }
        }
        return true;
    }

    qsizetype LineLengthAt(qsizetype pos) const {
        qsizetype length = text_.LineEnd(pos) - pos;
        if (length > 0 && text_.Data()[pos + length - 1] == '\r') {
            --length;
        }
        return length;
    }

    // The boundary (if any) of an enclosing multipart that the line at pos is.
    std::optional<Found> BoundaryAt(qsizetype pos) const {
        const qsizetype length = LineLengthAt(pos);
        if (length < 2 || text_.Data()[pos] != '-' || text_.Data()[pos + 1] != '-') {
            return std::nullopt;
        }
        for (auto it = bounds_.rbegin(); it != bounds_.rend(); ++it) {
            if (LineIs(pos, length, it->closing, it->length + 2)) {
                return Found::EndBoundary;
            }
            if (LineIs(pos, length, it->closing, it->length)) {
                return Found::Boundary;
            }
        }
        return std::nullopt;
    }

    // Whether the line at pos_ is the innermost multipart's separator (or closing boundary).
    bool AtOwnBoundary(bool closing) const {
        const Boundary& own = bounds_.back();
        return LineIs(pos_, LineLengthAt(pos_), own.closing, own.length + (closing ? 2 : 0));
    }

    // Content up to the next boundary line of an enclosing multipart; pos_ stays at its start.
    Found SkipContent() {
        const char* data = text_.Data();
        const qsizetype size = text_.Size();
        for (;;) {
            if (pos_ >= size) {
                return Found::Eos;
            }
            if (const std::optional<Found> found = BoundaryAt(pos_)) {
                return *found;
            }
            // Only a line that begins with "--" can be a boundary.
            const void* next =
                memmem(data + pos_, static_cast<std::size_t>(size - pos_), "\n--", 3);
            if (next == nullptr) {
                pos_ = size;
                return Found::Eos;
            }
            pos_ = static_cast<const char*>(next) - data + 1;
        }
    }

    // Moves past the line at pos_; false when it is the message's last line, without a line
    // feed.
    bool SkipLine() {
        const qsizetype end = text_.LineEnd(pos_);
        pos_ = std::min(end + 1, text_.Size());
        return end < text_.Size();
    }

    Found ReadMultipart(int index, const PartHead& head, bool mayBeBody) {
        const char* boundary = head.TypeParameter("boundary");
        if (boundary == nullptr || *boundary == '\0' ||
            (head.Is("multipart", "related") && head.TypeParameter("start") != nullptr)) {
            throw NeedsFullParse();
        }
        nodes_[static_cast<std::size_t>(index)].alternative = head.Is("multipart", "alternative");
        nodes_[static_cast<std::size_t>(index)].related = head.Is("multipart", "related");
        const QByteArray closing = QByteArray("--") + boundary + "--";
        bounds_.push_back({closing, closing.size() - 2});
        Found found = SkipContent();  // the preamble
        if (found != Found::Boundary || !AtOwnBoundary(false)) {
            throw NeedsFullParse();  // a multipart without parts of its own
        }
        const bool digest = head.Is("multipart", "digest");
        int position = 0;
        do {
            if (!SkipLine()) {
                found = Found::Eos;  // a separator the message ends in opens no part
                break;
            }
            std::vector<Header> headers;
            text_.ReadHeaderBlock(pos_, headers);
            PartHead part = ReadPartHead(headers, digest);
            const bool related = nodes_[static_cast<std::size_t>(index)].related;
            const bool childMayBeBody = mayBeBody && (!related || position == 0);
            ++position;
            const int child = static_cast<int>(nodes_.size());
            nodes_[static_cast<std::size_t>(index)].children.push_back(child);
            nodes_.push_back(Node{});
            if (part.Is("multipart", "*")) {
                found = ReadMultipart(child, part, childMayBeBody);
                continue;
            }
            if (IsAttachmentForSure(part, childMayBeBody)) {
                throw AttachmentFound();
            }
            Node& leaf = nodes_.back();
            leaf.multipart = false;
            leaf.plain = part.Is("text", "plain");
            leaf.html = part.Is("text", "html");
            leaf.attachment = part.IsAttachment();
            leaf.head = std::move(part);
            found = SkipContent();
        } while (found == Found::Boundary && AtOwnBoundary(false));
        if (found == Found::EndBoundary && AtOwnBoundary(true)) {
            SkipLine();
            bounds_.pop_back();
            return bounds_.empty() ? Found::Eos : SkipContent();  // the epilogue
        }
        bounds_.pop_back();
        return found;
    }

    // The parsed message's choice of bodies over the parts read (text parts only: any other
    // part has answered already): true when a part is left over as an attachment.
    bool ChooseBodies() const {
        struct Pending {
            int node;
            bool mayBeBody;
            int alternative;
        };
        int textPart = -1;
        int htmlPart = -1;
        int textAlternative = -1;
        int htmlAlternative = -1;
        struct Candidate {
            bool mayBeBody;
            bool attachment;
        };
        std::vector<Candidate> candidates;
        std::vector<Pending> stack{{0, true, -1}};
        while (!stack.empty()) {
            const Pending current = stack.back();
            stack.pop_back();
            const Node& node = nodes_[static_cast<std::size_t>(current.node)];
            if (node.multipart) {
                const int alternative = node.alternative ? current.node : current.alternative;
                for (std::size_t i = node.children.size(); i-- > 0;) {
                    stack.push_back({node.children[i],
                                     current.mayBeBody && (!node.related || i == 0), alternative});
                }
                continue;
            }
            const int alternative = current.alternative;
            if (current.mayBeBody && !node.attachment && !node.head->HasOwnName()) {
                if (textPart < 0 && node.plain &&
                    (htmlPart < 0 || (alternative >= 0 && alternative == htmlAlternative))) {
                    textPart = current.node;
                    textAlternative = alternative;
                    continue;
                }
                if (htmlPart < 0 && node.html &&
                    (textPart < 0 || (alternative >= 0 && alternative == textAlternative))) {
                    htmlPart = current.node;
                    htmlAlternative = alternative;
                    continue;
                }
            }
            candidates.push_back({current.mayBeBody, node.attachment});
        }
        if (textPart < 0 && htmlPart < 0) {
            // A message without a body shows its first inline text part as its body.
            for (auto it = candidates.begin(); it != candidates.end(); ++it) {
                if (it->mayBeBody && !it->attachment) {
                    candidates.erase(it);
                    break;
                }
            }
        }
        return !candidates.empty();
    }

    const Text& text_;
    qsizetype pos_ = 0;
    std::vector<Node> nodes_;
    std::vector<Boundary> bounds_;
};

}  // namespace

std::optional<MessageHead> MessageHead::Read(const QByteArray& bytes, Attachments attachments) {
    qsizetype start = HeaderStartOf(bytes);
    qsizetype end = bytes.size();
    if (end > start && bytes[end - 1] == '\r') {
        --end;  // half a line end that belongs to the next message of the mailbox
    }
    const Text text(QByteArrayView(bytes.constData() + start, end - start));
    try {
        std::vector<Header> headers;
        qsizetype pos = 0;
        text.ReadHeaderBlock(pos, headers);
        MessageHead head;
        head.to_ = RawHeader(headers, "To", true);
        head.from_ = RawHeader(headers, "From", true);
        head.subject_ = RawHeader(headers, "Subject", false);
        head.received_ = RawHeader(headers, "Received", false);
        head.date_ = RawHeader(headers, "Date", false);
        if (attachments == Attachments::Find) {
            head.hasAttachments_ = StructureReader(text).HasAttachments(headers, pos);
        }
        return head;
    } catch (const NeedsFullParse&) {
        return std::nullopt;
    }
}

QString MessageHead::To() const {
    return FormatAddressList(to_);
}
QString MessageHead::From() const {
    return FormatAddressList(from_);
}
QString MessageHead::Subject() const {
    return DecodeHeaderText(subject_);
}
double MessageHead::ReceivedTime() const {
    return ReceivedTimeOf(received_);
}
double MessageHead::SentOn() const {
    return SentOnOf(date_);
}

}  // namespace vp::mime
