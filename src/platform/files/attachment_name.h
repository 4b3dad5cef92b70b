#pragma once

#include <QString>

namespace vp {

// Names of attachments as they come in mail, and the file names made from them. A name from
// mail is never trusted as a path: every rule starts from its final component.

// The final component of a name: the text after its last '/' or '\' (a name from a Windows
// mailer carries backslashes). Empty when the name ends in one.
QString AttachmentFinalComponent(const QString& name);

// The file an .imm attachment reference names inside the container's "Attachments" folder:
// the final component, then its leading '-' characters removed. The cut comes first so that
// no dash is left at the front of the name, whatever the folders before it were called; the
// save job attaches, the preview lists and the window opens this same name.
QString ImmAttachmentFileName(const QString& reference);

// A file name that is safe to create in a folder of ours or one the user chose: the final
// component, control, writing-direction and path characters ('/', '\', ':', '*', '?', '"',
// '<', '>', '|') replaced by '_', blanks trimmed, a leading dot replaced by '_' (no hidden files, never "."
// or ".."), at most kMaxAttachmentFileNameBytes of UTF-8 with a short extension kept;
// "attachment" when nothing is left.
QString SafeAttachmentFileName(const QString& name);

// File systems take 255 bytes per name; this leaves room for the " (2)" a writer adds to
// keep a name unique and for a scratch prefix.
inline constexpr qsizetype kMaxAttachmentFileNameBytes = 200;

}  // namespace vp
