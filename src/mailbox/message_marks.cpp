/*
 * Reads a message's read and deleted state and its Gmail labels from its top-level header, and
 * decodes RFC 2047 encoded words into text. ForEachHeaderField walks the header lines after an
 * optional mbox "From " line and unfolds continuation lines. It hands each field to the visitor in
 * ReadMessageMarks, which keeps the first usable Status, X-Mozilla-Status and X-Gmail-Labels field
 * it meets. ParseGmailLabels splits a labels value into pieces, and those pieces, like Unquoted's
 * text, become strings through DecodeEncodedWords. That function decodes each "=?...?=" with
 * EncodedWordAt and the bytes between them with PlainBytes. A given maildir state overrides the
 * header for unread and deleted.
 */
#include "mailbox/message_marks.h"

#include <QStringDecoder>
#include <optional>

namespace vp {

namespace {

constexpr unsigned kMozillaRead = 0x0001;
constexpr unsigned kMozillaExpunged = 0x0008;

// Only space and tab count: they open a folded continuation line and are trimmed from the end of a
// field name.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Strict UTF-8 first. On any invalid sequence the whole run is decoded again as windows-1252, or
// as Latin-1 when Qt has no such codec, so invalid bytes never turn into replacement characters.
QString PlainBytes(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    QStringDecoder legacy("windows-1252");
    return legacy.isValid() ? QString(legacy.decode(bytes)) : QString::fromLatin1(bytes);
}

// Returns -1 for a non-hex character so that callers can test both digits before using them.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Q encoding: "_" is a space and "=XY" with two hex digits is the byte XY, so "a_b=3Dc" gives "a
// b=c". An "=" without two hex digits after it is copied as it is.
QByteArray DecodeQ(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Skips the two digits just consumed; the loop's ++i moves past the "=".
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// One encoded word "=?charset?B|Q?text?=" at the start of text: its decoded text and length.
struct EncodedWord {
    QString text;
    qsizetype length = 0;
};

// For "=?utf-8?Q?caf=C3=A9?= x", charsetEnd is 7, the encoding is 'Q', the payload is "caf=C3=A9"
// ending at 19, and the word is "café" with length 21. A bad shape, an encoding other than B or Q,
// invalid base64 or a charset Qt does not know all give nullopt, and the caller then keeps the
// bytes as plain text.
std::optional<EncodedWord> EncodedWordAt(QByteArrayView text) {
    if (!text.startsWith("=?")) {
        return std::nullopt;
    }
    const qsizetype charsetEnd = text.indexOf('?', 2);
    if (charsetEnd < 0 || charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?') {
        return std::nullopt;
    }
    const char encoding = text[charsetEnd + 1];
    const qsizetype payloadStart = charsetEnd + 3;
    const qsizetype payloadEnd = text.indexOf("?=", payloadStart);
    if (payloadEnd < 0) {
        return std::nullopt;
    }
    QByteArrayView charset = text.sliced(2, charsetEnd - 2);
    if (const qsizetype star = charset.indexOf('*'); star >= 0) {
        charset = charset.first(star);  // RFC 2231 language suffix
    }
    const QByteArrayView payload = text.sliced(payloadStart, payloadEnd - payloadStart);
    QByteArray bytes;
    if (encoding == 'B' || encoding == 'b') {
        const auto decoded = QByteArray::fromBase64Encoding(payload.toByteArray());
        if (!decoded) {
            return std::nullopt;
        }
        bytes = *decoded;
    } else if (encoding == 'Q' || encoding == 'q') {
        bytes = DecodeQ(payload);
    } else {
        return std::nullopt;
    }
    QStringDecoder decoder(charset.toByteArray().constData());
    if (!decoder.isValid()) {
        return std::nullopt;
    }
    // The length runs through the closing "?=", so the caller resumes right after the word.
    return EncodedWord{decoder.decode(bytes), payloadEnd + 2};
}

// The header block of a message, unfolded, as (name, value) lines.
struct HeaderField {
    QByteArrayView name;
    QByteArray value;
};

// Calls visit once per field, with its continuation lines appended (line breaks dropped, leading
// blanks kept). It stops at the first empty line, so headers of parts never reach visit.
template <typename Visit>
void ForEachHeaderField(QByteArrayView message, Visit visit) {
    qsizetype at = 0;
    if (message.startsWith("From ")) {
        // Skips the mbox separator line; when that line has no newline, nothing is left to read.
        const qsizetype end = message.indexOf('\n');
        at = end < 0 ? message.size() : end + 1;
    }
    std::optional<HeaderField> field;
    while (at < message.size()) {
        qsizetype end = message.indexOf('\n', at);
        if (end < 0) {
            end = message.size();
        }
        QByteArrayView line = message.sliced(at, end - at);
        at = end + 1;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            break;  // the end of the top-level header: the body and its parts follow
        }
        if (IsBlank(line.front())) {
            if (field) {
                // "Subject: a" followed by " b" gives the value " a b".
                field->value += line;
            }
            continue;
        }
        // A field is handed over only when a non-continuation line arrives, because continuation
        // lines may still follow it.
        if (field) {
            visit(*field);
            field.reset();
        }
        const qsizetype colon = line.indexOf(':');
        // A colon at position 0 is rejected too: the name would be empty.
        if (colon <= 0) {
            continue;  // not a header line
        }
        QByteArrayView name = line.first(colon);
        while (!name.isEmpty() && IsBlank(name.back())) {
            name.chop(1);
        }
        // The name is a view into message and is valid only while those bytes live.
        field = HeaderField{name, line.sliced(colon + 1).toByteArray()};
    }
    // Hands over the last field when the bytes end before an empty line.
    if (field) {
        visit(*field);
    }
}

bool NameIs(QByteArrayView name, QByteArrayView expected) {
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

// Parses the value as hex, so "8001" gives 0x8001, which has the read bit set. An empty or non-hex
// value gives nullopt, and the caller then still tries a later X-Mozilla-Status field.
std::optional<unsigned> MozillaStatus(QByteArrayView value) {
    bool ok = false;
    const unsigned status = QByteArray(value.trimmed().toByteArray()).toUInt(&ok, 16);
    return ok ? std::optional<unsigned>(status) : std::nullopt;
}

// The label still has its quotes: the loop skips the first and last character. A backslash keeps
// the next character, so "a\"b" inside quotes gives a"b.
QString Unquoted(QByteArrayView label) {
    QByteArray text;
    bool escaped = false;
    for (qsizetype i = 1; i + 1 < label.size(); ++i) {
        const char c = label[i];
        if (!escaped && c == '\\') {
            escaped = true;
            continue;
        }
        text += c;
        escaped = false;
    }
    return DecodeEncodedWords(text);
}

}  // namespace

// plainStart marks where the pending plain bytes begin. An "=?" that does not form a word only
// moves the search ahead by two bytes, and those bytes stay plain. "=?utf-8?Q?a?= =?utf-8?Q?b?="
// gives "ab", while "x =?utf-8?Q?a?=" keeps "x ".
QString DecodeEncodedWords(QByteArrayView text) {
    QString out;
    qsizetype plainStart = 0;
    bool lastWasEncoded = false;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype start = text.indexOf("=?", at);
        if (start < 0) {
            break;
        }
        const std::optional<EncodedWord> word = EncodedWordAt(text.sliced(start));
        if (!word) {
            at = start + 2;
            continue;
        }
        const QByteArrayView between = text.sliced(plainStart, start - plainStart);
        const bool onlyBlanks = between.trimmed().isEmpty();
        if (!(lastWasEncoded && onlyBlanks)) {
            out += PlainBytes(between);
        }
        out += word->text;
        at = plainStart = start + word->length;
        lastWasEncoded = true;
    }
    // The plain bytes after the last word, or the whole text when it holds no word.
    out += PlainBytes(text.sliced(plainStart));
    return out;
}

// Scans once, tracking whether it is inside quotes; only a comma outside quotes and outside
// encoded words ends a piece. Inbox,"a, b",=?utf-8?Q?x,y?= gives "Inbox", "a, b" and "x,y".
QStringList ParseGmailLabels(QByteArrayView value) {
    QStringList labels;
    const auto add = [&labels](QByteArrayView piece) {
        piece = piece.trimmed();
        const QString label = piece.size() >= 2 && piece.front() == '"' && piece.back() == '"'
                                  ? Unquoted(piece)
                                  : DecodeEncodedWords(piece);
        // Blank labels are dropped, so an empty value or a trailing comma adds nothing.
        if (!label.trimmed().isEmpty()) {
            labels << label.trimmed();
        }
    };
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '\\') {
                // Skips the escaped character so that \" does not end the quotes.
                ++i;
            } else if (c == '"') {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '=' && i + 1 < value.size() && value[i + 1] == '?') {
            // An encoded word may hold a comma of its label: it is one piece.
            if (const std::optional<EncodedWord> word = EncodedWordAt(value.sliced(i))) {
                // The -1 makes up for the loop's ++i.
                i += word->length - 1;
            }
        } else if (c == ',') {
            add(value.sliced(start, i - start));
            start = i + 1;
        }
    }
    add(value.sliced(start));
    return labels;
}

