/*
 * Turns one MIME message into one "Memo" document of the target database. The file and in-memory
 * overloads open the message in WriteOpenedMessage, which reads its fields with ReadMessageFields
 * and hands both to the pointer overload. That overload creates the document, adds the address,
 * subject, date, type and body items and the attachments, logs the message, then saves it and
 * files it. Store calls go through Check; its StoreError and any MimeError are caught once at the
 * end, so a failure ends only this message and comes back in MessageWriteResult.
 */
#include "nsfexport/message_document_writer.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <optional>

#include "app/job_host.h"
#include "nsfexport/html_body_pieces.h"
#include "nsfexport/save_log_lines.h"
#include "platform/files/attachment_name.h"
#include "platform/mime/automation_date.h"
#include "platform/mime/message_component.h"
#include "platform/mime/mime_error.h"
#include "reader/message_loader.h"

namespace vp {

namespace {

// A failure of the store while one message is written; it abandons that message.
struct StoreError {
    QString reason;
    NsfStatus status = kNsfOk;
};

// Any status but kNsfOk becomes a StoreError holding what, the status text and the status itself,
// so no write needs its own test and the first failure jumps to WriteMessageDocument's catch.
void Check(NsfStatus status, const QString& what) {
    if (status != kNsfOk) {
        throw StoreError{what + QStringLiteral(": ") + NsfStatusText(status), status};
    }
}

void AddTextIfAny(TargetDocument& document, const char* itemName, const QString& text,
                  bool asValue) {
    // An empty text writes no item: a message without Cc gets no CopyTo item rather than an empty
    // one.
    if (!text.isEmpty()) {
        Check(document.AddText(itemName, text, asValue),
              QStringLiteral("cannot write the item %1").arg(QLatin1StringView(itemName)));
    }
}

void WritePostedDate(TargetDocument& document, const std::optional<double>& date) {
    // No date, or one FromAutomationDate cannot turn into a valid QDateTime, leaves the document
    // without PostedDate instead of failing the message.
    if (!date) {
        return;
    }
    const QDateTime fields = mime::FromAutomationDate(*date);
    if (!fields.isValid()) {
        return;  // outside the years a date-time item can hold
    }
    Check(document.AddDatetime("PostedDate", fields),
          QStringLiteral("cannot write the item PostedDate"));
}

void WriteTextBody(TargetDocument& document, const QString& text) {
    Check(document.AddText("Body", text, true), QStringLiteral("cannot write the item Body"));
}

void WriteBody(TargetDocument& document, const MessageFields& fields) {
    if (fields.body.isEmpty()) {
        return;
    }
    if (fields.bodyIsHtml) {
        // The UTF-16 code units as they lie in memory: little-endian, no byte-order mark.
        const QByteArrayView data(reinterpret_cast<const char*>(fields.body.utf16()),
                                  fields.body.size() * qsizetype(sizeof(char16_t)));
        // A body of 40,000 UTF-16 units is 80,000 bytes, written as pieces of 32,768, 32,768 and
        // 14,464 bytes, in order.
        for (const QByteArrayView piece : HtmlBodyPieces(data)) {
            Check(document.AddRawHtmlBodyPiece(piece), QStringLiteral("cannot write the HTML body"));
        }
        return;
    }
    WriteTextBody(document, fields.body);
}

// Each part goes from the parsed message into the store as it is decoded: no copy on disk.
void WritePartAttachments(TargetDocument& document, const mime::Message& message) {
    const mime::BodyParts& parts = message.Attachments();
    // Parts are numbered from 1 to Count() inclusive; null parts and parts with no file name are
    // skipped.
    for (long index = 1; index <= parts.Count(); ++index) {
        const mime::BodyPart* part = parts.Item(index);
        if (part == nullptr) {
            continue;
        }
        const QString fileName = part->FileName();
        if (fileName.isEmpty()) {
            continue;
        }
        mime::BodyPart::ContentReader content = part->OpenContent();
        // The store pulls the decoded bytes through the reader as it writes; the lambda holds
        // content by reference, which lives through the call since both belong to this loop pass.
        const NsfStatus status = document.AddAttachment(
            AttachmentFinalComponent(fileName), part->EncodedSize(),
            [&content](char* buffer, std::int64_t size) { return content.Read(buffer, size); });
        // This status is reported as a part that cannot be decoded, and leaves storeStatus at
        // kNsfOk, so the target database is not blamed.
        if (status == kNsfCannotReadFile) {
            throw StoreError{QStringLiteral("the attachment %1 cannot be decoded").arg(fileName)};
        }
        Check(status, QStringLiteral("cannot attach %1").arg(fileName));
    }
}

void WriteImmAttachments(TargetDocument& document, const MessageWriteContext& context) {
    for (const QString& reference : context.attachmentNames) {
        const QString fileName = ImmAttachmentFileName(reference);
        if (fileName.isEmpty()) {
            continue;
        }
        // The name is appended as it is, so attachmentsFolder must end in a separator.
        const QString path = context.attachmentsFolder + fileName;
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            continue;  // a missing attachment file leaves the message without it
        }
        Check(document.AddAttachment(path, fileName), QStringLiteral("cannot attach %1").arg(path));
    }
}

}  // namespace

