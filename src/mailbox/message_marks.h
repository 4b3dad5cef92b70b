#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace vp {

// What a maildir keeps about a message outside its bytes: the folder its file sits in and the
// flags after ":2," in the file's name.
struct MaildirState {
    bool inNew = false;  // in new/: no mail program has seen it yet
    QByteArray flags;    // e.g. "RS"; "S" seen, "T" trashed
};

// The marks a message carries, as its source holds them: whether it was read, whether the
// mail program marked it deleted, and its Gmail labels. They are read from the message's own
// top-level header only (and, for a maildir file, from its name and place), never from a
// header inside one of its parts.
struct MessageMarks {
    // Unread when the header says so: "Status" without "R", "X-Mozilla-Status" without its
    // read bit, or a maildir file in new/ or without the "S" flag. The mail program's own
    // record decides: maildir flags before X-Mozilla-Status before Status (a delivery agent's
    // "Status: O" stays behind after Thunderbird has read the message). No mark: read.
    bool unread = false;
    // "X-Mozilla-Status" bit 0x0008 (deleted, not yet compacted away), or the maildir "T".
    bool deleted = false;
    // The header has an "X-Gmail-Labels" field (even an empty one).
    bool hasGmailLabels = false;
    // Its labels in header order: unquoted, encoded words decoded, trimmed; empty labels are
    // left out, repeated ones kept (the save decides what they mean).
    QStringList gmailLabels;
};

// The marks of one message: its bytes from the first (an MBOX separator line "From ..." at
// the start is skipped), and where it lies when it is a maildir file.
MessageMarks ReadMessageMarks(QByteArrayView message,
                              const std::optional<MaildirState>& maildir = std::nullopt);

// The labels of an "X-Gmail-Labels" value (raw bytes, unfolded or not): comma-separated,
// each may be quoted ("a, b") and may be or hold RFC 2047 encoded words.
QStringList ParseGmailLabels(QByteArrayView value);

// Text with RFC 2047 encoded words decoded (whitespace between two encoded words dropped);
// other bytes as UTF-8, or windows-1252 where they are not valid UTF-8. An encoded word of a
// character set this system does not know stays as it is.
QString DecodeEncodedWords(QByteArrayView text);

}  // namespace vp
