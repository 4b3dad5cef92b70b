#pragma once

// Inside the component only: header values as a mail client shows them.

#include <QByteArrayView>
#include <QString>

namespace vp::mime {

// An unstructured header value (raw bytes as in the message): unfolded, encoded words and
// charsets decoded, trimmed.
QString DecodeHeaderText(QByteArrayView raw);

// An address list: `"Ann Smith" <ann@x.org>, bob@y.org`, groups as `Name: a@x, b@y;`. A value
// GMime cannot parse as addresses comes back as its decoded text.
QString FormatAddressList(QByteArrayView raw);

// The raw value unfolded and as UTF-8 (unlabelled 8-bit bytes: UTF-8 when valid, otherwise
// windows-1252), NUL bytes as U+FFFD, ready for GMime's decoders.
QByteArray UnfoldedUtf8(QByteArrayView raw);

}  // namespace vp::mime
