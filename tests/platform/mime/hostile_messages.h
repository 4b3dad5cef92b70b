#pragma once

// Generators of hostile messages, shared by the tests and the benchmark.

#include <QByteArray>

namespace vp::test {

inline QByteArray HtmlMessage(const QByteArray& html) {
    return "From: a@example.org\r\nSubject: hostile\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/html; charset=utf-8\r\n\r\n" +
           html;
}

// <div>level 0<div>level 1 ... never closed.
inline QByteArray UnclosedElementsMessage(int count) {
    QByteArray html = "<html><body>";
    for (int i = 0; i < count; ++i) {
        html += "<div>level " + QByteArray::number(i) + "\n";
    }
    return HtmlMessage(html);
}

// <div><span><div>... closed properly, with text at the bottom.
inline QByteArray NestedElementsMessage(int count) {
    QByteArray html = "<html><body>";
    for (int i = 0; i < count; ++i) {
        html += i % 2 == 0 ? "<div>" : "<span>";
    }
    html += "deepest";
    for (int i = count - 1; i >= 0; --i) {
        html += i % 2 == 0 ? "</div>" : "</span>";
    }
    return HtmlMessage(html + "</body></html>");
}

// A Subject of `size` characters and a To list of about the same size.
inline QByteArray HugeHeadersMessage(int size) {
    QByteArray to = "To: ";
    for (int i = 0; to.size() < size; ++i) {
        to += "Name " + QByteArray::number(i) + " <user" + QByteArray::number(i) +
              "@example.org>,\r\n ";
    }
    to.chop(4);
    return "From: a@example.org\r\nSubject: " + QByteArray(size, 'x') + "\r\n" + to +
           "\r\n\r\nBody.\n";
}

// multipart/mixed inside multipart/mixed, `depth` levels, a text body and a named part at
// the bottom.
inline QByteArray DeeplyNestedMessage(int depth) {
    QByteArray message = "From: a@example.org\r\nSubject: deep\r\nMIME-Version: 1.0\r\n";
    for (int i = 0; i < depth; ++i) {
        message += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) +
                   "\"\r\n\r\n--b" + QByteArray::number(i) + "\r\n";
    }
    message += "Content-Type: text/plain\r\n\r\ninnermost\r\n--b" + QByteArray::number(depth - 1) +
               "\r\nContent-Type: text/plain; name=\"deep.txt\"\r\n\r\nfile\r\n";
    for (int i = depth - 1; i >= 0; --i) {
        message += "--b" + QByteArray::number(i) + "--\r\n";
    }
    return message;
}

// message/rfc822 inside message/rfc822, `depth` levels.
inline QByteArray DeeplyNestedAttachedMessages(int depth) {
    QByteArray message = "From: a@example.org\r\nSubject: deep\r\nMIME-Version: 1.0\r\n";
    for (int i = 0; i < depth; ++i) {
        message += "Content-Type: message/rfc822\r\n\r\nSubject: level " + QByteArray::number(i) +
                   "\r\nMIME-Version: 1.0\r\n";
    }
    return message + "Content-Type: text/plain\r\n\r\nbottom\r\n";
}

// multipart/mixed of a text body and `count` small named parts, "p0.bin" holding "0\n" on.
inline QByteArray ManyPartsMessage(int count) {
    QByteArray message = "From: a@example.org\r\nSubject: many parts\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                         "--b\r\nContent-Type: text/plain\r\n\r\nThe body.\r\n";
    for (int i = 0; i < count; ++i) {
        message += "--b\r\nContent-Type: application/octet-stream; name=p" +
                   QByteArray::number(i) + ".bin\r\n\r\n" + QByteArray::number(i) + "\n\r\n";
    }
    return message + "--b--\r\n";
}

}  // namespace vp::test
