// Feeds arbitrary bytes to the Content-Type fix-up and checks what it promises
// (reader/content_type_fix_up.h):
//   - the result is the input unchanged, or the input with one line replaced: the first
//     "Content-Type:" field of the message's own header (names compared in any case, blanks
//     allowed before the colon), its old line end kept;
//   - a rewritten message declares no text type anywhere, and its first type is no
//     type/subtype a MIME reader can read;
//   - a message whose lines end in LF or CR LF has the same outcome with LF line ends alone;
//   - a second pass changes nothing (the replacement declares text/html).
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "reader/content_type_fix_up.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Lines as [start, end) without the line end; next: the start of the following line.
struct Line {
    qsizetype start;
    qsizetype end;
    qsizetype next;
};

Line LineAt(const QByteArray& bytes, qsizetype start) {
    const qsizetype feed = bytes.indexOf('\n', start);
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

// The value after "Content-Type" (any case), blanks and a colon, with the lines that continue
// it (they begin with a blank); none for another line.
std::optional<QByteArray> ContentTypeValue(const QByteArray& bytes, const Line& line) {
    const QByteArray text = bytes.sliced(line.start, line.end - line.start);
    if (!text.toLower().startsWith("content-type")) {
        return std::nullopt;
    }
    qsizetype colon = 12;
    while (colon < text.size() && IsBlank(text[colon])) {
        ++colon;
    }
    if (colon >= text.size() || text[colon] != ':') {
        return std::nullopt;
    }
    QByteArray value = text.sliced(colon + 1);
    for (Line next = LineAt(bytes, line.next);
         next.start < bytes.size() && next.end > next.start && IsBlank(bytes[next.start]);
         next = LineAt(bytes, next.next)) {
        value += ' ' + bytes.sliced(next.start, next.end - next.start);
    }
    return value;
}

// The first Content-Type line of the header: after a byte-order mark, before the first empty
// line.
std::optional<Line> FirstContentTypeLine(const QByteArray& bytes) {
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (Line line = LineAt(bytes, start); line.start < bytes.size() && line.end > line.start;
         line = LineAt(bytes, line.next)) {
        if (ContentTypeValue(bytes, line)) {
            return line;
        }
    }
    return std::nullopt;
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

// type/subtype (blanks around them ignored), as a MIME reader reads a media type.
bool IsReadableType(const QByteArray& value) {
    const qsizetype semicolon = value.indexOf(';');
    QByteArray type = (semicolon < 0 ? value : value.first(semicolon)).simplified();
    type.replace(' ', "");
    const qsizetype slash = type.indexOf('/');
    return slash > 0 && IsToken(QByteArrayView(type).first(slash)) &&
           IsToken(QByteArrayView(type).sliced(slash + 1));
}

bool DeclaresTextAnywhere(const QByteArray& bytes) {
    for (Line line = LineAt(bytes, 0); line.start < bytes.size(); line = LineAt(bytes, line.next)) {
        if (const std::optional<QByteArray> value = ContentTypeValue(bytes, line)) {
            QByteArray type = value->simplified().toLower();
            type.replace(' ', "");
            if (type == "text" || type.startsWith("text/") || type.startsWith("text;")) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray output = vp::FixUpContentType(input);

    if (input.count('\r') == input.count("\r\n")) {  // every line end LF or CR LF
        QByteArray lf = input;
        lf.replace("\r\n", "\n");
        Check((vp::FixUpContentType(lf) == lf) == (output == input));
    }
    if (output == input) {
        return 0;
    }
    const std::optional<Line> first = FirstContentTypeLine(input);
    Check(first.has_value());
    const QByteArray replacement = "Content-Type: text/html; charset=\"ISO-8859-1\"";
    Check(output == input.first(first->start) + replacement + input.sliced(first->end));
    Check(!DeclaresTextAnywhere(input));
    const QByteArray value = ContentTypeValue(input, *first)->toLower();
    // A value that names a file (name=, name*=, name*0...) is left alone; "name*" followed by
    // anything else names nothing.
    Check(!value.contains("name=") && !value.contains("name*=") && !value.contains("name*0"));
    Check(!IsReadableType(value));
    Check(vp::FixUpContentType(output) == output);
    return 0;
}
