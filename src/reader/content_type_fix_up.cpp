#include "reader/content_type_fix_up.h"

#include <QByteArrayView>
#include <optional>

namespace vp {

namespace {

constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
constexpr QByteArrayView kReplacement = "Content-Type: text/html; charset=\"ISO-8859-1\"";

// One line of the bytes: [start, end) without its line end, next: where the next begins.
struct Line {
    qsizetype start;
    qsizetype end;
    qsizetype next;
};

Line LineAt(QByteArrayView bytes, qsizetype start) {
    qsizetype feed = bytes.indexOf('\n', start);
    const qsizetype next = feed < 0 ? bytes.size() : feed + 1;
    qsizetype end = feed < 0 ? bytes.size() : feed;
    if (end > start && bytes[end - 1] == '\r') {
        --end;
    }
    return {start, end, next};
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The value of the field name (lower case) that starts the line, with its continuation
// lines joined; none when the line holds another field.
std::optional<QByteArray> FieldValue(QByteArrayView bytes, const Line& line, QByteArrayView name) {
    const QByteArrayView text = bytes.sliced(line.start, line.end - line.start);
    if (text.size() < name.size() ||
        text.first(name.size()).compare(name, Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    qsizetype colon = name.size();
    while (colon < text.size() && IsBlank(text[colon])) {
        ++colon;
    }
    if (colon >= text.size() || text[colon] != ':') {
        return std::nullopt;
    }
    QByteArray value = text.sliced(colon + 1).toByteArray();
    for (Line next = LineAt(bytes, line.next);
         next.start < bytes.size() && next.end > next.start && IsBlank(bytes[next.start]);
         next = LineAt(bytes, next.next)) {
        value += ' ';
        value += bytes.sliced(next.start, next.end - next.start);
    }
    return value;
}

std::optional<QByteArray> ContentTypeValue(QByteArrayView bytes, const Line& line) {
    return FieldValue(bytes, line, "content-type");
}

// The media type of a Content-Type value, lower case and without blanks: "text/plain".
QByteArray MediaType(const QByteArray& value) {
    const qsizetype semicolon = value.indexOf(';');
    QByteArray type = (semicolon < 0 ? value : value.left(semicolon)).simplified().toLower();
    type.replace(' ', "");
    return type;
}

bool IsToken(QByteArrayView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || QByteArrayView("()<>@,;:\\\"/[]?=").contains(c)) {
            return false;
        }
    }
    return true;
}

// type/subtype, as MIME reads a media type.
bool IsReadableType(const QByteArray& type) {
    const qsizetype slash = type.indexOf('/');
    return slash > 0 && IsToken(QByteArrayView(type).first(slash)) &&
           IsToken(QByteArrayView(type).sliced(slash + 1));
}

bool IsTextType(const QByteArray& type) {
    return type == "text" || type.startsWith("text/");
}

bool NamesAFile(const QByteArray& value) {
    const QByteArray lower = value.toLower();
    return lower.contains("name=") || lower.contains("name*=") || lower.contains("name*0");
}

}  // namespace

QByteArray FixUpContentType(QByteArray bytes) {
    const QByteArrayView view(bytes);
    const qsizetype headerStart = view.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0;

    // The first Content-Type field of the message's own header, which ends at its first
    // empty line.
    std::optional<Line> first;
    QByteArray firstValue;
    bool fileNamed = false;
    for (Line line = LineAt(view, headerStart); line.start < view.size() && line.end > line.start;
         line = LineAt(view, line.next)) {
        if (const std::optional<QByteArray> value = ContentTypeValue(view, line); value && !first) {
            first = line;
            firstValue = *value;
        }
        if (const std::optional<QByteArray> disposition =
                FieldValue(view, line, "content-disposition")) {
            fileNamed = fileNamed || NamesAFile(*disposition) ||
                        disposition->trimmed().toLower().startsWith("attachment");
        }
    }
    if (!first) {
        return bytes;
    }
    const QByteArray type = MediaType(firstValue);
    if (IsTextType(type) || IsReadableType(type) || fileNamed || NamesAFile(firstValue)) {
        return bytes;  // text, a multipart, an attached message, a picture or other file
    }
    // A text type declared anywhere else (a part header, or a header the message quotes)
    // keeps the message as it is.
    for (Line line = LineAt(view, 0); line.start < view.size(); line = LineAt(view, line.next)) {
        if (const std::optional<QByteArray> value = ContentTypeValue(view, line);
            value && IsTextType(MediaType(*value))) {
            return bytes;
        }
    }
    QByteArray result;
    result.reserve(bytes.size() + kReplacement.size());
    result.append(view.first(first->start));
    result.append(kReplacement);
    result.append(view.sliced(first->end));
    return result;
}

}  // namespace vp
