#include "platform/mime/message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QList>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/mime/automation_date.h"
#include "platform/mime/body_part_impl.h"
#include "platform/mime/charset_text.h"
#include "platform/mime/flowed_text.h"
#include "platform/mime/gmime_support.h"
#include "platform/mime/header_date.h"
#include "platform/mime/header_extent.h"
#include "platform/mime/header_text.h"
#include "platform/mime/html_text.h"
#include "platform/mime/message_component.h"
#include "platform/mime/part_names.h"

namespace vp::mime {

namespace {

// Reads a stream byte by byte through a buffer, remembering the offset.
class StreamReader {
public:
    explicit StreamReader(GMimeStream* stream) : stream_(stream) {}

    int Get() {
        if (next_ == end_) {
            const ssize_t n = g_mime_stream_read(stream_, buffer_, sizeof buffer_);
            if (n <= 0) {
                return -1;
            }
            next_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        ++offset_;
        return static_cast<unsigned char>(buffer_[next_++]);
    }

    gint64 Offset() const { return offset_; }

private:
    GMimeStream* stream_;
    char buffer_[4096];
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    gint64 offset_ = 0;
};

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Where the headers begin. The list job hands over a block as cut from the mailbox, and the
// save job drops only its first line end, so a file may begin with empty lines and then the
// mbox separator line; GMime would read the first empty line as the end of the headers. A
// UTF-8 byte-order mark (what some editors write at the start of a saved message) before the
// separator or before the first header is passed over too: it would otherwise become part of
// the first header's name.
gint64 HeaderStart(GMimeStream* stream) {
    StreamReader reader(stream);
    bool markMayFollow = true;  // at the start, and right after the separator line
    for (;;) {
        gint64 lineStart = reader.Offset();
        char first[5];
        int firstLength = 0;
        bool blank = true;
        bool lineEnded = false;
        int c = 0;
        while ((c = reader.Get()) != -1) {
            if (c == '\n') {
                lineEnded = true;
                break;
            }
            if (firstLength < 5) {
                first[firstLength++] = static_cast<char>(c);
            }
            if (markMayFollow && firstLength == 3 && std::memcmp(first, "\xEF\xBB\xBF", 3) == 0) {
                markMayFollow = false;
                firstLength = 0;
                blank = true;
                lineStart = reader.Offset();
                continue;
            }
            if (!IsBlank(c)) {
                blank = false;
                if (firstLength == 5) {
                    break;
                }
            }
        }
        markMayFollow = false;
        if (blank) {
            if (lineEnded) {
                continue;
            }
            return reader.Offset();  // nothing but blank lines
        }
        if (firstLength == 5 && std::memcmp(first, "From ", 5) == 0) {
            while (!lineEnded && (c = reader.Get()) != -1) {
                lineEnded = c == '\n';
            }
            const gint64 headers = reader.Offset();
            char mark[3];
            int markLength = 0;
            while (markLength < 3 && (c = reader.Get()) != -1) {
                mark[markLength++] = static_cast<char>(c);
            }
            return markLength == 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0 ? headers + 3
                                                                                : headers;
        }
        return lineStart;
    }
}

bool IsText(GMimeObject* object, const char* subtype) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type != nullptr && g_mime_content_type_is_type(type, "text", subtype);
}

// text/plain, and also "text" without a subtype, which GMime reads as
// application/octet-stream but still builds as a text part.
bool IsPlainText(GMimeObject* object) {
    if (IsText(object, "plain")) {
        return true;
    }
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return GMIME_IS_TEXT_PART(object) && type != nullptr &&
           g_mime_content_type_is_type(type, "application", "octet-stream");
}

bool IsMultipartOf(GMimeObject* object, const char* subtype) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type != nullptr && g_mime_content_type_is_type(type, "multipart", subtype);
}

bool HasAttachmentDisposition(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

QString GMimeText(const char* utf8) {
    QString text = QString::fromUtf8(utf8);
    RepairC1Controls(text);
    return text;
}

// A header's whole raw value. GMime keeps a value as a C string, cut at its first NUL byte; a
// value cut so has lost the line end every whole value keeps, and is read again from the
// message's bytes (from the header's offset to the line end not followed by a folded line).
QByteArray RawValueOf(GMimeStream* stream, GMimeHeader* header) {
    const char* raw = g_mime_header_get_raw_value(header);
    QByteArray value(raw != nullptr ? raw : "");
    const gint64 offset = g_mime_header_get_offset(header);
    if (value.endsWith('\n') || stream == nullptr || offset < 0) {
        return value;
    }
    GRef<GMimeStream> rest(g_mime_stream_substream(stream, offset, stream->bound_end));
    if (!rest || g_mime_stream_reset(rest.get()) != 0) {
        return value;
    }
    StreamReader reader(rest.get());
    QByteArray line;
    int c = 0;
    while ((c = reader.Get()) != -1 &&
           static_cast<std::uint64_t>(line.size()) < kLongestHeaderBlock) {
        if (c == '\n') {
            const int next = reader.Get();
            if (next != ' ' && next != '\t') {
                break;
            }
            c = next;
        }
        line.append(static_cast<char>(c));
    }
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? value : line.sliced(colon + 1);
}

QByteArray RawHeaderOf(GMimeStream* stream, GMimeObject* object, const char* name, bool joinAll) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    if (headers == nullptr) {
        return {};
    }
    QByteArray value;
    bool found = false;
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const char* headerName = g_mime_header_get_name(header);
        if (headerName == nullptr || g_ascii_strcasecmp(headerName, name) != 0) {
            continue;
        }
        if (found) {
            value += ", ";
        }
        value += RawValueOf(stream, header).trimmed();
        found = true;
        if (!joinAll) {
            break;
        }
    }
    return value;
}

// Stands for an RFC 2231 "%00" while GMime decodes a parameter: a NUL would end the value
// there. Any ASCII-based charset decodes it to U+001A, which RepairedParameter shows as U+FFFD.
constexpr char kEncodedNulStandIn[] = "%1A";

