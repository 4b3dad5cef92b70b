#pragma once

// Inside the component only: the names attachments carry in a document.

#include <QSet>
#include <QString>

#include "platform/mime/gmime_support.h"

namespace vp::mime {

// A file name as it came in mail made safe to carry: its last path component (after the last
// '/' or '\'), trimmed, control characters replaced by '_'. Empty when nothing usable is left
// ("", "." or "..").
QString SafePartFileName(const QString& name);

// The name a mail client gives a part without a file name of its own, from its place in the
// message ("1.2": the second part of the first part) and its type: "part-1.2.png",
// "invite.ics" for an invitation, "signature.asc" and "encrypted.asc" for OpenPGP parts,
// "smime.p7s" for an S/MIME signature, "winmail.dat" for a TNEF part. encryptedPayload: the
// part is the content of a multipart/encrypted.
QString MadePartName(GMimeObject* part, const QString& section, bool encryptedPayload);

// name, or the same with "-2", "-3", ... before its extension when taken already holds it
// (compared without regard to case). The result is added to taken.
QString UniqueName(const QString& name, QSet<QString>& taken);

}  // namespace vp::mime
