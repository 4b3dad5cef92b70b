#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "platform/mime/message.h"
#include "platform/mime/message_component.h"
#include "platform/mime/message_head.h"
#include "reader/message_info.h"

namespace vp {

// Opening messages for the jobs that read them (list, preview, save).
//
// Calling order: the job writes the message file, calls OpenMessageFile (or LoadMessageInfo,
// which calls it), reads properties, destroys the message, and only then deletes or
// overwrites the file. InitializeMessageComponent() must have run on the main thread before;
// the component is used by one job at a time.

// Opens the message held by the file at path. nullptr when the message component is not
// initialised (nothing is reported then); throws mime::MimeError when the file cannot be
// loaded or its content cannot be opened as a message.
std::unique_ptr<mime::Message> OpenMessageFile(const QString& path);

// The message date: ReceivedTime when it reads and is not zero, otherwise SentOn when it
// reads (zero included), otherwise none. No time-zone conversion.
template <class MessageT>
std::optional<double> MessageDate(const MessageT& message) {
    try {
        const double received = message.ReceivedTime();
        if (received != 0) {
            return received;
        }
    } catch (const mime::MimeError&) {
        // a failed ReceivedTime read falls through to SentOn
    }
    try {
        return message.SentOn();
    } catch (const mime::MimeError&) {
        return std::nullopt;
    }
}

// Whether a message holds a part a user calls an attachment.
template <class MessageT>
bool HasAttachmentParts(const MessageT& message) {
    return message.Attachments().Count() > 0;
}
inline bool HasAttachmentParts(const mime::MessageHead& head) {
    return head.HasAttachments();
}

// Fills info from an opened message (or a message head) in the loader's order: Subject, To, From,
// the attachment flag, the date. Throws what the message throws; info keeps what was filled.
template <class MessageT>
void ReadMessageInfo(const MessageT& message, bool isImm, bool hasAttachmentNames,
                     MessageInfo& info);

// The date texts of the three jobs. The list's "%m/%d/%Y %H:%M:%S" (a zero date reads
// 12/30/1899 00:00:00); the preview's "%Y-%m-%d %H:%M:%S". Empty for a date outside the
// years 100 to 9999.
QString FormatListDate(double automationDate);
QString FormatPreviewDate(double automationDate);

// The summary the message list shows for the message file at path. isImm: the source is an
// .imm container; hasAttachmentNames: the scanner's attachmentNames is not empty (read for
// .imm sources only). Never fails: on a component error it returns what it had filled.
MessageInfo LoadMessageInfo(const QString& path, bool isImm, bool hasAttachmentNames);

template <class MessageT>
void ReadMessageInfo(const MessageT& message, bool isImm, bool hasAttachmentNames,
                     MessageInfo& info) {
    if (QString subject = message.Subject(); !subject.isEmpty()) {
        info.subject = std::move(subject);
    }
    if (QString to = message.To(); !to.isEmpty()) {
        info.to = std::move(to);
    }
    if (QString from = message.From(); !from.isEmpty()) {
        info.from = std::move(from);
    }
    const bool hasParts = HasAttachmentParts(message);
    info.hasAttachments = isImm ? hasAttachmentNames : hasParts;
    if (const std::optional<double> date = MessageDate(message)) {
        info.dateText = FormatListDate(*date);
    }
}

}  // namespace vp