// The value with "%00" in its RFC 2231 extended parameters (name*=, name*0*=) written as the
// stand-in; the same value when it has none.
QByteArray WithoutEncodedNuls(const QByteArray& value) {
    QByteArray result = value;
    for (qsizetype at = result.indexOf("*="); at >= 0; at = result.indexOf("*=", at + 2)) {
        qsizetype end = result.indexOf(';', at);
        if (end < 0) {
            end = result.size();
        }
        for (qsizetype nul = result.indexOf("%00", at); nul >= 0 && nul < end;
             nul = result.indexOf("%00", nul + 3)) {
            result.replace(nul, 3, kEncodedNulStandIn);
        }
    }
    return result;
}

// A header GMime cut at a NUL byte (a raw one, or an RFC 2231 "%00"), or one with encoded
// words, whole and made readable (each NUL and each unit an encoded word's charset does not
// take as U+FFFD) for GMime's parsers to read again; empty when the header is absent or holds
// none of these.
QByteArray RepairedHeader(GMimeStream* stream, GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header =
        headers != nullptr ? g_mime_header_list_get_header(headers, name) : nullptr;
    if (header == nullptr) {
        return {};
    }
    const QByteArray whole = RawValueOf(stream, header);
    const QByteArray withoutEncodedNuls = WithoutEncodedNuls(whole);
    if (!whole.contains('\0') && !whole.contains("=?") && withoutEncodedNuls == whole) {
        return {};
    }
    return UnfoldedUtf8(withoutEncodedNuls);
}

int MonthNumber(const QByteArray& token) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    const QByteArray prefix = token.left(3).toLower();
    for (int i = 0; i < 12; ++i) {
        if (prefix == kMonths[i]) {
            return i + 1;
        }
    }
    return 0;
}

// Seconds east of UTC for a zone token; 0 for UT, GMT, Z and anything unknown.
int ZoneOffset(const QByteArray& token) {
    if (token.size() == 5 && (token[0] == '+' || token[0] == '-')) {
        bool ok = false;
        const int value = token.mid(1).toInt(&ok);
        if (ok) {
            const int seconds = (value / 100) * 3600 + (value % 100) * 60;
            return token[0] == '-' ? -seconds : seconds;
        }
    }
    static const struct {
        const char* name;
        int hours;
    } kZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                  {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const auto& zone : kZones) {
        if (token.toUpper() == zone.name) {
            return zone.hours * 3600;
        }
    }
    return 0;
}

// The RFC 5322 form "[Day,] D Mon YYYY HH:MM[:SS] [zone]" for any year from 100 to 9999,
// which GMime's parser refuses before 1969.
std::optional<QDateTime> ParseRfc5322Date(const QByteArray& text) {
    QList<QByteArray> tokens;
    for (const QByteArray& piece : text.simplified().replace(',', ' ').split(' ')) {
        if (!piece.isEmpty()) {
            tokens.append(piece);
        }
    }
    if (!tokens.isEmpty() && !tokens.front().isEmpty() &&
        std::isalpha(static_cast<unsigned char>(tokens.front()[0])) &&
        MonthNumber(tokens.front()) == 0) {
        tokens.removeFirst();  // the day of the week
    }
    if (tokens.size() < 4) {
        return std::nullopt;
    }
    bool dayOk = false;
    bool yearOk = false;
    const int day = tokens[0].toInt(&dayOk);
    const int month = MonthNumber(tokens[1]);
    int year = tokens[2].toInt(&yearOk);
    if (!dayOk || !yearOk || month == 0) {
        return std::nullopt;
    }
    if (tokens[2].size() <= 2) {
        year += year < 50 ? 2000 : 1900;
    }
    const QList<QByteArray> clock = tokens[3].split(':');
    if (clock.size() < 2 || clock.size() > 3) {
        return std::nullopt;
    }
    bool hourOk = false;
    bool minuteOk = false;
    bool secondOk = true;
    const int hour = clock[0].toInt(&hourOk);
    const int minute = clock[1].toInt(&minuteOk);
    const int second = clock.size() == 3 ? clock[2].toInt(&secondOk) : 0;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!hourOk || !minuteOk || !secondOk || !date.isValid() || !time.isValid() || year < 100) {
        return std::nullopt;
    }
    const int offset = tokens.size() > 4 ? ZoneOffset(tokens[4]) : 0;
    return QDateTime(date, time, Qt::UTC).addSecs(-offset).toLocalTime();
}

// The automation date (local time) of an RFC 5322 date text; none when it cannot be read.
std::optional<double> ParseDate(const QByteArray& text) {
    const QByteArray utf8 = UnfoldedUtf8(text).trimmed();
    if (utf8.isEmpty()) {
        return std::nullopt;
    }
    QDateTime local;
    if (GDateTime* parsed = g_mime_utils_header_decode_date(utf8.constData())) {
        local = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(parsed));
        g_date_time_unref(parsed);
    } else if (const std::optional<QDateTime> fallback = ParseRfc5322Date(utf8)) {
        local = *fallback;
    }
    if (!local.isValid()) {
        return std::nullopt;
    }
    return ToAutomationDate(local.date(), local.time());
}

// A name made from a subject for an attached message: no path separators or controls, and
// short enough for a file system.
QString NameFromSubject(const QString& subject) {
    QString name = subject.left(120).trimmed();
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u'_';
        }
    }
    if (name.isEmpty()) {
        name = QStringLiteral("message");
    }
    return name + QStringLiteral(".eml");
}

