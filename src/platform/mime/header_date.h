#pragma once

// Inside the component only: the two message dates read from their raw header values, the
// same for a parsed message and for a header-first reading.

#include <QByteArray>

namespace vp::mime {

// The automation date (local time) of a raw "Received:" value: the date after its last ';';
// 0 when there is none or it cannot be read.
double ReceivedTimeOf(const QByteArray& received);

// The automation date (local time) of a raw "Date:" value. Throws MimeError when it is empty
// or cannot be read as a date.
double SentOnOf(const QByteArray& date);

}  // namespace vp::mime
