#pragma once

#include <QByteArray>

namespace vp {

// The byte-level rewrite an MBOX message passes through before the preview and the save:
// when no "Content-Type:" header line (after CR LF) names text/plain or text/html, the first
// such line is replaced by `Content-Type: text/html; charset="ISO-8859-1"`. Continuation
// lines of the old header stay. Bytes without any "\r\nContent-Type:" line, and bytes whose
// first such line has no carriage return after it, come back unchanged. Case-sensitive; no
// decoding. Takes the caller's buffer and gives back the one to use (the same when nothing
// was rewritten).
QByteArray FixUpContentType(QByteArray bytes);

}  // namespace vp