// A parameter of a header GMime cut at a NUL byte or decoded with "?" for a bad unit, read
// again from the repaired header; empty when there is nothing to repair.
QString RepairedParameter(GMimeStream* stream, GMimeObject* object, const char* header,
                          const char* parameter) {
    const QByteArray repaired = RepairedHeader(stream, object, header);
    if (repaired.isEmpty()) {
        return {};
    }
    QString value;
    if (g_ascii_strcasecmp(header, "Content-Disposition") == 0) {
        const GRef<GMimeContentDisposition> disposition(
            g_mime_content_disposition_parse(ComponentParserOptions(), repaired.constData()));
        if (disposition) {
            value = GMimeText(g_mime_content_disposition_get_parameter(disposition.get(), parameter));
        }
    } else {
        const GRef<GMimeContentType> type(
            g_mime_content_type_parse(ComponentParserOptions(), repaired.constData()));
        if (type) {
            value = GMimeText(g_mime_content_type_get_parameter(type.get(), parameter));
        }
    }
    return value.replace(QChar(0x1A), QChar(QChar::ReplacementCharacter));
}

// The file name a part carries itself (for an attached message, only a filename or name
// parameter), made safe; empty when it has none. A name cut at a NUL byte, or with bad units
// in an encoded word, is read again from the repaired header.
QString OwnFileName(GMimeStream* stream, GMimeObject* object) {
    if (!GMIME_IS_MESSAGE_PART(object) && !GMIME_IS_PART(object)) {
        return {};
    }
    if (const char* given = g_mime_object_get_content_disposition_parameter(object, "filename")) {
        QString name = RepairedParameter(stream, object, "Content-Disposition", "filename");
        if (name.isEmpty()) {
            name = GMimeText(given);
        }
        if (!name.isEmpty()) {
            return SafePartFileName(name);
        }
    }
    if (const char* given = g_mime_object_get_content_type_parameter(object, "name")) {
        QString name = RepairedParameter(stream, object, "Content-Type", "name");
        if (name.isEmpty()) {
            name = GMimeText(given);
        }
        if (!name.isEmpty()) {
            return SafePartFileName(name);
        }
    }
    return {};
}

// The name of an attached message without one of its own: its subject plus ".eml".
QString AttachedMessageName(GMimeStream* stream, GMimeObject* object) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    QString subject;
    if (inner != nullptr) {
        subject = DecodeHeaderText(RawHeaderOf(stream, GMIME_OBJECT(inner), "Subject", false));
    }
    return NameFromSubject(subject);
}

// The child of a multipart/related that the others belong to: the one its "start"
// parameter names, otherwise the first.
GMimeObject* RelatedRoot(GMimeMultipart* multipart) {
    const char* start = g_mime_object_get_content_type_parameter(GMIME_OBJECT(multipart), "start");
    const int count = g_mime_multipart_get_count(multipart);
    if (start != nullptr) {
        QByteArray wanted = QByteArray(start).trimmed();
        if (wanted.startsWith('<') && wanted.endsWith('>')) {
            wanted = wanted.mid(1, wanted.size() - 2);
        }
        for (int i = 0; i < count; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            const char* id = g_mime_object_get_content_id(child);
            if (id != nullptr && wanted == id) {
                return child;
            }
        }
    }
    return count > 0 ? g_mime_multipart_get_part(multipart, 0) : nullptr;
}

// Decoded content bytes of a leaf part (transfer encoding undone).
QByteArray DecodedContent(GMimeObject* object) {
    if (!GMIME_IS_PART(object)) {
        return {};
    }
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (content == nullptr) {
        return {};
    }
    GRef<GMimeStream> memory(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, memory.get()) < 0) {
        throw MimeError(QStringLiteral("The message's body cannot be read."));
    }
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data),
                      static_cast<qsizetype>(bytes->len));
}

bool HasParameter(GMimeObject* object, const char* name, const char* value) {
    const char* given = g_mime_object_get_content_type_parameter(object, name);
    return given != nullptr &&
           g_ascii_strcasecmp(QByteArray(given).trimmed().constData(), value) == 0;
}

// A body's text as mail clients show it: in its declared charset (an HTML part without one
// in the charset its own head names), flowed text joined.
QString BodyText(GMimeObject* object) {
    const QByteArray bytes = DecodedContent(object);
    QByteArray charset;
    if (const char* declared = g_mime_object_get_content_type_parameter(object, "charset")) {
        charset = declared;
    } else if (IsText(object, "html")) {
        charset = HtmlDeclaredCharset(bytes);
    }
    const QString text = DecodeCharset(bytes, charset);
    if (IsText(object, "plain") && HasParameter(object, "format", "flowed")) {
        return UnflowText(text, HasParameter(object, "delsp", "yes"));
    }
    return text;
}

}  // namespace

struct ParserOptionsFree {
    void operator()(GMimeParserOptions* options) const { g_mime_parser_options_free(options); }
};

struct Message::Impl {
    // The options of this message's parse: GMime's header lists keep a pointer to them.
    std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options;
    GRef<GMimeStream> stream;  // the parsed content is read from it on demand
    GRef<GMimeMessage> message;
    bool autoGenerateTextBody = false;

    // The structure, found on first use.
    bool structureFound = false;
    GMimeObject* textPart = nullptr;  // borrowed from message
    GMimeObject* htmlPart = nullptr;
    std::optional<QByteArray> prologueText;  // a multipart whose boundary never matched
    BodyParts attachments;
    std::optional<QString> textBody;
    std::optional<QString> htmlBody;

    GMimeObject* Headers() const { return GMIME_OBJECT(message.get()); }
    void FindStructure();
};

namespace {

// Where a part lies in the tree.
struct Place {
    QString section;                  // "1.2": the second part of the first part
    GMimeObject* alternative;         // the nearest enclosing multipart/alternative, if any
    bool encryptedPayload;            // the content of a multipart/encrypted
    std::vector<QByteArray> closers;  // "--" + boundary of each enclosing multipart
};

// A part that is no body: it becomes an attachment.
struct Candidate {
    GMimeObject* object;
    Place place;
    QString ownName;
    bool mayBeBody;
    std::optional<QByteArray> prologue;  // text a multipart without parts held
};

bool IsLineBlank(const QByteArray& line) {
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\r') {
            return false;
        }
    }
    return true;
}

