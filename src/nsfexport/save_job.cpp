#include "nsfexport/save_job.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "app/job_host.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_sources.h"
#include "nsfexport/message_document_writer.h"
#include "nsfexport/message_source.h"
#include "nsfexport/save_log_lines.h"
#include "nsfexport/scratch_folder.h"
#include "reader/content_type_fix_up.h"

namespace vp {

namespace {

QString SourceChangedLine(const QString& path) {
    return QStringLiteral(
               "%1 has changed since its messages were saved (other size or time): saving all "
               "its messages anew.")
        .arg(path);
}

QString MessagesSkippedLine(std::int64_t count, const QString& folderName) {
    return QStringLiteral("Skipped %1 %2 of %3 that the database already holds.")
        .arg(QString::number(count),
             count == 1 ? QStringLiteral("message") : QStringLiteral("messages"), folderName);
}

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

    CommitBatch();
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
    NsfDocumentSource source =
        scanner != nullptr ? SourceFileIdentity(scanner->Path()) : NsfDocumentSource();
    // Resume: the digest of every message the folder holds from this file as it is now.
    std::unordered_map<std::int64_t, QByteArray> saved;
    if (resume && scanner != nullptr) {
        std::vector<NsfDocumentSource> records;
        target_.FolderSources(folder, source.path, &records);
        for (const NsfDocumentSource& record : records) {
            if (SameSourceFile(record, source)) {
                saved.emplace(record.messageIndex, record.sha256);
            }
        }
        if (!records.empty() && saved.empty()) {
            host_.AppendLog(SourceChangedLine(scanner->Path()));
        }
    }
    std::int64_t skipped = 0;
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
        source.messageIndex = static_cast<std::int64_t>(i);
        source.sha256 = Sha256Hex(bytes);
        if (const auto found = saved.find(source.messageIndex);
            found != saved.end() && found->second == source.sha256) {
            ++skipped;
            continue;
        }
        target_.SetDocumentSource(source);
        bytes = WithoutLeadingLineEnd(std::move(bytes));
        if (!isImm) {
            bytes = FixUpContentType(std::move(bytes));
        }
        MessageWriteContext context{host_, target_,   *scratch_,    options_.saveHtmlBody,
                                    isImm, QString(), QStringList()};
        if (isImm) {
            scanner->CollectAttachmentNames(bytes.constData(),
                                            static_cast<std::uint64_t>(bytes.size()));
            context.attachmentsFolder = scanner->attachmentsFolder;
            context.attachmentNames = scanner->attachmentNames;
        }
        const MessageWriteResult result =
            WriteMessageDocument(context, folder, bytes, folderName, itemNumber, total);
        if (isImm) {
            scanner->attachmentNames.clear();
        }
        if (result.saved) {
            ++savedCount_;
            uncommitted_.push_back({folderName, result.subject, itemNumber, total});
        } else {
            LogNotSaved(folderName, result.subject, itemNumber, total, result.reason);
        }
        CommitBatchIfDue();
    }
    target_.SetDocumentSource(std::nullopt);
    folder.SaveAndClose();
    CommitBatch();
    if (resume) {
        skippedCount_ += skipped;
        host_.AppendLog(MessagesSkippedLine(skipped, folderName));
    }
    host_.SetProgressPos(ProgressValue(count));
    return 1;
}

void SaveJob::CommitBatchIfDue() {
    const auto uncommitted = static_cast<std::size_t>(target_.UncommittedDocumentCount());
    while (uncommitted_.size() > uncommitted) {
        uncommitted_.pop_front();  // committed along with a large attachment
    }
    if (target_.BatchLost() || target_.BatchDue()) {
        CommitBatch();
    }
}

void SaveJob::CommitBatch() {
    const NsfStatus status = target_.CommitBatch();
    if (status != kNsfOk) {
        const QString reason =
            QStringLiteral("the database lost the batch of messages it was writing: %1")
                .arg(NsfStatusText(status));
        for (const UncommittedMessage& message : uncommitted_) {
            --savedCount_;
            LogNotSaved(message.folderName, message.subject, message.itemNumber, message.total,
                        reason);
        }
    }
    uncommitted_.clear();
}

void SaveJob::LogNotSaved(const QString& folderName, const QString& subject,
                          std::int64_t itemNumber, std::int64_t total, const QString& reason) {
    ++notSavedCount_;
    host_.AppendLog(MessageNotSavedLine(folderName, subject, itemNumber, total, reason));
}

}  // namespace vp
