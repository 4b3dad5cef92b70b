/*
 * Writes one listed attachment of a message to a target file, reading the message again from its
 * mailbox source. For .imm sources, the attachment references are collected from the message block
 * and the matching file is copied from the attachments folder. For other sources, the block is
 * written to a scratch .eml file, opened as a MIME message, and the listed part is saved. Both
 * paths return an empty string on success or a plain-language reason.
 */
#include "ui/attachment_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>

#include "mailbox/mailbox_file.h"
#include "mailbox/message_block.h"
#include "platform/files/attachment_name.h"
#include "platform/files/scratch_files.h"
#include "platform/mime/message.h"
#include "platform/mime/mime_error.h"
#include "preview/preview_page.h"
#include "reader/content_type_fix_up.h"
#include "reader/message_loader.h"

namespace vp::ui {

namespace {

QString WriteFromAttachmentsFolder(CMailboxFile& scanner, const QByteArray& bytes, int listIndex,
                                   const QString& target) {
    // This fills scanner.attachmentNames, which is cleared again below so the scanner's next use
    // starts with an empty list.
    scanner.CollectAttachmentNames(bytes.constData(), static_cast<std::uint64_t>(bytes.size()));
    QStringList names;
    for (const QString& reference : scanner.attachmentNames) {
        const QString name = ImmAttachmentFileName(reference);
        // Names that IsRtfBodyName accepts are left out and do not count toward listIndex, so the
        // indices follow the preview's list.
        if (!IsRtfBodyName(name)) {
            names.append(name);
        }
    }
    scanner.attachmentNames.clear();
    if (listIndex < 0 || listIndex >= names.size()) {
        return QStringLiteral("the message no longer lists this attachment");
    }
    const QString file = QDir(scanner.attachmentsFolder).filePath(names.at(listIndex));
    // The old target is removed first, because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    QFile source(file);
    if (!source.copy(target)) {
        return QStringLiteral("%1 could not be copied: %2").arg(file, source.errorString());
    }
    return QString();
}

QString WriteFromMessage(const QByteArray& bytes, int listIndex, const QString& scratchFolder,
                         const QString& target) {
    QString messagePath;
    // A negative descriptor means creation failed; errno then holds the reason used in the
    // message.
    const int fd = CreateScratchFile(scratchFolder, QStringLiteral(".eml"), messagePath);
    if (fd < 0) {
        return QStringLiteral("a scratch file could not be created in %1: %2")
            .arg(scratchFolder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    {
        // AutoCloseHandle makes the QFile close the descriptor. The enclosing block makes sure the
        // file is closed and flushed before OpenMessageFile reads it.
        QFile message;
        if (!message.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) ||
            message.write(bytes) != bytes.size() || !message.flush()) {
            const QString error = message.errorString();
            message.close();
            // A partially written scratch file is deleted before returning the error.
            QFile::remove(messagePath);
            return QStringLiteral("%1 could not be written: %2").arg(messagePath, error);
        }
    }
    QString error;
    try {
        const std::unique_ptr<mime::Message> message = OpenMessageFile(messagePath);
        // A null result means the message component is not initialised; this is reported as a
        // plain failure.
        if (message == nullptr) {
            error = QStringLiteral("the message could not be read");
        } else {
            const mime::BodyParts& parts = message->Attachments();
            // listed starts at -1, so the first named, non-RTF part gets index 0. Parts are
            // numbered from 1. For example, with parts [a.txt, unnamed, b.pdf] and listIndex 1,
            // the loop picks b.pdf.
            int listed = -1;
            const mime::BodyPart* wanted = nullptr;
            for (long j = 1; j <= parts.Count() && wanted == nullptr; ++j) {
                const mime::BodyPart* part = parts.Item(j);
                const QString name = part != nullptr ? part->FileName() : QString();
                if (!name.isEmpty() && !IsRtfBodyName(name) && ++listed == listIndex) {
                    wanted = part;
                }
            }
            if (wanted == nullptr) {
                error = QStringLiteral("the message no longer lists this attachment");
            } else {
                wanted->SaveToFile(target);
            }
        }
    } catch (const mime::MimeError& failure) {
        // A MIME error from opening the message or from SaveToFile ends up as the returned reason.
        error = failure.Reason();
    }
    // The message was already destroyed when the try block ended, so the scratch file is deleted
    // only after nothing reads it any more.
    QFile::remove(messagePath);
    return error;
}

}  // namespace

QString WriteListedAttachment(const AttachmentSource& source, int listIndex,
                              const QString& scratchFolder, const QString& target) {
    // A null scanner is reported instead of being dereferenced.
    if (source.scanner == nullptr) {
        return QStringLiteral("the mailbox is no longer open");
    }
    QByteArray bytes;
    if (!source.scanner->ReadBlock(source.rowData, bytes)) {
        return source.scanner->ErrorString();
    }
    // Both paths work on the block after MessageOfBlock. Only the non-.imm path also passes it
    // through FixUpContentType before parsing.
    bytes = MessageOfBlock(std::move(bytes));
    if (source.isImm) {
        return WriteFromAttachmentsFolder(*source.scanner, bytes, listIndex, target);
    }
    return WriteFromMessage(FixUpContentType(std::move(bytes)), listIndex, scratchFolder, target);
}

}  // namespace vp::ui