enum class BoundaryKind { None, Next, Last };

// Whether the line is "--boundary" (Next) or "--boundary--" (Last), then nothing but blanks.
BoundaryKind KindOfLine(const QByteArray& line, const QByteArray& closer) {
    if (!line.startsWith(closer)) {
        return BoundaryKind::None;
    }
    QByteArray rest = line.sliced(closer.size());
    const bool last = rest.startsWith("--");
    if (last) {
        rest = rest.sliced(2);
    }
    if (!IsLineBlank(rest)) {
        return BoundaryKind::None;
    }
    return last ? BoundaryKind::Last : BoundaryKind::Next;
}

// A line of any of the boundaries: as GMime ends a part.
bool ClosesPart(const QByteArray& line, const std::vector<QByteArray>& closers) {
    return std::any_of(closers.begin(), closers.end(), [&line](const QByteArray& closer) {
        return KindOfLine(line, closer) != BoundaryKind::None;
    });
}

// Reads lines of a stream from an offset; a line is returned without its line feed (longer
// lines are cut: no line that matters here is long).
class LineReader {
public:
    LineReader(GMimeStream* stream, gint64 from)
        : substream_(g_mime_stream_substream(stream, from, stream->bound_end)),
          reader_(substream_.get()),
          from_(from) {
        ok_ = substream_ && g_mime_stream_reset(substream_.get()) == 0;
    }

    // The next line and the stream offset where it starts; false at the end.
    bool Next(QByteArray& line, gint64& start) {
        if (!ok_) {
            return false;
        }
        line.clear();
        start = from_ + reader_.Offset();
        int c = reader_.Get();
        if (c == -1) {
            return false;
        }
        int last = -1;
        for (; c != -1 && c != '\n'; c = reader_.Get()) {
            if (line.size() < kLongest) {
                line.append(static_cast<char>(c));
            }
            last = c;
        }
        endedWithCarriageReturn_ = last == '\r';
        return true;
    }

    // Whether the last line read ended with a carriage return.
    bool EndedWithCarriageReturn() const { return endedWithCarriageReturn_; }

    gint64 Offset() const { return from_ + reader_.Offset(); }

private:
    static constexpr qsizetype kLongest = 1000;
    GRef<GMimeStream> substream_;
    StreamReader reader_;
    gint64 from_;
    bool ok_ = false;
    bool endedWithCarriageReturn_ = false;
};

gint64 FirstHeaderOffset(GMimeObject* object) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    if (headers == nullptr || g_mime_header_list_get_count(headers) == 0) {
        return -1;
    }
    return g_mime_header_get_offset(g_mime_header_list_get_header_at(headers, 0));
}

// Where an attached message stands inside the outer message: from the line after the
// empty line that ends the part's own header (or from the attached message's first header
// when the part has none) up to the line end before the boundary that closes the part.
std::optional<RawStretch> AttachedMessageStretch(GMimeStream* stream, GMimeObject* part,
                                                 const Place& place) {
    gint64 start = -1;
    if (const gint64 partHeader = FirstHeaderOffset(part); partHeader >= 0) {
        LineReader lines(stream, partHeader);
        QByteArray line;
        gint64 lineStart = 0;
        while (lines.Next(line, lineStart)) {
            if (line.isEmpty() || line == "\r") {
                start = lines.Offset();
                break;
            }
        }
    } else if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part))) {
        start = FirstHeaderOffset(GMIME_OBJECT(inner));
    }
    if (start < 0) {
        return std::nullopt;
    }
    RawStretch raw{stream, start, stream->bound_end, GMIME_CONTENT_ENCODING_DEFAULT};
    if (const char* encoding = g_mime_object_get_header(part, "Content-Transfer-Encoding")) {
        raw.encoding = g_mime_content_encoding_from_string(encoding);
    }
    if (place.closers.empty()) {
        return raw;
    }
    LineReader lines(stream, start);
    QByteArray line;
    gint64 lineStart = 0;
    bool previousEndedWithCarriageReturn = false;
    while (lines.Next(line, lineStart)) {
        if (ClosesPart(line, place.closers)) {
            // The line end before a boundary belongs to the boundary.
            raw.end = lineStart;
            if (raw.end > start) {
                raw.end -= previousEndedWithCarriageReturn && raw.end - 2 >= start ? 2 : 1;
            }
            return raw;
        }
        previousEndedWithCarriageReturn = lines.EndedWithCarriageReturn();
    }
    return raw;
}

}  // namespace