// For each field name only the first field that gives a value counts. With maildir state the
// header fields still supply the labels but never unread or deleted.
MessageMarks ReadMessageMarks(QByteArrayView message, const std::optional<MaildirState>& maildir) {
    MessageMarks marks;
    std::optional<QByteArray> status;
    std::optional<unsigned> mozillaStatus;
    ForEachHeaderField(message, [&](const HeaderField& field) {
        if (!status && NameIs(field.name, "Status")) {
            status = field.value.trimmed();
        } else if (!mozillaStatus && NameIs(field.name, "X-Mozilla-Status")) {
            mozillaStatus = MozillaStatus(field.value);
        } else if (!marks.hasGmailLabels && NameIs(field.name, "X-Gmail-Labels")) {
            marks.hasGmailLabels = true;
            marks.gmailLabels = ParseGmailLabels(field.value);
        }
    });
    if (maildir) {
        // The maildir "S" flag means seen.
        marks.unread = maildir->inNew || !maildir->flags.contains('S');
        marks.deleted = maildir->flags.contains('T');
        return marks;
    }
    // X-Mozilla-Status wins over Status, and Status decides only unread. With neither field the
    // defaults stand: read, not deleted.
    if (mozillaStatus) {
        marks.unread = (*mozillaStatus & kMozillaRead) == 0;
        marks.deleted = (*mozillaStatus & kMozillaExpunged) != 0;
    } else if (status) {
        marks.unread = !status->contains('R');
    }
    return marks;
}

}  // namespace vp
