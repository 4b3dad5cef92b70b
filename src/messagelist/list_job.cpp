#include "messagelist/list_job.h"

#include <QByteArray>
#include <chrono>
#include <memory>
#include <vector>

#include "app/stopped_line.h"
#include "platform/mime/message.h"
#include "platform/mime/message_component.h"
#include "platform/mime/mime_error.h"
#include "reader/message_loader.h"

namespace vp {

QString SourceLabel(const QString& fileItemText) {
    const qsizetype slash = fileItemText.lastIndexOf(u'/');
    if (slash < 0) {
        return QString();
    }
    const QString name = fileItemText.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

MessageRow MakeMessageRow(const MessageInfo& info, std::uint32_t index) {
    MessageRow row;
    row.itemType = EmailItemTypeText();
    row.attachment = info.hasAttachments ? AttachmentYesText() : QString();
    row.to = info.to;
    row.from = info.from;
    row.subject = info.subject;
    row.dateText = info.dateText;
    row.rowData = index;
    return row;
}

namespace {

// The row's facts from the block in memory, as LoadMessageInfo reads them from a file: the
// block goes to the message component as it is, with no copy on disk. A plain message is read
// from its header block and part headers alone (no body is parsed); any other is parsed whole.
MessageInfo LoadBlockInfo(const QByteArray& bytes, bool isImm, bool hasAttachmentNames) {
    MessageInfo info;
    if (!mime::MessageComponentInitialized()) {
        return info;
    }
    try {
        const auto attachments =
            isImm ? mime::MessageHead::Attachments::Skip : mime::MessageHead::Attachments::Find;
        if (const std::optional<mime::MessageHead> head =
                mime::MessageHead::Read(bytes, attachments)) {
            ReadMessageInfo(*head, isImm, hasAttachmentNames, info);
            return info;
        }
        const std::unique_ptr<mime::Message> message = mime::Message::OpenBytes(bytes);
        ReadMessageInfo(*message, isImm, hasAttachmentNames, info);
    } catch (const mime::MimeError&) {
        // what was filled so far stands; the list shows the row anyway
    }
    return info;
}

// "%s [%lld / %lld]" and "%s [%lld]", joined piece by piece so that a label holding "%1"
// stays as it is.
QString CountedStatus(const QString& label, qint64 rows, qint64 messages) {
    return label + QStringLiteral(" [") + QString::number(rows) + QStringLiteral(" / ") +
           QString::number(messages) + u']';
}

QString FinalStatus(const QString& label, qint64 rows) {
    return label + QStringLiteral(" [") + QString::number(rows) + u']';
}

}  // namespace

int FillMessageList(JobHost& host, MailboxSources& sources, const FolderTreeModel& tree,
                    MessageListModel& list) {
    bool found = false;
    QString fileItemText;
    CMailboxFile* scanner = nullptr;
    bool isImm = false;
    QString sourcePath;
    host.RunOnUi([&] {
        const TreeItem folderItem = sources.selectedFolderItem;
        const TreeItem fileItem = tree.GetParentItem(folderItem);
        const std::int64_t entryNumber = tree.GetItemData(folderItem);
        MailboxEntry* entry = sources.Entry(entryNumber);
        if (fileItem == kNoTreeItem || entry == nullptr) {
            return;
        }
        found = true;
        // A mailbox found in a folder sits below other mailboxes: its own path names it.
        fileItemText = entry->folderName.isEmpty() ? tree.GetItemText(fileItem) : entry->path;
        sources.currentScanner = entry->scanner.get();
        sources.selectedPath = entry->path;
        sources.currentIsImm = entry->isImm;
        sources.currentHasAttachmentsFolder = entry->hasAttachmentsFolder;
        scanner = sources.currentScanner;
        isImm = sources.currentIsImm;
        sourcePath = entry->path;
    });
    if (!found) {
        host.running.Set(0);
        return 0;
    }

    const QString label = SourceLabel(fileItemText);
    host.SetStatusText(label);
    host.AppendLog(QStringLiteral("Please wait while ") + label +
                   QStringLiteral(" folder is scanning...."));
    host.AppendLog(QStringLiteral("Displaying email items."));

    host.ShowProgress(true);
    const auto messages = static_cast<qint64>(scanner->MessageCount());
    host.Send(WM_PROGRESS_RANGE, 0, messages);
    scanner->runningFlag = &host.running;

    // Rows wait in pending until their hand-over is due: at every message when the host's
    // interval is zero, otherwise once per interval, and always at the end.
    using Clock = std::chrono::steady_clock;
    const auto interval = host.rowHandOverInterval;
    auto lastHandOver = Clock::now() - interval;
    qint64 rows = 0;
    std::vector<MessageRow> pending;
    const auto handOverRows = [&] {
        if (pending.empty()) {
            return;
        }
        host.RunOnUi([&] { rows = list.AddRows(std::move(pending)); });
        pending.clear();
        host.SetStatusText(CountedStatus(label, rows, messages));
    };

    QByteArray bytes;
    qint64 stoppedAfter = -1;  // messages looked at when the user stopped the listing
    for (qint64 i = 0; i < messages; ++i) {
        const auto now = Clock::now();
        const bool due = now - lastHandOver >= interval;
        if (due) {
            lastHandOver = now;
            host.ProgressPos(i);
        }
        if (!host.running.IsRunning()) {
            stoppedAfter = i;
            break;
        }
        if (!scanner->ReadBlock(static_cast<std::size_t>(i), bytes)) {
            host.AppendLog(QStringLiteral("Message %1 of %2 in %3 could not be read: %4")
                               .arg(QString::number(i + 1), QString::number(messages),
                                    sourcePath, scanner->ErrorString()));
            continue;
        }
        if (isImm) {
            scanner->CollectAttachmentNames(bytes.constData(),
                                            static_cast<std::uint64_t>(bytes.size()));
        }
        MessageInfo info = LoadBlockInfo(bytes, isImm, !scanner->attachmentNames.isEmpty());
        if (isImm) {
            const auto length = static_cast<std::uint64_t>(bytes.size());
            if (info.from.isEmpty()) {
                info.from = CMailboxFile::ExtractRawFrom(bytes.constData(), length);
            }
            if (info.subject.isEmpty()) {
                info.subject = CMailboxFile::ExtractRawSubject(bytes.constData(), length);
            }
            if (info.to.isEmpty()) {
                info.to = CMailboxFile::ExtractRawTo(bytes.constData(), length);
            }
            scanner->attachmentNames.clear();
        }
        pending.push_back(MakeMessageRow(info, static_cast<std::uint32_t>(i)));
        if (due) {
            handOverRows();
        }
    }
    handOverRows();

    if (stoppedAfter >= 0) {
        host.AppendLog(StoppedAfterMessagesLine(stoppedAfter, messages));
    }
    if (rows > 0) {
        host.AppendLog(QStringLiteral("Click on emails items to see preview."));
        host.SetStatusText(FinalStatus(label, rows));
    }
    // The row to preview after the listing: the window starts that preview once this job has
    // ended; headless hosts have nothing to show.
    host.PreviewItem(0);

    host.ProgressPos(messages);
    host.ShowProgress(false);
    host.running.Set(0);
    return 1;
}

}  // namespace vp