// One walk over the tree, in order, without recursion: chooses the bodies and collects every
// other part as an attachment, so that nothing the message holds is left out. Parts of a
// multipart/related other than its root, and everything inside an attached message (kept
// whole), are never bodies. A plain and an HTML body are both taken only when they are
// alternatives of each other; otherwise the later one is an attachment.
void Message::Impl::FindStructure() {
    if (structureFound) {
        return;
    }
    structureFound = true;
    GMimeObject* top = g_mime_message_get_mime_part(message.get());
    if (top == nullptr) {
        return;
    }
    struct Pending {
        GMimeObject* object;
        bool mayBeBody;
        Place place;
    };
    GMimeObject* textAlternative = nullptr;
    GMimeObject* htmlAlternative = nullptr;
    std::vector<Candidate> candidates;
    std::vector<Pending> stack{{top, true, {QString(), nullptr, false, {}}}};
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        GMimeObject* object = current.object;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            if (count == 0) {
                const char* prologue = g_mime_multipart_get_prologue(multipart);
                if (prologue == nullptr || *prologue == '\0') {
                    continue;
                }
                if (current.mayBeBody && textPart == nullptr && !prologueText) {
                    prologueText = QByteArray(prologue);
                } else {
                    Place place = current.place;
                    if (place.section.isEmpty()) {
                        place.section = QStringLiteral("1");
                    }
                    candidates.push_back(
                        {nullptr, std::move(place), QString(), false, QByteArray(prologue)});
                }
                continue;
            }
            GMimeObject* root = IsMultipartOf(object, "related") ? RelatedRoot(multipart) : nullptr;
            const bool encrypted = IsMultipartOf(object, "encrypted");
            Place inner = current.place;
            if (IsMultipartOf(object, "alternative")) {
                inner.alternative = object;
            }
            if (const char* boundary = g_mime_multipart_get_boundary(multipart)) {
                inner.closers.push_back(QByteArray("--") + boundary);
            }
            for (int i = count - 1; i >= 0; --i) {
                GMimeObject* child = g_mime_multipart_get_part(multipart, i);
                Place place = inner;
                const QString number = QString::number(i + 1);
                place.section = current.place.section.isEmpty()
                                    ? number
                                    : current.place.section + u'.' + number;
                place.encryptedPayload = encrypted && i == 1;
                const bool mayBeBody = current.mayBeBody && (root == nullptr || child == root);
                stack.push_back({child, mayBeBody, std::move(place)});
            }
            continue;
        }
        if (current.place.section.isEmpty()) {
            current.place.section = QStringLiteral("1");
        }
        const bool isMessage = GMIME_IS_MESSAGE_PART(object);
        const QString ownName = OwnFileName(stream.get(), object);
        if (!isMessage && current.mayBeBody && !HasAttachmentDisposition(object) &&
            (ownName.isEmpty() || object == top)) {
            GMimeObject* alternative = current.place.alternative;
            if (textPart == nullptr && !prologueText && IsPlainText(object) &&
                (htmlPart == nullptr ||
                 (alternative != nullptr && alternative == htmlAlternative))) {
                textPart = object;
                textAlternative = alternative;
                continue;
            }
            if (htmlPart == nullptr && IsText(object, "html") &&
                (textPart == nullptr ||
                 (alternative != nullptr && alternative == textAlternative))) {
                htmlPart = object;
                htmlAlternative = alternative;
                continue;
            }
        }
        candidates.push_back({object, std::move(current.place), ownName, current.mayBeBody, {}});
    }

    // A message that has no body otherwise shows its first inline text part as its body.
    if (textPart == nullptr && htmlPart == nullptr && !prologueText) {
        for (auto it = candidates.begin(); it != candidates.end(); ++it) {
            GMimeObject* object = it->object;
            if (object == nullptr || !it->mayBeBody || GMIME_IS_MESSAGE_PART(object) ||
                HasAttachmentDisposition(object) || !IsText(object, "*") ||
                IsText(object, "calendar")) {
                continue;
            }
            (IsText(object, "html") ? htmlPart : textPart) = object;
            candidates.erase(it);
            break;
        }
    }

    QSet<QString> taken;
    for (const Candidate& candidate : candidates) {
        if (!candidate.ownName.isEmpty()) {
            taken.insert(candidate.ownName.toLower());
        }
    }
    for (Candidate& candidate : candidates) {
        auto part = std::make_unique<BodyPart::Impl>();
        GMimeObject* object = candidate.object;
        if (object != nullptr) {
            part->object.reset(GMIME_OBJECT(g_object_ref(object)));
        }
        if (candidate.prologue) {
            part->bytes = std::move(candidate.prologue);
        }
        if (object != nullptr && GMIME_IS_MESSAGE_PART(object)) {
            part->raw = AttachedMessageStretch(stream.get(), object, candidate.place);
        }
        if (!candidate.ownName.isEmpty()) {
            part->fileName = candidate.ownName;
        } else if (object != nullptr && GMIME_IS_MESSAGE_PART(object)) {
            part->fileName = UniqueName(AttachedMessageName(stream.get(), object), taken);
        } else {
            part->fileName = UniqueName(
                object != nullptr
                    ? MadePartName(object, candidate.place.section,
                                   candidate.place.encryptedPayload)
                    : QStringLiteral("part-") + candidate.place.section + QStringLiteral(".txt"),
                taken);
        }
        attachments.Append(std::make_unique<BodyPart>(std::move(part)));
    }
}

