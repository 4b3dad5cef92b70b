#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nsfexport/notes_target.h"
#include "platform/mime/message.h"

namespace vp {

class JobHost;

// What the document writer reads besides its inputs: the target, the body form, the current
// source's kind and, for an .imm container, its attachment files.
struct MessageWriteContext {
    JobHost& host;
    NotesTarget& target;
    int saveHtmlBody = 0;
    bool currentIsImm = false;
    QString attachmentsFolder;    // the scanner's "Attachments/" folder (.imm sources)
    QStringList attachmentNames;  // the message's "[%ImFilePath%]" references (.imm sources)
    bool unread = false;          // the document is marked unread
    // Folders the document is filed in besides the one it is written for (its labels'),
    // named for the log should filing fail.
    std::vector<std::pair<QString, TargetFolder>> alsoInto{};
};

// The outcome of one message: saved, or not, with the reason in plain words.
struct MessageWriteResult {
    bool saved = false;
    QString subject;  // when it could be read
    QString reason;
    // The store's status, when the target database could not be written.
    NsfStatus storeStatus = kNsfOk;
};

// Turns the message in messageFile into one "Memo" document of the target database, files it
// in folder and logs one line. Any failure abandons this message only: the document is not
// stored and the result says why. The message file is deleted after a saved message.
MessageWriteResult WriteMessageDocument(MessageWriteContext& context, TargetFolder folder,
                                        const QString& messageFile, const QString& folderName,
                                        std::int64_t itemNumber, std::int64_t total);

// The same for a message held in memory: no copy of it is written to disk.
MessageWriteResult WriteMessageDocument(MessageWriteContext& context, TargetFolder folder,
                                        const QByteArray& message, const QString& folderName,
                                        std::int64_t itemNumber, std::int64_t total);

// What a document takes from a message besides its attachments, read before the store is
// touched: the save job reads it on the thread that opens the next messages.
struct MessageFields {
    QString to, from, cc, bcc, subject;
    std::optional<double> date;
    QString body;
    bool bodyIsHtml = false;       // kept as HTML rather than as text
    std::optional<QString> error;  // reading stopped here; the message cannot be saved
};

// Reads the fields of message for the body form saveHtmlBody (the save options' value).
MessageFields ReadMessageFields(mime::Message& message, int saveHtmlBody);

// The same for a message opened and read already (the save job opens the next messages on a
// thread of their own); nullptr: the component is not available. The message stays the
// caller's, to release where it likes.
MessageWriteResult WriteMessageDocument(MessageWriteContext& context, TargetFolder folder,
                                        const mime::Message* message, const MessageFields& fields,
                                        const QString& folderName, std::int64_t itemNumber,
                                        std::int64_t total);

}  // namespace vp