MessageFields ReadMessageFields(mime::Message& message, int saveHtmlBody) {
    MessageFields fields;
    try {
        // A MimeError from any read stops here with what was read so far kept: if Subject()
        // throws, the four address fields are filled, subject and body stay empty and error holds
        // the reason.
        fields.to = message.To();
        fields.from = message.From();
        fields.cc = message.CC();
        fields.bcc = message.BCC();
        fields.subject = message.Subject();
        fields.date = MessageDate(message);
        // Only the value 1 keeps HTML; every other value takes the text path.
        if (saveHtmlBody == 1) {
            // The HTML body as HTML; a message without one keeps its text.
            fields.body = message.HTMLBody();
            fields.bodyIsHtml = !fields.body.isEmpty();
            if (!fields.bodyIsHtml) {
                fields.body = message.TextBody();
            }
        } else {
            // The text body, made from the HTML body when there is none; the HTML itself
            // when no text comes of it.
            message.SetAutoGenerateTextBody(true);
            fields.body = message.TextBody();
            if (fields.body.isEmpty()) {
                fields.body = message.HTMLBody();
            }
        }
    } catch (const mime::MimeError& error) {
        fields.error = error.Reason();
    }
    return fields;
}

MessageWriteResult WriteMessageDocument(MessageWriteContext& context, TargetFolder folder,
                                        const mime::Message* message, const MessageFields& fields,
                                        const QString& folderName, std::int64_t itemNumber,
                                        std::int64_t total) {
    MessageWriteResult result;
    if (message == nullptr) {
        result.reason = QStringLiteral("the message component is not available");
        return result;
    }
    try {
        TargetDocument document;
        Check(context.target.CreateDocument(document), QStringLiteral("cannot create a document"));
        // A message whose fields failed to read returns here with its subject and the read error,
        // before any item is written and without Save.
        if (fields.error) {
            result.subject = fields.subject;
            result.reason = *fields.error;
            return result;
        }
        AddTextIfAny(document, "SendTo", fields.to, true);
        AddTextIfAny(document, "From", fields.from, true);
        AddTextIfAny(document, "CopyTo", fields.cc, true);
        AddTextIfAny(document, "BlindCopyTo", fields.bcc, true);
        // The subject goes into the result before the writes that can fail, so a later failure
        // still reports it.
        result.subject = fields.subject;
        AddTextIfAny(document, "Subject", result.subject, false);
        WritePostedDate(document, fields.date);
        Check(document.AddText("Type", QStringLiteral("Memo"), true),
              QStringLiteral("cannot write the item Type"));
        WriteBody(document, fields);
        if (context.currentIsImm) {
            WriteImmAttachments(document, context);
        } else {
            WritePartAttachments(document, *message);
        }

        // The log line comes after every item is written but before Save, so a message that then
        // fails to save or file has still been logged.
        context.host.AppendLog(
            MessageSavingLine(folderName, result.subject, fields.from, itemNumber, total));

        if (context.unread) {
            Check(document.SetUnread(true), QStringLiteral("cannot mark the document unread"));
        }
        Check(document.Save(), QStringLiteral("cannot save the document"));
        // Filing runs after Save: if it fails, the document exists in the database but
        // result.saved stays false and the reason names the folder.
        Check(document.FileInto(folder),
              QStringLiteral("saved, but not filed in the folder %1").arg(folderName));
        // Extra folders are filed in alsoInto order; the first that fails stops the rest.
        for (const auto& [name, extra] : context.alsoInto) {
            Check(document.FileInto(extra),
                  QStringLiteral("saved, but not filed in the folder %1").arg(name));
        }
        result.saved = true;
    } catch (const mime::MimeError& error) {
        result.reason = error.Reason();
    } catch (const StoreError& error) {
        result.reason = error.reason;
        result.storeStatus = error.status;
    }
    return result;
}

namespace {

// The writer over a message that open() hands out; done() runs once the message is stored.
template <class OpenFn, class DoneFn>
MessageWriteResult WriteOpenedMessage(MessageWriteContext& context, TargetFolder folder,
                                      OpenFn open, DoneFn done, const QString& folderName,
                                      std::int64_t itemNumber, std::int64_t total) {
    std::unique_ptr<mime::Message> message;
    try {
        // A MimeError while opening means no document is created; open() may also return null,
        // which the pointer overload reports as the component not being available.
        message = open();
    } catch (const mime::MimeError& error) {
        MessageWriteResult result;
        result.reason = error.Reason();
        return result;
    }
    const MessageFields fields =
        message ? ReadMessageFields(*message, context.saveHtmlBody) : MessageFields();
    MessageWriteResult result = WriteMessageDocument(context, folder, message.get(), fields,
                                                     folderName, itemNumber, total);
    // Released before done() so the file overload deletes a file the message no longer reads.
    message.reset();  // a message opened from a file reads it until it goes
    if (result.saved) {
        done();
    }
    return result;
}

}  // namespace

MessageWriteResult WriteMessageDocument(MessageWriteContext& context, TargetFolder folder,
                                        const QString& messageFile, const QString& folderName,
                                        std::int64_t itemNumber, std::int64_t total) {
    // The message file is removed only after a saved message; whether the removal succeeds is not
    // checked.
    return WriteOpenedMessage(
        context, folder, [&] { return OpenMessageFile(messageFile); },
        [&] { QFile::remove(messageFile); }, folderName, itemNumber, total);
}

MessageWriteResult WriteMessageDocument(MessageWriteContext& context, TargetFolder folder,
                                        const QByteArray& message, const QString& folderName,
                                        std::int64_t itemNumber, std::int64_t total) {
    return WriteOpenedMessage(
        context, folder,
        [&]() -> std::unique_ptr<mime::Message> {
            return mime::MessageComponentInitialized() ? mime::Message::OpenBytes(message)
                                                       : nullptr;
        },
        [] {}, folderName, itemNumber, total);
}

}  // namespace vp
