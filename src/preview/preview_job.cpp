/*
 * Fills the preview pane for one message list row; the list model, mailbox sources and viewer are
 * touched only inside host.RunOnUi. The row's block is read from the current scanner, written to a
 * scratch ".mht" in tempFolder, and handed to the host to show. The file is then reopened through
 * the message component to read the headers, attachment names and date for the viewer. MBOX
 * messages pass through FixUpContentType first. For .imm sources, the attachment list comes from
 * the names the scanner collects from the block, which are cleared at the end.
 */
#include "preview/preview_job.h"

#include <QFile>
#include <optional>

#include "mailbox/message_block.h"
#include "platform/files/attachment_name.h"
#include "platform/files/scratch_files.h"
#include "preview/preview_page.h"
#include "reader/content_type_fix_up.h"
#include "reader/message_loader.h"

namespace vp {

namespace {

// Gathered here and handed over in one SetHeader call; a field the message did not give stays
// empty.
struct HeaderTexts {
    QString subject;
    QString to;
    QString from;
    QString date;
};

}  // namespace

void PreviewRow(JobHost& host, MailboxSources& sources, const MessageListModel& list,
                int rowNumber, PreviewViewer& viewer) {
    std::optional<std::uint32_t> rowData;
    CMailboxFile* scanner = nullptr;
    bool isImm = false;
    // Captures by reference, and the values are used right after, so the lambda must have run
    // before RunOnUi returns.
    host.RunOnUi([&] {
        rowData = list.RowDataForNumber(rowNumber);
        scanner = sources.currentScanner;
        isImm = sources.currentIsImm;
    });
    // No row or no current scanner: the flag is cleared and nothing is written.
    if (!rowData || scanner == nullptr) {
        host.running.Set(0);
        return;
    }

    QString pagePath;
    const int fd = CreateScratchFile(host.tempFolder, QStringLiteral(".mht"), pagePath);
    QFile page;
    if (fd < 0 || !page.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        host.running.Set(0);
        return;
    }
    QByteArray bytes;
    // Only a block that was read is passed to MessageOfBlock.
    if (scanner->ReadBlock(*rowData, bytes)) {
        bytes = MessageOfBlock(std::move(bytes));
    }
    if (!isImm) {
        bytes = FixUpContentType(std::move(bytes));
    }
    page.write(bytes);
    // The names are collected from the bytes just written, after message extraction.
    if (isImm) {
        scanner->CollectAttachmentNames(bytes.constData(), static_cast<std::uint64_t>(bytes.size()));
    }
    // Frees the message buffer before the page is parsed again.
    bytes = QByteArray();
    // Closing flushes the page, so the file is complete before the host is told to show it.
    page.close();

    host.UpdatePreviewHeader(pagePath);

    HeaderTexts texts;
    try {
        std::unique_ptr<mime::Message> message = OpenMessageFile(pagePath);
        if (message != nullptr) {
            texts.subject = message->Subject();
            texts.to = message->To();
            texts.from = message->From();

            QStringList names;
            bool label = false;
            if (!isImm) {
                // Every part the document gets, under the name it gets there.
                const mime::BodyParts& parts = message->Attachments();
                // The label appears only when there is at least one attachment. Item numbering is
                // 1-based, from 1 through Count.
                label = parts.Count() >= 1;
                for (long j = 1; j <= parts.Count(); ++j) {
                    if (const mime::BodyPart* part = parts.Item(j)) {
                        names.append(part->FileName());
                    }
                }
            } else {
                // The reference names are turned into file names, and the RTF body name is left
                // out.
                for (const QString& reference : scanner->attachmentNames) {
                    const QString name = ImmAttachmentFileName(reference);
                    if (!IsRtfBodyName(name)) {
                        names.append(name);
                    }
                }
            }
            // All names are appended in one pass on the UI thread.
            host.RunOnUi([&] {
                if (label) {
                    viewer.SetAttachmentsLabel(QStringLiteral("Attachments: "));
                }
                for (const QString& name : names) {
                    viewer.AppendAttachment(name);
                }
            });

            // A zero date is treated as no date.
            if (const std::optional<double> date = MessageDate(*message); date && *date != 0) {
                texts.date = FormatPreviewDate(*date);
            }
            host.RunOnUi([&] { viewer.SetHeader(texts.from, texts.to, texts.subject, texts.date); });
        }
    } catch (const mime::MimeError&) {
        // The page stays shown; the band keeps what it had.
    }
    // Cleared after every pass that gets this far, a MimeError included, so the next preview
    // starts without these names.
    scanner->attachmentNames.clear();
}

void RunPreviewJob(JobHost& host, MailboxSources& sources, const MessageListModel& list,
                   PreviewViewer& viewer) {
    // Clears the flag after PreviewRow, whether or not it returned early.
    PreviewRow(host, sources, list, host.previewIndex, viewer);
    host.running.Set(0);
}

}  // namespace vp
