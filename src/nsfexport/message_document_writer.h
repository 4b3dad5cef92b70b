#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "nsfexport/notes_target.h"
#include "platform/mime/message.h"

namespace vp {

class JobHost;
class ScratchFolder;

// What the document writer reads besides its inputs: the target, the body form, the current
// source's kind and, for an .imm container, its attachment files.
struct MessageWriteContext {
    JobHost& host;
    NotesTarget& target;
    ScratchFolder& scratch;
    int saveHtmlBody = 0;
    bool currentIsImm = false;
    QString attachmentsFolder;    // the scanner's "Attachments/" folder (.imm sources)
    QStringList attachmentNames;  // the message's "[%ImFilePath%]" references (.imm sources)
};

// The outcome of one message: saved, or not, with the reason in plain words.
struct MessageWriteResult {
    bool saved = false;
    QString subject;  // when it could be read
    QString reason;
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

// The same for a message opened already (the save job opens the next messages on a thread of
// their own): open() hands it over (nullptr: the component is not available) or throws what
// opening it threw.
MessageWriteResult WriteMessageDocument(MessageWriteContext& context, TargetFolder folder,
                                        const std::function<std::unique_ptr<mime::Message>()>& open,
                                        const QString& folderName, std::int64_t itemNumber,
                                        std::int64_t total);

}  // namespace vp