Message::Message(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Message::~Message() = default;

namespace {

// A text/plain part without headers whose content is the stretch [start, end) of stream as it
// stands; none when the stretch is empty.
GRef<GMimeObject> PlainTextPart(GMimeStream* stream, gint64 start, gint64 end) {
    GRef<GMimeStream> text(g_mime_stream_substream(stream, start, end));
    if (!text || g_mime_stream_length(text.get()) <= 0) {
        return GRef<GMimeObject>();
    }
    GRef<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(text.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    GRef<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    g_mime_part_set_content(GMIME_PART(part.get()), content.get());
    return GRef<GMimeObject>(GMIME_OBJECT(part.release()));
}

// Nothing but blank lines is no message at all; anything else is its own text.
GRef<GMimeMessage> MessageWithoutHeaders(GMimeStream* stream, gint64 start, gint64 end) {
    const GRef<GMimeObject> part = PlainTextPart(stream, start, end);
    if (!part) {
        return GRef<GMimeMessage>();
    }
    GRef<GMimeMessage> message(g_mime_message_new(FALSE));
    g_mime_message_set_mime_part(message.get(), part.get());
    return message;
}

// "Name:" (any printable ASCII but the colon, then blanks) at the start of the line.
bool IsHeaderFieldLine(const QByteArray& line) {
    qsizetype i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') {
        ++i;
    }
    if (i == 0) {
        return false;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    return i < line.size() && line[i] == ':';
}

// One child of a multipart as its bytes stand: from the line after its boundary line to the
// line end before the next boundary line (that line end belongs to the boundary).
struct RawChild {
    gint64 start;
    gint64 end;
    bool headerless;  // its first line is text, not a header field or the empty line
};

// The children of the multipart whose header block starts at headerStart, found as the parser
// finds them: a line of its own boundary starts the next child; its closing line, or a
// boundary line of an enclosing multipart, ends the last.
std::vector<RawChild> RawChildren(GMimeStream* stream, gint64 headerStart, const QByteArray& own,
                                  const std::vector<QByteArray>& enclosing) {
    std::vector<RawChild> children;
    LineReader lines(stream, headerStart);
    QByteArray line;
    gint64 lineStart = 0;
    // Past the header block and the text before the first boundary line.
    bool inHeader = true;
    bool found = false;
    while (!found && lines.Next(line, lineStart)) {
        const BoundaryKind kind = KindOfLine(line, own);
        if (kind == BoundaryKind::Last || (!inHeader && ClosesPart(line, enclosing))) {
            return children;
        }
        found = kind == BoundaryKind::Next;
        inHeader = inHeader && !line.isEmpty() && line != "\r";
    }
    while (found) {
        found = false;
        RawChild child{lines.Offset(), -1, false};
        bool first = true;
        bool previousEndedWithCarriageReturn = false;
        while (lines.Next(line, lineStart)) {
            const BoundaryKind kind = KindOfLine(line, own);
            if (kind != BoundaryKind::None || ClosesPart(line, enclosing)) {
                child.end = lineStart;
                if (child.end > child.start) {
                    child.end -=
                        previousEndedWithCarriageReturn && child.end - 2 >= child.start ? 2 : 1;
                }
                found = kind == BoundaryKind::Next;
                break;
            }
            if (first) {
                child.headerless = !line.isEmpty() && line != "\r" && !IsHeaderFieldLine(line);
                first = false;
            }
            previousEndedWithCarriageReturn = lines.EndedWithCarriageReturn();
        }
        if (child.end < 0) {
            child.end = lines.Offset();
        }
        children.push_back(child);
    }
    return children;
}

gint64 EarliestHeaderOffset(GMimeObject* object) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    gint64 earliest = -1;
    const int count = headers != nullptr ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < count; ++i) {
        const gint64 offset = g_mime_header_get_offset(g_mime_header_list_get_header_at(headers, i));
        if (offset >= 0 && (earliest < 0 || offset < earliest)) {
            earliest = offset;
        }
    }
    return earliest;
}

// Where a child the parser built lies: its first header, or for a part without headers the
// start of its content; -1 when it shows neither.
gint64 Anchor(GMimeObject* child) {
    if (const gint64 header = EarliestHeaderOffset(child); header >= 0) {
        return header;
    }
    if (GMIME_IS_PART(child)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(child));
        GMimeStream* stream = content != nullptr ? g_mime_data_wrapper_get_stream(content) : nullptr;
        if (stream != nullptr) {
            return stream->bound_start;
        }
    }
    return -1;
}

// The multipart's children again, in order: each headerless raw child as a text part of all
// its bytes (in place of what the parser made of it, or where it dropped it), every other
// child as the parser built it. Left as it is when a built child cannot be placed.
void ReplaceHeaderlessChildren(GMimeStream* stream, GMimeMultipart* multipart,
                               const std::vector<RawChild>& raw) {
    if (std::none_of(raw.begin(), raw.end(), [](const RawChild& c) { return c.headerless; })) {
        return;
    }
    std::vector<std::vector<GMimeObject*>> built(raw.size());
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(multipart, i);
        const gint64 anchor = Anchor(child);
        const auto place = std::find_if(raw.begin(), raw.end(), [anchor](const RawChild& c) {
            return anchor >= c.start && anchor <= c.end;
        });
        if (anchor < 0 || place == raw.end()) {
            return;
        }
        built[static_cast<std::size_t>(place - raw.begin())].push_back(child);
    }
    std::vector<GRef<GMimeObject>> children;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i].headerless) {
            if (GRef<GMimeObject> text = PlainTextPart(stream, raw[i].start, raw[i].end)) {
                children.push_back(std::move(text));
            }
            continue;
        }
        for (GMimeObject* child : built[i]) {
            children.emplace_back(GMIME_OBJECT(g_object_ref(child)));
        }
    }
    g_mime_multipart_clear(multipart);
    for (const GRef<GMimeObject>& child : children) {
        g_mime_multipart_add(multipart, child.get());
    }
}

// The parser reads the lines of a part up to its first empty line as its header, whatever they
// are, and drops those that are no header field: a part that begins with text loses that text,
// or the whole part when no empty line follows. Each multipart child whose first line is not
// a header field is built again here as a text part of all its bytes. Attached messages are
// kept whole elsewhere and are not entered.
void RestoreHeaderlessParts(GMimeStream* stream, GMimeObject* top) {
    struct Pending {
        GMimeObject* object;
        std::vector<QByteArray> closers;
    };
    std::vector<Pending> stack{{top, {}}};
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        if (!GMIME_IS_MULTIPART(current.object)) {
            continue;
        }
        GMimeMultipart* multipart = GMIME_MULTIPART(current.object);
        const char* boundary = g_mime_multipart_get_boundary(multipart);
        const gint64 headerStart = EarliestHeaderOffset(current.object);
        if (boundary != nullptr && headerStart >= 0) {
            const QByteArray own = QByteArray("--") + boundary;
            const std::vector<RawChild> raw =
                RawChildren(stream, headerStart, own, current.closers);
            ReplaceHeaderlessChildren(stream, multipart, raw);
            current.closers.push_back(own);
        }
        for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i) {
            stack.push_back({g_mime_multipart_get_part(multipart, i), current.closers});
        }
    }
}

// Where the message ends: a mailbox block with CR LF line ends ends with the carriage return
// of the line end before the next separator line, half a line end that is no part of this
// message (and would make its last line differ from the same message with LF line ends).
// -1: at the end of the stream.
gint64 MessageEnd(GMimeStream* stream, gint64 start) {
    const gint64 end = g_mime_stream_seek(stream, 0, GMIME_STREAM_SEEK_END);
    char last = 0;
    if (end > start && g_mime_stream_seek(stream, end - 1, GMIME_STREAM_SEEK_SET) == end - 1 &&
        g_mime_stream_read(stream, &last, 1) == 1 && last == '\r') {
        return end - 1;
    }
    return -1;
}

