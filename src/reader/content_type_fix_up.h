#pragma once

#include <QByteArray>

namespace vp {

// The byte-level rewrite an MBOX message passes through before the preview and the save. It
// may change how a message is shown, never what it holds: only a message whose header
// declares a type that cannot be read as a media type (for example "Content-Type: html"), and
// that declares no text type anywhere and names no file, gets its first "Content-Type:"
// header line replaced by `Content-Type: text/html; charset="ISO-8859-1"`, with the old line
// end. Every other message comes back unchanged: one that declares text/... anywhere, one
// whose header declares a multipart, message or any other readable type (a picture, a
// file), one that names a file, one without a Content-Type header. Header names and types
// are compared in any case, with any blanks after the colon; lines may end in LF or CR LF,
// with the same outcome. Takes the caller's buffer and gives back the one to use.
QByteArray FixUpContentType(QByteArray bytes);

}  // namespace vp
