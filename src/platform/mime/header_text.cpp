#include "platform/mime/header_text.h"

#include <cctype>
#include <optional>

#include "platform/mime/charset_text.h"
#include "platform/mime/gmime_support.h"

namespace vp::mime {

namespace {

QString FromGMimeText(const char* text) {
    QString result = QString::fromUtf8(text);
    RepairC1Controls(result);
    return result;
}

QString DecodeUtf8Header(const QByteArray& utf8) {
    char* decoded = g_mime_utils_header_decode_text(ComponentParserOptions(), utf8.constData());
    QString text = FromGMimeText(decoded);
    g_free(decoded);
    return text.trimmed();
}

QString QuotedName(const QString& name) {
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted += u'"';
    for (QChar c : name) {
        if (c == u'"' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString FormatMailbox(InternetAddress* address) {
    const QString name = FromGMimeText(internet_address_get_name(address)).trimmed();
    const QString addr =
        FromGMimeText(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    if (name.isEmpty()) {
        return addr;
    }
    if (addr.isEmpty()) {
        return QuotedName(name);
    }
    return QuotedName(name) + QStringLiteral(" <") + addr + u'>';
}

void AppendList(InternetAddressList* list, QString& out, bool insideGroup);

void AppendAddress(InternetAddress* address, QString& out, bool insideGroup) {
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
        out += FromGMimeText(internet_address_get_name(address)).trimmed();
        out += u':';
        InternetAddressList* members =
            internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
        // Groups do not nest in mail; a nested one is shown by its name only.
        if (!insideGroup && members != nullptr && internet_address_list_length(members) > 0) {
            out += u' ';
            AppendList(members, out, true);
        }
        out += u';';
    } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
        out += FormatMailbox(address);
    }
}

void AppendList(InternetAddressList* list, QString& out, bool insideGroup) {
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += QStringLiteral(", ");
        }
        AppendAddress(internet_address_list_get_address(list, i), out, insideGroup);
    }
}

// One encoded word "=?charset?B?payload?=" (or ?Q?) in a header text.
struct EncodedWord {
    qsizetype start = 0;
    qsizetype end = 0;  // after the "?="
    QByteArray charset;
    QByteArray bytes;  // the payload decoded
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

QByteArray DecodeQ(QByteArrayView payload) {
    QByteArray bytes;
    bytes.reserve(payload.size());
    for (qsizetype i = 0; i < payload.size(); ++i) {
        const char c = payload[i];
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=' && i + 2 < payload.size() && HexValue(payload[i + 1]) >= 0 &&
                   HexValue(payload[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(payload[i + 1]) * 16 + HexValue(payload[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// The encoded word that starts at or after from; empty at the end of the text.
std::optional<EncodedWord> NextEncodedWord(const QByteArray& text, qsizetype from) {
    for (qsizetype start = text.indexOf("=?", from); start >= 0;
         start = text.indexOf("=?", start + 2)) {
        const qsizetype charsetEnd = text.indexOf('?', start + 2);
        if (charsetEnd < 0) {
            return std::nullopt;
        }
        if (charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?') {
            continue;
        }
        const char encoding =
            static_cast<char>(std::toupper(static_cast<unsigned char>(text[charsetEnd + 1])));
        const qsizetype payloadEnd = text.indexOf("?=", charsetEnd + 3);
        if ((encoding != 'B' && encoding != 'Q') || payloadEnd < 0) {
            continue;
        }
        QByteArrayView charset = QByteArrayView(text).sliced(start + 2, charsetEnd - start - 2);
        const QByteArrayView payload =
            QByteArrayView(text).sliced(charsetEnd + 3, payloadEnd - charsetEnd - 3);
        bool spaced = false;
        for (const char c : charset) {
            spaced = spaced || c == ' ' || c == '\t';
        }
        for (const char c : payload) {
            spaced = spaced || c == ' ' || c == '\t';
        }
        if (spaced || charset.isEmpty()) {
            continue;
        }
        if (const qsizetype star = charset.indexOf('*'); star >= 0) {
            charset = charset.first(star);  // RFC 2231 language
        }
        EncodedWord word;
        word.start = start;
        word.end = payloadEnd + 2;
        word.charset = charset.toByteArray().toLower();
        word.bytes =
            encoding == 'B' ? QByteArray::fromBase64(payload.toByteArray()) : DecodeQ(payload);
        return word;
    }
    return std::nullopt;
}

bool OnlyBlanks(QByteArrayView text) {
    for (const char c : text) {
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

// GMime turns an encoded word whose bytes do not fit its charset (an invalid UTF-8 byte, a
// lone UTF-16 surrogate) into "?" and may drop the text after it. Such a run of words (the
// words of one charset with only blanks between them, which GMime joins before decoding) is
// written again as one UTF-8 word in which only the units that do not fit are U+FFFD.
QByteArray RepairEncodedWords(const QByteArray& text) {
    std::optional<EncodedWord> word = NextEncodedWord(text, 0);
    if (!word) {
        return text;
    }
    QByteArray repaired;
    qsizetype copied = 0;
    while (word) {
        EncodedWord run = std::move(*word);
        word = NextEncodedWord(text, run.end);
        while (word && word->charset == run.charset &&
               OnlyBlanks(QByteArrayView(text).sliced(run.end, word->start - run.end))) {
            run.bytes += word->bytes;
            run.end = word->end;
            word = NextEncodedWord(text, run.end);
        }
        bool clean = false;
        const QString decoded = DecodeCharsetReplacing(run.bytes, run.charset, &clean);
        if (clean || decoded.isEmpty()) {
            continue;  // GMime reads it as it is (an unknown charset included)
        }
        repaired += QByteArrayView(text).sliced(copied, run.start - copied);
        repaired += "=?UTF-8?B?" + decoded.toUtf8().toBase64() + "?=";
        copied = run.end;
    }
    if (copied == 0) {
        return text;
    }
    repaired += QByteArrayView(text).sliced(copied);
    return repaired;
}

}  // namespace

QByteArray UnfoldedUtf8(QByteArrayView raw) {
    QByteArray unfolded;
    unfolded.reserve(raw.size());
    bool hasNul = false;
    for (char c : raw) {
        if (c != '\r' && c != '\n') {
            unfolded += c;
            hasNul = hasNul || c == '\0';
        }
    }
    QByteArray utf8 = RepairEncodedWords(UnlabelledToUtf8(unfolded));
    // A NUL byte stays a NUL in either reading; it would end the text for GMime, so it is
    // shown as a replacement character and the rest of the value is kept.
    return hasNul ? utf8.replace(QByteArrayView("\0", 1), QByteArrayView("\xEF\xBF\xBD")) : utf8;
}

QString DecodeHeaderText(QByteArrayView raw) {
    return DecodeUtf8Header(UnfoldedUtf8(raw));
}

QString FormatAddressList(QByteArrayView raw) {
    const QByteArray utf8 = UnfoldedUtf8(raw);
    if (utf8.trimmed().isEmpty()) {
        return {};
    }
    GRef<InternetAddressList> list(
        internet_address_list_parse(ComponentParserOptions(), utf8.constData()));
    if (!list || internet_address_list_length(list.get()) == 0) {
        return DecodeUtf8Header(utf8);
    }
    QString text;
    AppendList(list.get(), text, false);
    if (text.trimmed().isEmpty()) {
        return DecodeUtf8Header(utf8);
    }
    return text;
}

}  // namespace vp::mime
