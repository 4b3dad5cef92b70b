#pragma once

#include <QString>

namespace vp {

// What the beginning of a file says about it being a mailbox, before anyone scans it: a
// picture, a program or a text file would otherwise become a mailbox of one "message" that
// shows binary noise.
struct MailboxLook {
    bool looksLikeMailbox = true;
    QString reason;  // why not, in plain words; empty when it looks like one
};

// How much of a file is looked at: NUL bytes are looked for in the first kNulWindow bytes, a
// line that can begin a message in the first kLineWindow bytes.
inline constexpr qint64 kNulWindow = 8 * 1024;
inline constexpr qint64 kLineWindow = 1024 * 1024;

// A file looks like a mailbox when its first kilobytes hold no NUL byte and a line within its
// first megabyte can begin a message: "From " (MBOX) or "MIME-Version: 1.0" (.imm). An empty
// file is an empty mailbox; a file that cannot be read is left to the scan, which reports why.
MailboxLook LookAtMailbox(const QString& path);

// The question asked before such a file is opened anyway.
QString NotAMailboxQuestion(const QString& path, const QString& reason);

}  // namespace vp
