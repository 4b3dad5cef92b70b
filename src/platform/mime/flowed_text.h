#pragma once

#include <QString>

namespace vp::mime {

// Text of a text/plain part with format=flowed (RFC 3676) as mail clients show it: a line
// that ends in a space goes on in the next line of the same quote depth (with delsp=yes the
// space goes too), the space a sender put before a line for stuffing goes, and the
// signature separator "-- " stays a line of its own. Line ends (LF or CR LF) are kept as
// they come between the lines that remain.
QString UnflowText(const QString& text, bool deleteSpace);

}  // namespace vp::mime
