#pragma once

#include <QByteArray>
#include <QString>

namespace vp {

// The blank page the preview shows while a message page is being made: FF FE, then
// "<html><head><title></title></head><body></body></html>" in UTF-16 little-endian.
QByteArray BlankPageBytes();

// Writes a new blank page into folder (created when missing) and returns its path; the path
// comes back even when the page could not be written.
QString MakeBlankPage(const QString& folder);

// True for the name that is never listed ("rtf-body.rtf", in any case).
bool IsRtfBodyName(const QString& name);

}  // namespace vp
