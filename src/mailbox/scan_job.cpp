#include "mailbox/scan_job.h"

#include <QFileInfo>
#include <memory>
#include <optional>

#include "app/stopped_line.h"
#include "mailbox/message_block.h"
#include "mailbox/message_marks.h"

namespace vp {

QString ScanCompletedText() {
    return QStringLiteral(
        "Scanning process completed for selected file, click on folder to see recovered email "
        "items.");
}

bool IsImmPath(const QString& path) {
    return path.right(4) == QStringLiteral(".imm");
}

QString FileNameOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.mid(slash + 1);
}

QString AttachmentsFolderFor(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return (slash < 0 ? QString() : path.left(slash)) + QStringLiteral("/Attachments/");
}

QString FolderItemLabel(const QString& path, std::uint64_t messageCount) {
    return FileNameOf(path) + u'(' + QString::number(messageCount) + u')';
}

bool CarriesGmailLabels(CMailboxFile& scanner) {
    // Far more than a header block takes before its labels in practice.
    constexpr std::size_t kHeadBytes = 64 * 1024;
    QByteArray head;
    return scanner.ReadBlockHead(0, kHeadBytes, head) &&
           ReadMessageMarks(MessageOfBlock(std::move(head))).hasGmailLabels;
}

QString CarriesGmailLabelsLine(const QString& folderName) {
    return QStringLiteral("%1 carries Gmail labels.").arg(folderName);
}

namespace {

// A reason for a log line: trimmed, without its own full stop, never empty.
QString PlainReason(QString reason) {
    reason = reason.trimmed();
    if (reason.isEmpty()) {
        reason = QStringLiteral("unknown error");
    }
    if (reason.endsWith(u'.')) {
        reason.chop(1);
    }
    return reason;
}

}  // namespace

QString CannotOpenText(const QString& path, const QString& reason) {
    return QStringLiteral("Could not open %1: %2.").arg(path, PlainReason(reason));
}

QString ScanFailedText(const QString& path, const QString& reason, std::uint64_t messagesFound) {
    const QString found = messagesFound == 1
                              ? QStringLiteral("1 message was")
                              : QStringLiteral("%1 messages were").arg(messagesFound);
    return QStringLiteral(
               "Could not read %1 to its end: %2. %3 found before the error; the "
               "rest of the file is not listed.")
        .arg(path, PlainReason(reason), found);
}

int RunScanJob(JobHost& host, MailboxSources& sources, FolderTreeModel& tree) {
    QString path;
    std::int64_t entryNumber = 0;
    TreeItem fileItem = kNoTreeItem;
    host.RunOnUi([&] {
        path = sources.selectedPath;
        entryNumber = ++sources.entryCounter;
        fileItem =
            tree.InsertItem(path, FolderTreeModel::kPlainFolderImage,
                            FolderTreeModel::kPlainFolderImage, kNoTreeItem, InsertPosition::Last);
        tree.SetItemData(fileItem, entryNumber);
    });

    MailboxEntry entry;
    entry.scanner = std::make_unique<CMailboxFile>();
    CMailboxFile& scanner = *entry.scanner;
    scanner.notifyWindow = &host;
    scanner.runningFlag = &host.running;
    entry.path = path;
    entry.isImm = IsImmPath(path);
    if (entry.isImm) {
        scanner.attachmentsFolder = AttachmentsFolderFor(path);
        const QFileInfo folder(scanner.attachmentsFolder);
        entry.hasAttachmentsFolder = folder.exists();
    }
    host.RunOnUi([&] {
        sources.currentScanner = &scanner;
        sources.currentIsImm = entry.isImm;
        sources.currentHasAttachmentsFolder = entry.hasAttachmentsFolder;
        sources.mailboxEntries.push_back(std::move(entry));
    });

    // The entry stays registered also when the file cannot be opened, so that the item data
    // of later entries keeps matching their position.
    QString stoppedLine;
    QString failedLine;
    if (scanner.OpenSource(path)) {
        host.AppendLog(QStringLiteral("Processing File."));
        const bool scanned = IsImmPath(path) ? scanner.ScanImm(path) : scanner.ScanMbox();
        if (!scanned) {
            failedLine = ScanFailedText(path, scanner.ErrorString(), scanner.MessageCount());
        } else if (const std::optional<std::uint64_t> stoppedAt = scanner.StoppedAt()) {
            stoppedLine = StoppedAfterBytesLine(*stoppedAt, scanner.SourceLength());
        }
        const QString label = FolderItemLabel(path, scanner.MessageCount());
        host.RunOnUi([&] {
            const TreeItem folderItem =
                tree.InsertItem(label, FolderTreeModel::kMailFolderImage,
                                FolderTreeModel::kMailFolderImage, fileItem, InsertPosition::First);
            tree.SetItemData(folderItem, entryNumber);
            tree.Expand(fileItem);
        });
        if (CarriesGmailLabels(scanner)) {
            host.AppendLog(CarriesGmailLabelsLine(FileNameOf(path)));
        }
    } else {
        host.AppendLog(CannotOpenText(path, scanner.ErrorString()));
    }

    host.ShowProgress(false);
    host.SetProgressPos(0);
    host.running.Set(0);
    // A scan that a read error ended is no completed scan: the error, the file and what was
    // found take the completion line's place, in the log and in the box.
    if (!failedLine.isEmpty()) {
        host.AppendLog(failedLine);
        host.Notice(failedLine, NoticeIcon::Warning, NoticeButtons::Ok);
        return 1;
    }
    // A stopped scan says so before its completion line, and in the box too, so that it
    // never reads as a scan of the whole file.
    if (!stoppedLine.isEmpty()) {
        host.AppendLog(stoppedLine);
    }
    host.AppendLog(ScanCompletedText());
    host.Notice(stoppedLine.isEmpty() ? ScanCompletedText()
                                      : stoppedLine + u'\n' + ScanCompletedText(),
                NoticeIcon::Information, NoticeButtons::Ok);
    return 1;
}

}  // namespace vp