// Whether the header block of the bounded stream ends within the longest the parser is given,
// looked at a piece at a time from the stream's start (GMime would hold all of it, and double
// its buffer on the way). The stream is left at its start.
bool HeaderBlockFits(GMimeStream* stream) {
    const gint64 length = g_mime_stream_length(stream);
    if (length >= 0 && static_cast<std::uint64_t>(length) <= kLongestHeaderBlock) {
        return true;
    }
    HeaderExtent extent;
    char piece[64 * 1024];
    while (!extent.Ended() && extent.Length() < kLongestHeaderBlock) {
        const std::size_t wanted =
            std::min<std::uint64_t>(sizeof piece, kLongestHeaderBlock - extent.Length());
        const ssize_t got = g_mime_stream_read(stream, piece, wanted);
        if (got <= 0) {
            break;  // the message ends within the header block, before the limit
        }
        extent.Feed(piece, static_cast<std::size_t>(got));
    }
    if (g_mime_stream_reset(stream) != 0) {
        throw MimeError(QStringLiteral("The message cannot be read."));
    }
    return extent.Ended() || extent.Length() < kLongestHeaderBlock;
}

// Walks the lines of a message for the header blocks of its parts: after each line that is a
// boundary some multipart declared, and at the start of an attached message. Only what decides
// where header blocks lie is kept (the first bytes of each line, a Content-Type value).
class PartHeaderWalk {
public:
    // Takes the next line: its first bytes (up to kKept), its whole length with the line feed.
    // False once a header block has grown beyond kLongestHeaderBlock.
    bool Line(const QByteArray& start, std::uint64_t length) {
        const bool empty = start.isEmpty() || start == "\r";
        if (const std::optional<bool> last = BoundaryLine(start)) {
            inHeader_ = !*last;
            BeginHeader();
            return true;
        }
        if (!inHeader_) {
            return true;
        }
        if (empty) {
            EndHeader();
            return true;
        }
        headerLength_ += length;
        if (headerLength_ > kLongestHeaderBlock) {
            return false;
        }
        const bool folded = start.startsWith(' ') || start.startsWith('\t');
        if (!folded) {
            inContentType_ = IsContentTypeLine(start);
        }
        if (inContentType_ && contentType_.size() < kKept) {
            contentType_ += folded ? start : start.sliced(start.indexOf(':') + 1);
        }
        return true;
    }

    static constexpr qsizetype kKept = 64 * 1024;

private:
    // Whether the line is a boundary line: none when it is not, true when it closes its
    // multipart.
    std::optional<bool> BoundaryLine(const QByteArray& line) const {
        for (const QByteArray& closer : closers_) {
            if (const BoundaryKind kind = KindOfLine(line, closer); kind != BoundaryKind::None) {
                return kind == BoundaryKind::Last;
            }
        }
        return std::nullopt;
    }

    static bool IsContentTypeLine(const QByteArray& line) {
        static const QByteArray kName("content-type");
        if (line.size() < kName.size() || line.first(kName.size()).toLower() != kName) {
            return false;
        }
        return line.sliced(kName.size()).trimmed().startsWith(':');
    }

    void BeginHeader() {
        headerLength_ = 0;
        contentType_.clear();
        inContentType_ = false;
    }

    void EndHeader() {
        inHeader_ = false;
        const QByteArray value = contentType_.trimmed();
        const GRef<GMimeContentType> type(
            value.isEmpty() ? nullptr
                            : g_mime_content_type_parse(ComponentParserOptions(), value.constData()));
        BeginHeader();
        if (!type) {
            return;
        }
        if (g_mime_content_type_is_type(type.get(), "multipart", "*")) {
            if (const char* boundary = g_mime_content_type_get_parameter(type.get(), "boundary")) {
                closers_.push_back(QByteArray("--") + boundary);
            }
        } else if (g_mime_content_type_is_type(type.get(), "message", "rfc822") ||
                   g_mime_content_type_is_type(type.get(), "message", "global") ||
                   g_mime_content_type_is_type(type.get(), "message", "news")) {
            inHeader_ = true;  // the attached message's own header block follows at once
        }
    }

    std::vector<QByteArray> closers_;  // "--" + boundary of every multipart declared so far
    bool inHeader_ = true;             // the message's own header block comes first
    std::uint64_t headerLength_ = 0;
    QByteArray contentType_;
    bool inContentType_ = false;
};

// Whether the header block of every part ends within the longest the parser is given (GMime
// holds a part's header block whole, as it does the message's). Only a message longer than
// that limit can hold such a block. The stream is left at its start.
bool PartHeaderBlocksFit(GMimeStream* stream) {
    const gint64 length = g_mime_stream_length(stream);
    if (length >= 0 && static_cast<std::uint64_t>(length) <= kLongestHeaderBlock) {
        return true;
    }
    PartHeaderWalk walk;
    QByteArray start;
    std::uint64_t lineLength = 0;
    bool fits = true;
    std::vector<char> piece(256 * 1024);
    for (ssize_t got = 0; fits && (got = g_mime_stream_read(stream, piece.data(), piece.size())) > 0;) {
        const char* next = piece.data();
        const char* const end = next + got;
        while (fits && next < end) {
            const char* feed = static_cast<const char*>(std::memchr(next, '\n', end - next));
            const char* lineEnd = feed != nullptr ? feed : end;
            const qsizetype room = PartHeaderWalk::kKept - start.size();
            start.append(next, std::min<qsizetype>(room, lineEnd - next));
            lineLength += static_cast<std::uint64_t>(lineEnd - next);
            next = lineEnd;
            if (feed != nullptr) {
                fits = walk.Line(start, lineLength + 1);
                start.clear();
                lineLength = 0;
                ++next;
            }
        }
    }
    if (fits && lineLength > 0) {
        fits = walk.Line(start, lineLength);
    }
    if (g_mime_stream_reset(stream) != 0) {
        throw MimeError(QStringLiteral("The message cannot be read."));
    }
    return fits;
}

