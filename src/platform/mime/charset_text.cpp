/*
 * Turns bytes with an optional charset label into text, always producing text rather than failing;
 * the one exception is DecodeCharsetReplacing, which returns empty text for an unknown charset. A
 * label is trimmed, lower-cased and stripped of matching quotes. No label, or an ASCII or UTF-8
 * label, goes to DecodeUnlabelled (UTF-8 if valid, else windows-1252). Latin-1 and windows-1252
 * labels use the table-driven windows-1252 decoder, and any other charset gets a strict iconv
 * conversion that falls back to the unlabelled rule. DecodeCharsetReplacing converts with iconv
 * and replaces units it cannot decode instead of falling back.
 */
#include "platform/mime/charset_text.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <vector>

namespace vp::mime {

namespace {

// windows-1252 for 0x80..0x9F; the five undefined bytes stay the C1 control of their value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsAscii(QByteArrayView bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// For example, ' "UTF-8" ' becomes utf-8: trimmed, lower-cased, outer quotes removed and the
// inside trimmed again. A lone quote stays, since the size must be at least 2.
QByteArray NormalisedCharset(QByteArrayView charset) {
    QByteArray name = charset.trimmed().toByteArray().toLower();
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
        name.back() == name.front()) {
        name = name.mid(1, name.size() - 2).trimmed();
    }
    return name;
}

bool IsOneOf(const QByteArray& name, std::initializer_list<const char*> names) {
    for (const char* known : names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

bool IsAsciiLabel(const QByteArray& name) {
    return IsOneOf(name, {"us-ascii", "ascii", "us", "ansi_x3.4-1968", "iso646-us", "cp367"});
}

bool IsWindows1252Label(const QByteArray& name) {
    return IsOneOf(name, {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso-8859-1:1987",
                          "iso_8859-1:1987", "latin1", "latin-1", "l1", "cp819", "ibm819",
                          "iso-ir-100", "csisolatin1", "windows-1252", "cp1252", "x-cp1252"});
}

bool IsUtf8Label(const QByteArray& name) {
    return name == "utf-8" || name == "utf8";
}

// Strict conversion through iconv; false on an unknown charset or any byte that does not fit.
bool ConvertStrict(QByteArrayView bytes, const QByteArray& charset, QString& text) {
    // A -1 handle means iconv knows no such charset, and the caller then falls back.
    iconv_t cd = g_mime_iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // Output starts at twice the input plus 16 bytes and doubles on E2BIG. iconv has already
    // advanced in and inLeft, so the next round resumes where it stopped.
    std::vector<char> out(static_cast<std::size_t>(bytes.size()) * 2 + 16);
    char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    std::size_t written = 0;
    bool ok = true;
    for (;;) {
        char* outPtr = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        written = static_cast<std::size_t>(outPtr - out.data());
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL: the bytes do not fit the charset
        break;
    }
    g_mime_iconv_close(cd);
    if (ok) {
        text = QString::fromUtf8(out.data(), static_cast<qsizetype>(written));
    }
    return ok;
}

// Bytes in one unit of a charset: what an undecodable unit is skipped by.
std::size_t UnitSize(const QByteArray& name) {
    // For example, utf-16le starts with "utf-16" and gives 2. Any label not matched here gives 1,
    // so a bad byte is skipped on its own.
    if (name.startsWith("utf-16") || name.startsWith("utf16") || name.startsWith("ucs-2") ||
        name == "ucs2" || name == "unicode") {
        return 2;
    }
    if (name.startsWith("utf-32") || name.startsWith("utf32") || name.startsWith("ucs-4") ||
        name == "ucs4") {
        return 4;
    }
    return 1;
}

}  // namespace

// clean is cleared first, so it stays false when the charset is unknown and the result is empty.
// It becomes true only when no unit was replaced. The same output buffer is reused each round and
// appended to utf8, so E2BIG only means another round.
QString DecodeCharsetReplacing(QByteArrayView bytes, QByteArrayView charset, bool* clean) {
    *clean = false;
    const QByteArray name = NormalisedCharset(charset);
    iconv_t cd = g_mime_iconv_open("UTF-8", name.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    const std::size_t unit = UnitSize(name);
    QByteArray utf8;
    std::vector<char> out(static_cast<std::size_t>(bytes.size()) * 2 + 16);
    char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    bool replaced = false;
    while (inLeft > 0) {
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // errno is saved at once, before append can change it.
        const int error = errno;
        utf8.append(out.data(), static_cast<qsizetype>(outPtr - out.data()));
        if (result != static_cast<std::size_t>(-1) || error == E2BIG) {
            continue;
        }
        // EILSEQ: a unit that does not fit; EINVAL: the bytes end inside a unit.
        utf8.append("\xEF\xBF\xBD");
        replaced = true;
        // EILSEQ skips one unit, or whatever is left if that is less; in UTF-16 that is 2 bytes.
        // EINVAL means the input ends inside a unit, so all the remaining bytes are dropped and
        // the loop ends.
        const std::size_t skip = error == EILSEQ ? std::min(unit, inLeft) : inLeft;
        in += skip;
        inLeft -= skip;
    }
    g_mime_iconv_close(cd);
    *clean = !replaced;
    return QString::fromUtf8(utf8);
}

QString DecodeWindows1252(QByteArrayView bytes) {
    // Each byte gives one UTF-16 unit, so the text has exactly bytes.size() characters. Bytes 0x00
    // to 0x7F and 0xA0 to 0xFF keep their value; only 0x80 to 0x9F go through the table.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[i] = (byte >= 0x80 && byte <= 0x9F) ? QChar(kHighControls[byte - 0x80])
                                                : QChar(static_cast<char16_t>(byte));
    }
    return text;
}

// Valid UTF-8 wins. Anything else is read as windows-1252, which accepts every byte.
QString DecodeUnlabelled(QByteArrayView bytes) {
    if (bytes.isValidUtf8()) {
        return QString::fromUtf8(bytes);
    }
    return DecodeWindows1252(bytes);
}

// Valid UTF-8 is returned as the same bytes; otherwise the windows-1252 reading is re-encoded as
// UTF-8.
QByteArray UnlabelledToUtf8(QByteArrayView bytes) {
    if (bytes.isValidUtf8()) {
        return bytes.toByteArray();
    }
    return DecodeWindows1252(bytes).toUtf8();
}

// Pure ASCII under no label, an ASCII or UTF-8 label, or a Latin-1 or windows-1252 label takes the
// Latin-1 shortcut, since all of these read ASCII alike. An unknown label fails ConvertStrict at
// iconv_open and falls back to DecodeUnlabelled, as do bytes that are invalid in a known charset.
QString DecodeCharset(QByteArrayView bytes, QByteArrayView charset) {
    const QByteArray name = NormalisedCharset(charset);
    const bool unlabelled = name.isEmpty() || IsUtf8Label(name) || IsAsciiLabel(name);
    if (IsAscii(bytes) && (unlabelled || IsWindows1252Label(name))) {
        return QString::fromLatin1(bytes);
    }
    // 8-bit bytes under a US-ASCII label are as good as unlabelled.
    if (unlabelled) {
        return DecodeUnlabelled(bytes);
    }
    if (IsWindows1252Label(name)) {
        return DecodeWindows1252(bytes);
    }
    QString text;
    if (ConvertStrict(bytes, name, text)) {
        return text;
    }
    return DecodeUnlabelled(bytes);
}

// Maps each character from U+0080 to U+009F through the same table as DecodeWindows1252 and leaves
// every other character alone. Text read as Latin-1 thus ends up as DecodeWindows1252 would have
// given it.
void RepairC1Controls(QString& text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 && u <= 0x9F) {
            c = QChar(kHighControls[u - 0x80]);
        }
    }
}

}  // namespace vp::mime
