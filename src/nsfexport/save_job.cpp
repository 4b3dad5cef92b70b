#include "nsfexport/save_job.h"

#include <algorithm>
#include <climits>

#include "app/job_host.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_sources.h"
#include "nsfexport/message_document_writer.h"
#include "nsfexport/save_log_lines.h"
#include "nsfexport/scratch_folder.h"
#include "reader/content_type_fix_up.h"

namespace vp {

namespace {

const QString kMessageFileName = QStringLiteral("temp1.eml");

int ProgressValue(std::uint64_t value) {
    return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX));
}

// A block starts with the line end before its separator; the message starts after it.
QByteArray WithoutLeadingLineEnd(QByteArray bytes) {
    if (!bytes.isEmpty() && bytes.front() == '\n') {
        bytes.remove(0, 1);
    } else if (!bytes.isEmpty() && bytes.front() == '\r') {
        bytes.remove(0, std::min<qsizetype>(2, bytes.size()));
    }
    return bytes;
}

}  // namespace

SaveJob::SaveJob(JobHost& host, MailboxSources& sources, FolderTreeModel& tree,
                 SaveOptions& options, NotesTarget& target)
    : host_(host), sources_(sources), tree_(tree), options_(options), target_(target) {}

SaveJob::~SaveJob() = default;

int SaveJob::RunSaveJob() {
    host_.running.Set(1);
    NotesThreadRegistration registration;

    scratch_ = std::make_unique<ScratchFolder>();
    const bool scratchReady = scratch_->IsValid();
    const NsfStatus status = scratchReady ? target_.OpenTargetDatabase(host_, options_, clock())
                                          : NsfStatus(kNsfCannotCreate);
    if (status != kNsfOk) {
        failureText_ = scratchReady ? target_.LastError() : scratch_->ErrorString();
        host_.Notice(DatabaseNotCreatedText(), NoticeIcon::None, NoticeButtons::Ok);
        registration.Term();
        target_.existingDatabaseMode = false;
        host_.running.Set(0);
        host_.AppendLog(DatabaseNotCreatedLine());
        scratch_.reset();
        return 0;
    }

    TreeItem first = kNoTreeItem;
    host_.RunOnUi([&] { first = tree_.GetRootItem(); });
    host_.ShowProgress(true);
    host_.SetProgressPos(0);
    TargetFolder folder;
    target_.fallbackFolderCount = 0;
    SaveCheckedFolders(first, folder);

    target_.CloseTargetDatabase();
    registration.Term();
    target_.existingDatabaseMode = false;
    host_.ShowProgress(false);
    host_.running.Set(0);
    scratch_.reset();
    if (notSavedCount_ > 0) {
        host_.AppendLog(MessagesNotSavedCountLine(notSavedCount_));
    }
    host_.AppendLog(SaveCompletedLine(options_.savePath));
    host_.Notice(SaveCompletedText(), NoticeIcon::Information, NoticeButtons::Ok);
    return 1;
}

void SaveJob::SaveCheckedFolders(TreeItem item, TargetFolder& folder) {
    while (item != kNoTreeItem) {
        if (!host_.running.IsRunning()) {
            break;
        }
        const QString name = FolderNameForItem(item);
        if (!name.isEmpty()) {
            host_.AppendLog(ProcessingFolderLine(name));
            target_.OpenTargetFolder(name, folder);
            SaveMailbox(folder, name);
        }
        TreeItem next = kNoTreeItem;
        host_.RunOnUi([&] { next = tree_.NextTickedItem(item); });
        item = next;
    }
}

QString SaveJob::FolderNameForItem(TreeItem item) {
    if (item == kNoTreeItem) {
        return QString();
    }
    QString name;
    host_.RunOnUi([&] {
        if (tree_.GetParentItem(item) == kNoTreeItem) {
            return;
        }
        MailboxEntry* entry = sources_.Entry(tree_.GetItemData(item));
        if (entry == nullptr) {
            return;  // item data 0, or an entry that does not exist
        }
        sources_.currentScanner = entry->scanner.get();
        sources_.selectedPath = entry->path;
        sources_.currentIsImm = entry->isImm;
        sources_.currentHasAttachmentsFolder = entry->hasAttachmentsFolder;
        name = FolderTreeModel::FolderNameFromLabel(tree_.GetItemText(item));
    });
    return name;
}

int SaveJob::SaveMailbox(TargetFolder folder, const QString& folderName) {
    CMailboxFile* scanner = sources_.currentScanner;
    const bool isImm = sources_.currentIsImm;
    std::uint64_t count = scanner != nullptr ? scanner->MessageCount() : 0;
    host_.SetProgressRange(0, ProgressValue(count));
    host_.SetProgressPos(0);
    std::int64_t itemNumber = 0;
    for (std::uint64_t i = 0; scanner != nullptr && i < (count = scanner->MessageCount()); ++i) {
        if (!host_.running.IsRunning()) {
            break;
        }
        ++itemNumber;
        host_.SetProgressPos(ProgressValue(static_cast<std::uint64_t>(itemNumber)));
        const auto total = static_cast<std::int64_t>(count);

        QByteArray bytes;
        if (!scanner->ReadBlock(static_cast<std::size_t>(i), bytes)) {
            LogNotSaved(folderName, QString(), itemNumber, total, scanner->ErrorString());
            continue;
        }
        bytes = WithoutLeadingLineEnd(std::move(bytes));
        if (!isImm) {
            bytes = FixUpContentType(std::move(bytes));
        }
        if (!scratch_->WriteFile(kMessageFileName, bytes)) {
            LogNotSaved(folderName, QString(), itemNumber, total, scratch_->ErrorString());
            continue;
        }
        MessageWriteContext context{host_, target_,   *scratch_,    options_.saveHtmlBody,
                                    isImm, QString(), QStringList()};
        if (isImm) {
            scanner->CollectAttachmentNames(bytes.constData(),
                                            static_cast<std::uint64_t>(bytes.size()));
            context.attachmentsFolder = scanner->attachmentsFolder;
            context.attachmentNames = scanner->attachmentNames;
        }
        bytes = QByteArray();  // the message file holds it now
        const MessageWriteResult result = WriteMessageDocument(
            context, folder, scratch_->FilePath(kMessageFileName), folderName, itemNumber, total);
        if (isImm) {
            scanner->attachmentNames.clear();
        }
        if (result.saved) {
            ++savedCount_;
        } else {
            LogNotSaved(folderName, result.subject, itemNumber, total, result.reason);
        }
    }
    folder.SaveAndClose();
    host_.SetProgressPos(ProgressValue(count));
    return 1;
}

void SaveJob::LogNotSaved(const QString& folderName, const QString& subject,
                          std::int64_t itemNumber, std::int64_t total, const QString& reason) {
    ++notSavedCount_;
    host_.AppendLog(MessageNotSavedLine(folderName, subject, itemNumber, total, reason));
}

}  // namespace vp