// Only lines the parser skipped in a header block can mean a part that began with text.
void NoteSkippedHeaderLines(gint64, GMimeParserWarning warning, const gchar*, gpointer skipped) {
    if (warning == GMIME_CRIT_INVALID_HEADER_NAME ||
        warning == GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT) {
        *static_cast<bool*>(skipped) = true;
    }
}

std::unique_ptr<Message::Impl> ParseStream(GRef<GMimeStream> stream) {
    const gint64 start = HeaderStart(stream.get());
    const gint64 end = MessageEnd(stream.get(), start);
    g_mime_stream_set_bounds(stream.get(), start, end);
    if (g_mime_stream_reset(stream.get()) != 0) {
        throw MimeError(QStringLiteral("The message cannot be read."));
    }
    if (!HeaderBlockFits(stream.get())) {
        throw MimeError(QStringLiteral("The message's header is longer than %1 bytes.")
                            .arg(kLongestHeaderBlock));
    }
    if (!PartHeaderBlocksFit(stream.get())) {
        throw MimeError(QStringLiteral("The header of a part of the message is longer than %1 "
                                       "bytes.")
                            .arg(kLongestHeaderBlock));
    }
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options(
        g_mime_parser_options_clone(ComponentParserOptions()));
    bool skippedHeaderLines = false;
    g_mime_parser_options_set_warning_callback(options.get(), NoteSkippedHeaderLines,
                                               &skippedHeaderLines);
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
    g_mime_parser_options_set_warning_callback(options.get(), nullptr, nullptr);
    if (message && skippedHeaderLines) {
        if (GMimeObject* top = g_mime_message_get_mime_part(message.get())) {
            RestoreHeaderlessParts(stream.get(), top);
        }
    }
    if (!message) {
        // Content that does not start with a header (a digest's preamble kept as a message of
        // its own, a pasted note) is a message without headers whose text is all of it, as
        // mail readers show it; refusing it would drop the text from the conversion.
        message = MessageWithoutHeaders(stream.get(), start, end);
    }
    if (!message) {
        throw MimeError(QStringLiteral("The content cannot be read as a message."));
    }
    auto impl = std::make_unique<Message::Impl>();
    impl->options = std::move(options);
    impl->stream = std::move(stream);
    impl->message = std::move(message);
    return impl;
}

}  // namespace

std::unique_ptr<Message> Message::OpenFile(const QString& path) {
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw MimeError(QStringLiteral("The file cannot be opened: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw MimeError(QStringLiteral("The path does not name a regular file."));
    }
    GRef<GMimeStream> stream(g_mime_stream_fs_new(fd));
    return std::unique_ptr<Message>(new Message(ParseStream(std::move(stream))));
}

qsizetype HeaderStartOf(const QByteArray& bytes) {
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
        bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return static_cast<qsizetype>(HeaderStart(stream.get()));
}

std::unique_ptr<Message> Message::OpenBytes(const QByteArray& bytes) {
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
        bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return std::unique_ptr<Message>(new Message(ParseStream(std::move(stream))));
}

QString Message::To() const {
    return FormatAddressList(RawHeaderOf(impl_->stream.get(), impl_->Headers(), "To", true));
}
QString Message::From() const {
    return FormatAddressList(RawHeaderOf(impl_->stream.get(), impl_->Headers(), "From", true));
}
QString Message::CC() const {
    return FormatAddressList(RawHeaderOf(impl_->stream.get(), impl_->Headers(), "Cc", true));
}
QString Message::BCC() const {
    return FormatAddressList(RawHeaderOf(impl_->stream.get(), impl_->Headers(), "Bcc", true));
}
QString Message::Subject() const {
    return DecodeHeaderText(RawHeaderOf(impl_->stream.get(), impl_->Headers(), "Subject", false));
}

QString Message::HTMLBody() const {
    if (!impl_->htmlBody) {
        impl_->FindStructure();
        impl_->htmlBody = impl_->htmlPart != nullptr ? BodyText(impl_->htmlPart) : QString();
    }
    return *impl_->htmlBody;
}

QString Message::TextBody() const {
    if (!impl_->textBody) {
        impl_->FindStructure();
        if (impl_->textPart != nullptr) {
            impl_->textBody = BodyText(impl_->textPart);
        } else if (impl_->prologueText) {
            impl_->textBody = DecodeUnlabelled(*impl_->prologueText);
        } else {
            impl_->textBody = QString();
        }
    }
    if (impl_->textBody->isEmpty() && impl_->autoGenerateTextBody) {
        return HtmlToText(HTMLBody());
    }
    return *impl_->textBody;
}

void Message::SetAutoGenerateTextBody(bool on) {
    impl_->autoGenerateTextBody = on;
}
bool Message::AutoGenerateTextBody() const {
    return impl_->autoGenerateTextBody;
}

double ReceivedTimeOf(const QByteArray& received) {
    const qsizetype semicolon = received.lastIndexOf(';');
    if (semicolon < 0) {
        return 0;
    }
    return ParseDate(received.mid(semicolon + 1)).value_or(0);
}

double SentOnOf(const QByteArray& date) {
    if (date.trimmed().isEmpty()) {
        throw MimeError(QStringLiteral("The message has no date."));
    }
    const std::optional<double> value = ParseDate(date);
    if (!value) {
        throw MimeError(QStringLiteral("The message's date cannot be read: %1")
                            .arg(DecodeUnlabelled(date.left(200))));
    }
    return *value;
}

double Message::ReceivedTime() const {
    return ReceivedTimeOf(RawHeaderOf(impl_->stream.get(), impl_->Headers(), "Received", false));
}

double Message::SentOn() const {
    return SentOnOf(RawHeaderOf(impl_->stream.get(), impl_->Headers(), "Date", false));
}

const BodyParts& Message::Attachments() const {
    impl_->FindStructure();
    return impl_->attachments;
}

}  // namespace vp::mime
