/*
 * Runs the Open Folder job. It reads the selected folder on the UI thread and walks it for
 * mailboxes. For each mailbox it creates a scanner, reads it, registers the entry in the sources
 * and adds its tree item, with every change to the sources and the tree made through RunOnUi. The
 * loop checks the RunningFlag before each mailbox, and a stop inside a scan clears that flag, so
 * either way the job ends between mailboxes. Every exit goes through one finishing step that
 * clears status, progress and flag before it logs and shows the closing line.
 */
#include "mailbox/collection_scan_job.h"

#include <QFileInfo>
#include <QHash>
#include <memory>

#include "mailbox/scan_job.h"

namespace vp {

// A count of 1 gives "1 mailbox", and any other count, 0 included, gives "N mailboxes".
QString CollectionScannedText(std::int64_t mailboxes) {
    return QStringLiteral(
               "Scanning process completed for selected folder, %1 found: click on a folder to "
               "see recovered email items.")
        .arg(mailboxes == 1 ? QStringLiteral("1 mailbox")
                            : QStringLiteral("%1 mailboxes").arg(mailboxes));
}

namespace {

QString StoppedWalkingLine(const QString& folder) {
    return QStringLiteral("Stopped by the user while looking through %1: nothing was opened.")
        .arg(folder);
}

QString StoppedScanningLine(std::int64_t done, std::int64_t total) {
    return QStringLiteral("Stopped by the user after %1 of %2 mailboxes.")
        .arg(QString::number(done), QString::number(total));
}

QString FoundLine(const FoundMailbox& found, std::uint64_t count) {
    return QStringLiteral("Found %1 (%2, %3): Notes folder \"%4\".")
        .arg(found.path, MailboxFormatName(found.format),
             count == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(count),
             found.folderName);
}

// Reads one mailbox into its scanner. Empty when it is read whole; otherwise the log line
// that says what went wrong.
QString ReadMailbox(JobHost& host, const FoundMailbox& found, MailboxEntry& entry) {
    CMailboxFile& scanner = *entry.scanner;
    // Maildirs and .eml folders only get their list of message files. The other formats are opened
    // and then scanned, the IMM way or the mbox way.
    if (found.format == MailboxFormat::Maildir || found.format == MailboxFormat::Eml) {
        return scanner.OpenMessageFiles(found.path, found.messageFiles)
                   ? QString()
                   : CannotOpenText(found.path, scanner.ErrorString());
    }
    if (!scanner.OpenSource(found.path)) {
        return CannotOpenText(found.path, scanner.ErrorString());
    }
    const bool scanned = entry.isImm ? scanner.ScanImm(found.path) : scanner.ScanMbox();
    if (!scanned) {
        return ScanFailedText(found.path, scanner.ErrorString(), scanner.MessageCount());
    }
    if (scanner.StoppedAt()) {
        host.running.Set(0);  // a stop that reached the scan ends the whole job
    }
    return QString();
}

}  // namespace

CollectionScanOutcome RunCollectionScanJob(JobHost& host, MailboxSources& sources,
                                           FolderTreeModel& tree, bool nameEachSkipped) {
    CollectionScanOutcome outcome;
    QString folder;
    // The selected path is read through RunOnUi, because this job may run on a worker while the
    // sources belong to the UI side.
    host.RunOnUi([&] { folder = sources.selectedPath; });
    const CollectionWalkResult walk = WalkCollection(host, folder, nameEachSkipped);
    outcome.skipped = walk.skipped;
    // Every exit uses this step. The flag is cleared before the notice, and the outcome returned
    // holds whatever had been filled in by then.
    const auto finish = [&](const QString& line) {
        host.SetStatusText(QString());  // "Scanning N of M: ..." would outlive the scan
        host.ShowProgress(false);
        host.SetProgressPos(0);
        host.running.Set(0);
        host.AppendLog(line);
        host.Notice(line, NoticeIcon::Information, NoticeButtons::Ok);
        return outcome;
    };
    if (walk.stopped) {
        outcome.stopped = true;
        return finish(StoppedWalkingLine(folder));
    }
    if (walk.mailboxes.empty()) {
        return finish(NoMailboxFoundText(folder));
    }

    // The top item, named by the folder path, is added only after a mailbox was found, so an empty
    // folder leaves the tree untouched.
    TreeItem top = kNoTreeItem;
    host.RunOnUi([&] {
        top =
            tree.InsertItem(folder, FolderTreeModel::kPlainFolderImage,
                            FolderTreeModel::kPlainFolderImage, kNoTreeItem, InsertPosition::Last);
    });
    // The item of every Notes folder level made so far, so that deeper ones nest below it.
    QHash<QString, TreeItem> itemOf;
    const auto total = static_cast<std::int64_t>(walk.mailboxes.size());
    std::int64_t done = 0;
    for (const FoundMailbox& found : walk.mailboxes) {
        // This check runs before each mailbox. A Stop during the previous scan ends the loop here,
        // so done counts only the mailboxes handled before it.
        if (!host.running.IsRunning()) {
            outcome.stopped = true;
            break;
        }
        host.SetStatusText(QStringLiteral("Scanning %1 of %2: %3")
                               .arg(QString::number(done + 1), QString::number(total), found.path));
        MailboxEntry entry;
        entry.scanner = std::make_unique<CMailboxFile>();
        // The scanner reports through the host and watches the same RunningFlag, which is how its
        // progress shows and how a Stop reaches it.
        entry.scanner->notifyWindow = &host;
        entry.scanner->runningFlag = &host.running;
        entry.path = found.path;
        entry.folderName = found.folderName;
        entry.isImm = found.format == MailboxFormat::Imm;
        if (entry.isImm) {
            entry.scanner->attachmentsFolder = AttachmentsFolderFor(found.path);
            entry.hasAttachmentsFolder = QFileInfo(entry.scanner->attachmentsFolder).exists();
        }
        // Stop reaches the scan in hand through the current scanner.
        host.RunOnUi([&] { sources.currentScanner = entry.scanner.get(); });
        const QString problem = ReadMailbox(host, found, entry);
        if (!problem.isEmpty()) {
            host.AppendLog(problem);
            // A problem marks the outcome incomplete, but the entry is still registered below.
            // Only the tree leaf, the Found line and the opened list depend on opened.
            outcome.incomplete = true;
        }
        // Opened means either a list of message files or a scan that recorded at least one message
        // offset.
        const bool opened = entry.scanner->IsMessageFiles() || !entry.scanner->offsets.empty();
        const std::uint64_t count = entry.scanner->MessageCount();
        // The raw pointer is taken before the lambda moves the entry into the sources, because
        // after the move entry.scanner no longer holds it.
        CMailboxFile* scanner = entry.scanner.get();
        std::int64_t entryNumber = 0;
        host.RunOnUi([&] {
            entryNumber = ++sources.entryCounter;
            sources.currentScanner = scanner;
            sources.currentIsImm = entry.isImm;
            sources.currentHasAttachmentsFolder = entry.hasAttachmentsFolder;
            sources.mailboxEntries.push_back(std::move(entry));
            // "Inbox\Work" splits into Inbox and Work. The loop makes or reuses the item keyed
            // "Inbox" under top, and the leaf "Work(3)" goes below it. itemOf then keys the leaf
            // by "Inbox\Work", so a later "Inbox\Work\Old" nests under that leaf.
            const QStringList levels = found.folderName.split(u'\\');
            TreeItem parent = top;
            QString name;
            for (qsizetype i = 0; i + 1 < levels.size(); ++i) {
                name += (i == 0 ? QString() : QStringLiteral("\\")) + levels[i];
                TreeItem& item = itemOf[name];
                if (item == kNoTreeItem) {
                    item = tree.InsertItem(levels[i], FolderTreeModel::kPlainFolderImage,
                                           FolderTreeModel::kPlainFolderImage, parent,
                                           InsertPosition::Last);
                }
                parent = item;
            }
            if (!opened) {
                return;  // the log says why; the entry keeps its number
            }
            const QString label = levels.back() + u'(' + QString::number(count) + u')';
            const TreeItem item =
                tree.InsertItem(label, FolderTreeModel::kMailFolderImage,
                                FolderTreeModel::kMailFolderImage, parent, InsertPosition::Last);
            // The leaf carries the entry's number from entryCounter, which every registered entry
            // advances, whether it opened or not.
            tree.SetItemData(item, entryNumber);
            itemOf.insert(found.folderName, item);
        });
        if (opened) {
            outcome.opened.push_back({found.path, found.folderName, found.format, count});
            host.AppendLog(FoundLine(found, count));
            ++outcome.mailboxes;
        }
        ++done;
    }
    host.RunOnUi([&] {
        // Every level open, so that each mailbox shows with its count.
        for (TreeItem item = top; item != kNoTreeItem; item = tree.GetNextItem(item)) {
            if (tree.GetChildItem(item) != kNoTreeItem) {
                tree.Expand(item);
            }
        }
    });
    if (outcome.stopped) {
        // After a stop, the log gets the count of mailboxes handled before it. The closing line
        // still reports the number of mailboxes opened.
        host.AppendLog(StoppedScanningLine(done, total));
    }
    return finish(CollectionScannedText(outcome.mailboxes));
}

}  // namespace vp
