#include "nsfexport/save_job.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/job_host.h"
#include "app/stopped_line.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_sources.h"
#include "mailbox/message_block.h"
#include "mailbox/message_marks.h"
#include "nsfexport/message_document_writer.h"
#include "nsfexport/message_filing.h"
#include "nsfexport/message_source.h"
#include "nsfexport/save_log_lines.h"
#include "platform/files/scratch_files.h"
#include "platform/mime/message.h"
#include "platform/mime/message_component.h"
#include "platform/mime/mime_error.h"
#include "reader/content_type_fix_up.h"

namespace vp {

namespace {

QString SourceChangedLine(const QString& path) {
    return QStringLiteral(
               "%1 has changed since its messages were saved (other size or time): saving all "
               "its messages anew.")
        .arg(path);
}

QString SourceGrewLine(const QString& path) {
    return QStringLiteral(
               "%1 grew after it was scanned: the messages added since are not saved (open it "
               "again to save them).")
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

// What a resumed save goes by, of one mailbox: the records the database holds of it (in its
// folder and in "($Trash)"). A mailbox file's messages are known by their index in the file
// as it is now; a mailbox of one file per message changes a message at a time (mail arrives,
// a file moves from new/ to cur/), so its messages are known by their digests wherever they
// stand.
struct ResumeRecords {
    explicit ResumeRecords(bool messageFiles) : byDigest(messageFiles) {}

    // One record of the mailbox whose identity (as it is now) is file.
    void Take(const NsfDocumentSource& record, const NsfDocumentSource& file) {
        anyRecord = true;
        if (byDigest) {
            ++digests[record.sha256];
        } else if (SameSourceFile(record, file)) {
            byIndex.Add(record.messageIndex, record.sha256);
        }
    }
    // Records of the mailbox file, none of it as it is now.
    bool Changed() const { return !byDigest && anyRecord && byIndex.empty(); }

    bool byDigest;
    bool anyRecord = false;
    HeldMessageTable byIndex;        // sealed once every record is taken
    QHash<QByteArray, int> digests;  // documents held of each digest
};

// How many messages of scanner a resumed save skips by held, as Prepare decides. A mailbox
// file unchanged in length and time is taken to hold the same bytes, so its messages are not
// read again here; a mailbox of message files is, for their digests.
std::int64_t CountHeld(ResumeRecords& held, CMailboxFile& scanner) {
    const auto total = static_cast<std::int64_t>(scanner.MessageCount());
    if (!held.byDigest) {
        return held.byIndex.CountBelow(total);
    }
    std::int64_t count = 0;
    QByteArray bytes;
    for (std::int64_t index = 0; index < total && !held.digests.isEmpty(); ++index) {
        if (!scanner.ReadBlock(static_cast<std::size_t>(index), bytes)) {
            continue;  // the save will say why
        }
        if (const auto found = held.digests.find(Sha256Hex(bytes)); found != held.digests.end()) {
            ++count;
            if (--found.value() == 0) {
                held.digests.erase(found);
            }
        }
    }
    return count;
}

}  // namespace

bool HeldMessageTable::Digest(const QByteArrayView& hex, std::array<unsigned char, 32>* digest) {
    if (hex.size() != 64) {
        return false;
    }
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;  // the store and Sha256Hex write lower case only
    };
    for (std::size_t i = 0; i < digest->size(); ++i) {
        const int high = nibble(hex[static_cast<qsizetype>(2 * i)]);
        const int low = nibble(hex[static_cast<qsizetype>(2 * i + 1)]);
        if (high < 0 || low < 0) {
            return false;
        }
        (*digest)[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

void HeldMessageTable::Add(std::int64_t index, const QByteArrayView& sha256Hex) {
    Entry entry{index, {}};
    if (Digest(sha256Hex, &entry.digest)) {
        entries_.push_back(entry);
    }
}

void HeldMessageTable::Seal() {
    const auto byIndex = [](const Entry& a, const Entry& b) { return a.index < b.index; };
    if (!std::is_sorted(entries_.begin(), entries_.end(), byIndex)) {  // ($Trash)'s come last
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.index != b.index ? a.index < b.index : a.digest < b.digest;
        });
    }
}

bool HeldMessageTable::Holds(std::int64_t index, const QByteArrayView& sha256Hex) const {
    std::array<unsigned char, 32> digest{};
    if (!Digest(sha256Hex, &digest)) {
        return false;
    }
    const auto [first, last] =
        std::equal_range(entries_.begin(), entries_.end(), Entry{index, {}},
                         [](const Entry& a, const Entry& b) { return a.index < b.index; });
    return std::any_of(first, last, [&](const Entry& entry) { return entry.digest == digest; });
}

std::int64_t HeldMessageTable::CountBelow(std::int64_t total) const {
    std::int64_t count = 0;
    std::int64_t last = -1;
    for (const Entry& entry : entries_) {  // sorted: an index held twice counts once
        if (entry.index >= 0 && entry.index < total && entry.index != last) {
            ++count;
        }
        last = entry.index;
    }
    return count;
}

HeldMessageTable HeldMessages(const std::vector<NsfDocumentSource>& records,
                              const NsfDocumentSource& file) {
    HeldMessageTable held;
    for (const NsfDocumentSource& record : records) {
        if (SameSourceFile(record, file)) {
            held.Add(record.messageIndex, record.sha256);
        }
    }
    held.Seal();
    return held;
}

std::vector<HeldMailbox> HeldMessagesOfTickedMailboxes(NotesTarget& target,
                                                       const QString& databasePath,
                                                       const FolderTreeModel& tree,
                                                       const MailboxSources& sources) {
    std::vector<HeldMailbox> result;
    // The folder names as the job gives them, in the same walk.
    DistinctFolderNames folderNames;
    for (TreeItem item = tree.GetRootItem(); item != kNoTreeItem;
         item = tree.NextTickedItem(item)) {
        const MailboxEntry* entry = sources.Entry(tree.GetItemData(item));
        if (tree.GetParentItem(item) == kNoTreeItem || entry == nullptr) {
            continue;
        }
        QString folderName;
        if (entry->folderName.isEmpty()) {
            folderName = FolderTreeModel::FolderNameFromLabel(tree.GetItemText(item));
            folderNames.Share(folderName, entry->path);
        } else {
            folderName = folderNames.Claim(entry->folderName, entry->path);
        }
        if (!entry->scanner) {
            continue;
        }
        CMailboxFile& scanner = *entry->scanner;
        const NsfDocumentSource identity = MailboxIdentity(scanner);
        ResumeRecords records(scanner.IsMessageFiles());
        if (target.ReadHeldSources(databasePath, folderName, identity.path,
                                   [&](const NsfDocumentSource& record) {
                                       records.Take(record, identity);
                                   }) != kNsfOk) {
            continue;  // the job says what is wrong with the database
        }
        records.byIndex.Seal();
        const std::int64_t held = CountHeld(records, scanner);
        if (held > 0) {
            result.push_back({folderName, held, static_cast<std::int64_t>(scanner.MessageCount())});
        }
    }
    return result;
}

QString SaveOnlyTheOthersQuestion(const QString& databasePath,
                                  const std::vector<HeldMailbox>& held) {
    std::int64_t heldCount = 0;
    std::int64_t total = 0;
    QStringList names;
    for (const HeldMailbox& mailbox : held) {
        heldCount += mailbox.held;
        total += mailbox.total;
        names.append(mailbox.folderName);
    }
    return QStringLiteral("%1 already holds %2 of the %3 messages of %4. Save only the other %5?")
        .arg(databasePath, QString::number(heldCount), QString::number(total),
             names.join(QStringLiteral(", ")), QString::number(total - heldCount));
}

SaveJob::SaveJob(JobHost& host, MailboxSources& sources, FolderTreeModel& tree,
                 SaveOptions& options, NotesTarget& target)
    : host_(host), sources_(sources), tree_(tree), options_(options), target_(target) {}

SaveJob::~SaveJob() = default;

int SaveJob::RunSaveJob() {
    host_.running.Set(1);
    NotesThreadRegistration registration;

    const NsfStatus status = target_.OpenTargetDatabase(host_, options_, clock());
    if (status != kNsfOk) {
        failureText_ = target_.LastError();
        stopped_ = target_.StoppedWhileWaiting();
        registration.Term();
        target_.existingDatabaseMode = false;
        host_.running.Set(0);
        if (status == kNsfBusy) {
            // The database exists and is left alone: say who has it, not that it was not made.
            host_.AppendLog(failureText_);
            host_.Notice(failureText_, NoticeIcon::Information, NoticeButtons::Ok);
        } else {
            // The line first: the log shows the reason while the box is up.
            host_.AppendLog(DatabaseNotCreatedLine(failureText_));
            host_.Notice(DatabaseNotCreatedText(failureText_), NoticeIcon::None, NoticeButtons::Ok);
        }
        return 0;
    }

    TreeItem first = kNoTreeItem;
    host_.RunOnUi([&] { first = tree_.GetRootItem(); });
    host_.ShowProgress(true);
    host_.SetProgressPos(0);
    TargetFolder folder;
    target_.fallbackFolderCount = 0;
    totalCount_ = TickedMessageCount(first);
    SaveCheckedFolders(first, folder);
    CloseFilingFolders();

    CommitBatch();
    CloseDatabase();
    registration.Term();
    target_.existingDatabaseMode = false;
    host_.ShowProgress(false);
    host_.running.Set(0);
    const SaveCounts counts{savedCount_, notSavedCount_, totalCount_, stopped_, skippedCount_};
    if (writeFailed_) {
        // A failed job never reads as a finished one: no completion line.
        if (notSavedCount_ > 0) {
            host_.AppendLog(MessagesNotSavedCountLine(notSavedCount_));
        }
        if (!closeFailureText_.isEmpty() && closeFailureText_ != failureText_) {
            host_.AppendLog(closeFailureText_);
        }
        host_.AppendLog(failureText_);
        host_.Notice(SaveFailedBoxText(failureText_, counts, target_.DatabasePath()),
                     NoticeIcon::Information, NoticeButtons::Ok);
        return 1;
    }
    if (stopped_) {
        host_.AppendLog(
            StoppedAfterMessagesLine(savedCount_ + notSavedCount_ + skippedCount_, totalCount_));
    }
    if (notSavedCount_ > 0) {
        host_.AppendLog(MessagesNotSavedCountLine(notSavedCount_));
    }
    host_.AppendLog(SaveCompletedLine(options_.savePath));
    host_.Notice(SaveCompletedBoxText(counts, target_.DatabasePath()), NoticeIcon::Information,
                 NoticeButtons::Ok);
    return 1;
}

void SaveJob::SaveCheckedFolders(TreeItem item, TargetFolder& folder) {
    while (item != kNoTreeItem && !writeFailed_) {
        if (!host_.running.IsRunning()) {
            stopped_ = true;
            break;
        }
        QString name = FolderNameForItem(item);
        if (!name.isEmpty() && currentFromWalk_) {
            QString note;
            name = folderNames_.Claim(name, sources_.selectedPath, &note);
            if (!note.isEmpty()) {
                host_.AppendLog(note);
            }
        } else if (!name.isEmpty()) {
            folderNames_.Share(name, sources_.selectedPath);
        }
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

std::int64_t SaveJob::TickedMessageCount(TreeItem first) {
    std::int64_t total = 0;
    host_.RunOnUi([&] {
        for (TreeItem item = first; item != kNoTreeItem; item = tree_.NextTickedItem(item)) {
            if (tree_.GetParentItem(item) == kNoTreeItem) {
                continue;
            }
            const MailboxEntry* entry = sources_.Entry(tree_.GetItemData(item));
            if (entry != nullptr && entry->scanner) {
                total += static_cast<std::int64_t>(entry->scanner->MessageCount());
            }
        }
    });
    return total;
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
        currentFromWalk_ = !entry->folderName.isEmpty();
        name = entry->folderName.isEmpty()
                   ? FolderTreeModel::FolderNameFromLabel(tree_.GetItemText(item))
                   : entry->folderName;
    });
    return name;
}

struct SaveJob::PreparedMessage {
    bool readFailed = false;
    QString readError;
    bool skipped = false;  // resume: the folder holds it already
    NsfDocumentSource source;
    std::unique_ptr<mime::Message> message;
    MessageFields fields;          // read along with opening it
    std::exception_ptr openError;  // what opening the message threw
    QStringList attachmentNames;   // .imm: the message's "[%ImFilePath%]" references
    MessageMarks marks;
};

// The messages read ahead, handed to the writer in the messages' order although several
// threads prepare them: a parser claims the next index, prepares it and puts it in that
// index's slot. At most capacity messages are in hand at once, so memory stays flat whatever
// the size of the mailbox. Each side wakes the other only when it waits: parsers, once the
// slots were full, only when half of them are free again.
class SaveJob::ReadAheadQueue {
public:
    ReadAheadQueue(std::size_t capacity, std::uint64_t count)
        : slots_(std::max<std::size_t>(capacity, 1)), count_(count) {}

    // The next message for a parser to prepare, once there is room for it; none when every
    // message is taken or the writer has given up. Messages the writer is done with are
    // freed here, on a parsing thread.
    std::optional<std::uint64_t> Claim() {
        std::vector<std::unique_ptr<mime::Message>> retired;
        std::unique_lock lock(mutex_);
        retired.swap(retired_);
        if (!abandoned_ && nextClaim_ < count_ && nextClaim_ - nextPop_ >= slots_.size()) {
            ++parsersWaiting_;
            roomFree_.wait(
                lock, [&] { return abandoned_ || nextClaim_ - nextPop_ <= slots_.size() / 2; });
            --parsersWaiting_;
        }
        if (abandoned_ || nextClaim_ >= count_) {
            return std::nullopt;
        }
        return nextClaim_++;
    }

    void Put(std::uint64_t index, PreparedMessage message) {
        std::lock_guard lock(mutex_);
        if (abandoned_) {
            return;
        }
        slots_[index % slots_.size()] = std::move(message);
        if (writerWaiting_ && index == nextPop_) {
            itemReady_.notify_one();
        }
    }

    PreparedMessage Pop() {
        std::unique_lock lock(mutex_);
        std::optional<PreparedMessage>& slot = slots_[nextPop_ % slots_.size()];
        if (!slot) {
            writerWaiting_ = true;
            itemReady_.wait(lock, [&] { return slot.has_value(); });
            writerWaiting_ = false;
        }
        PreparedMessage message = std::move(*slot);
        slot.reset();
        ++nextPop_;
        if (parsersWaiting_ > 0 && nextClaim_ - nextPop_ <= slots_.size() / 2) {
            roomFree_.notify_all();
        }
        return message;
    }

    // A message the writer is done with, for a parser to free.
    void Retire(std::unique_ptr<mime::Message> message) {
        if (message) {
            std::lock_guard lock(mutex_);
            retired_.push_back(std::move(message));
        }
    }

    // The writer takes no more: the parsers stop at their next message.
    void Abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        for (std::optional<PreparedMessage>& slot : slots_) {
            slot.reset();
        }
        roomFree_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable itemReady_;
    std::condition_variable roomFree_;
    std::vector<std::optional<PreparedMessage>> slots_;  // message i waits in slot i % size
    std::vector<std::unique_ptr<mime::Message>> retired_;
    std::uint64_t count_;
    std::uint64_t nextClaim_ = 0;
    std::uint64_t nextPop_ = 0;
    int parsersWaiting_ = 0;
    bool writerWaiting_ = false;
    bool abandoned_ = false;
};

SaveJob::PreparedMessage SaveJob::Prepare(CMailboxFile& scanner, std::mutex& scannerMutex,
                                          bool isImm, int saveHtmlBody, NsfDocumentSource source,
                                          const HeldMessageTable& saved,
                                          QHash<QByteArray, int>* savedDigests,
                                          std::uint64_t index) {
    PreparedMessage prepared;
    QByteArray bytes;
    // The scanner keeps its error text and attachment names for one caller at a time.
    std::unique_lock scannerLock(scannerMutex);
    if (!scanner.ReadBlock(static_cast<std::size_t>(index), bytes)) {
        prepared.readFailed = true;
        prepared.readError = scanner.ErrorString();
        if (!scanner.offsets.empty() && scanner.SourceLength() < scanner.offsets.back()) {
            prepared.readError += QStringLiteral(" (the file is shorter than when it was scanned)");
        }
        return prepared;
    }
    // Every MBOX block after the first begins with the line feed before its "From " line;
    // one that does not was rewritten since the scan, and its bytes are not that message.
    // The first block is checked by where the second begins.
    const auto separatorAt = [&scanner](std::size_t block, const QByteArray& blockBytes) {
        if (block == 0) {
            QByteArray next;
            return scanner.MessageCount() < 2 || !scanner.ReadBlock(1, next) ||
                   next.startsWith(QByteArrayView("\nFrom "));
        }
        return blockBytes.startsWith(QByteArrayView("\nFrom "));
    };
    if (!isImm && !scanner.IsMessageFiles() &&
        !separatorAt(static_cast<std::size_t>(index), bytes)) {
        prepared.readFailed = true;
        prepared.readError =
            QStringLiteral(
                "message %1 no longer begins where the scan found it: the file changed "
                "since it was scanned")
                .arg(index + 1);
        return prepared;
    }
    // A maildir keeps a message's read and deleted marks in its file's name and place.
    std::optional<MaildirState> maildir;
    if (const auto mark = scanner.MaildirMarkOf(static_cast<std::size_t>(index))) {
        maildir = MaildirState{mark->inNew, mark->flags};
    }
    scannerLock.unlock();
    source.messageIndex = static_cast<std::int64_t>(index);
    source.sha256 = Sha256Hex(bytes);
    if (saved.Holds(source.messageIndex, source.sha256)) {
        prepared.skipped = true;
        return prepared;
    }
    if (savedDigests != nullptr) {
        const std::lock_guard digestLock(scannerMutex);  // the parsers share the counts
        if (const auto held = savedDigests->find(source.sha256);
            held != savedDigests->end() && held.value() > 0) {
            --held.value();
            prepared.skipped = true;
            return prepared;
        }
    }
    prepared.source = std::move(source);
    bytes = MessageOfBlock(std::move(bytes));
    prepared.marks = ReadMessageMarks(bytes, maildir);
    if (!isImm) {
        bytes = FixUpContentType(std::move(bytes));
    }
    if (isImm) {
        scannerLock.lock();
        scanner.CollectAttachmentNames(bytes.constData(), static_cast<std::uint64_t>(bytes.size()));
        prepared.attachmentNames = std::move(scanner.attachmentNames);
        scanner.attachmentNames.clear();
        scannerLock.unlock();
    }
    if (mime::MessageComponentInitialized()) {
        try {
            prepared.message = mime::Message::OpenBytes(bytes);
            prepared.fields = ReadMessageFields(*prepared.message, saveHtmlBody);
        } catch (...) {
            prepared.openError = std::current_exception();
        }
    }
    return prepared;
}

int SaveJob::SaveMailbox(TargetFolder folder, const QString& folderName) {
    CMailboxFile* scanner = sources_.currentScanner;
    const bool isImm = sources_.currentIsImm;
    const int saveHtmlBody = options_.saveHtmlBody;
    NsfDocumentSource source = scanner != nullptr ? MailboxIdentity(*scanner) : NsfDocumentSource();
    // Resume: what the database holds of this mailbox as it is now.
    ResumeRecords held(scanner != nullptr && scanner->IsMessageFiles());
    if (resume && scanner != nullptr) {
        // Read a record at a time: a folder may hold millions of documents from this file.
        target_.ForEachHeldSource(folder, source.path, [&](const NsfDocumentSource& record) {
            held.Take(record, source);
        });
        held.byIndex.Seal();
        if (held.Changed()) {
            host_.AppendLog(SourceChangedLine(scanner->Path()));
        }
    }
    const HeldMessageTable& saved = held.byIndex;
    QHash<QByteArray, int>* digests = held.byDigest ? &held.digests : nullptr;
    std::int64_t skipped = 0;
    std::int64_t deleted = 0;
    const std::uint64_t count = scanner != nullptr ? scanner->MessageCount() : 0;
    host_.SetProgressRange(0, ProgressValue(count));
    host_.SetProgressPos(0);
    const auto total = static_cast<std::int64_t>(count);
    std::int64_t itemNumber = 0;
    // The next message, read and opened here or by the parsing threads.
    std::uint64_t nextIndex = 0;
    std::mutex scannerMutex;
    std::unique_ptr<ReadAheadQueue> queue;
    std::vector<std::thread> parsers;
    if (scanner != nullptr && readAhead > 0 && count > 1) {
        queue = std::make_unique<ReadAheadQueue>(static_cast<std::size_t>(readAhead), count);
        const unsigned threads = parserThreads > 0
                                     ? static_cast<unsigned>(parserThreads)
                                     : std::max(1U, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < std::min<std::uint64_t>(threads, count); ++t) {
            parsers.emplace_back([&, scanner] {
                while (const std::optional<std::uint64_t> index = queue->Claim()) {
                    queue->Put(*index, Prepare(*scanner, scannerMutex, isImm, saveHtmlBody, source,
                                               saved, digests, *index));
                }
            });
        }
    }
    const auto next = [&]() -> std::optional<PreparedMessage> {
        if (nextIndex >= count) {
            return std::nullopt;
        }
        const std::uint64_t index = nextIndex++;
        return queue ? queue->Pop()
                     : Prepare(*scanner, scannerMutex, isImm, saveHtmlBody, source, saved, digests,
                               index);
    };
    currentFolder_ = folderName;
    currentTotal_ = total;
    while (host_.running.IsRunning() && !writeFailed_) {
        std::optional<PreparedMessage> prepared = next();
        if (!prepared) {
            break;
        }
        ++itemNumber;
        currentItem_ = itemNumber;
        host_.SetProgressPos(ProgressValue(static_cast<std::uint64_t>(itemNumber)));
        if (prepared->readFailed) {
            LogNotSaved(folderName, QString(), itemNumber, total, prepared->readError);
            continue;
        }
        if (prepared->skipped) {
            ++skipped;
            continue;
        }
        target_.SetDocumentSource(prepared->source);
        MessageWriteContext context{host_, target_,   options_.saveHtmlBody,
                                    isImm, QString(), QStringList()};
        if (isImm) {
            context.attachmentsFolder = scanner->attachmentsFolder;
            context.attachmentNames = std::move(prepared->attachmentNames);
        }
        const MessageFiling filing = FilingOf(prepared->marks, options_.gmailLabels);
        context.unread = filing.unread;
        context.alsoInto = LabelFolders(filing, folderName, itemNumber, total);
        TargetFolder home = folder;
        if (filing.deleted) {
            QString reason;
            if (const TargetFolder* trash = FilingFolder(TrashFolderName(), &reason)) {
                home = *trash;
            } else if (!reason.isEmpty()) {
                host_.AppendLog(TrashNotAFolderLine(reason));
            }
        }
        MessageWriteResult result;
        if (prepared->openError) {
            try {
                std::rethrow_exception(prepared->openError);
            } catch (const mime::MimeError& error) {
                result.reason = error.Reason();
            }
        } else {
            result = WriteMessageDocument(context, home, prepared->message.get(), prepared->fields,
                                          folderName, itemNumber, total);
        }
        if (queue) {
            queue->Retire(std::move(prepared->message));
        }
        if (result.saved) {
            ++savedCount_;
            deleted += filing.deleted ? 1 : 0;
            uncommitted_.push_back({folderName, result.subject, itemNumber, total});
        } else if (result.storeStatus == kNsfDiskFull || result.storeStatus == kNsfIoError) {
            const QString reason = target_.WriteErrorText(result.storeStatus);
            LogNotSaved(folderName, result.subject, itemNumber, total, reason);
            CommitBatch();  // says which saved messages the failure took with it
            FailWrite(reason);
        } else {
            LogNotSaved(folderName, result.subject, itemNumber, total, result.reason);
        }
        if (!writeFailed_) {
            CommitBatchIfDue();
        }
    }
    if (!host_.running.IsRunning() && !writeFailed_ && nextIndex < count) {
        stopped_ = true;  // the user stopped the job before this folder's last message
    }
    if (queue) {
        queue->Abandon();
        for (std::thread& parser : parsers) {
            parser.join();
        }
    }
    if (scanner != nullptr && !writeFailed_ && nextIndex >= count && scanner->ScanComplete() &&
        !scanner->offsets.empty() && scanner->SourceLength() > scanner->offsets.back()) {
        host_.AppendLog(SourceGrewLine(scanner->Path()));
    }
    target_.SetDocumentSource(std::nullopt);
    if (deleted > 0) {
        host_.AppendLog(MessagesMarkedDeletedLine(deleted, folderName));
    }
    const NsfStatus folderSaved = folder.SaveAndClose();
    CommitBatch();
    if (folderSaved == kNsfDiskFull || folderSaved == kNsfIoError) {
        FailWrite(target_.WriteErrorText(folderSaved));
    }
    if (resume) {
        skippedCount_ += skipped;
        host_.AppendLog(MessagesSkippedLine(skipped, folderName));
    }
    host_.SetProgressPos(ProgressValue(count));
    return 1;
}

namespace {

QString FilingFolderFault(const QString& name, NsfStatus status) {
    switch (status) {
        case kNsfBadFolderName:
            return FolderNameFault(name);
        case kNsfNotAFolder:
            return QStringLiteral("a view of the database has that name");
        default:
            return NsfStatusText(status);
    }
}

}  // namespace

const TargetFolder* SaveJob::FilingFolder(const QString& name, QString* reason) {
    auto found = filingFolders_.find(name);
    if (found == filingFolders_.end()) {
        TargetFolder folder;
        const NsfStatus status = target_.OpenFilingFolder(name, folder);
        if (status != kNsfOk) {
            *reason = FilingFolderFault(name, status);
            filingFolders_.emplace(name, std::nullopt);
            return nullptr;
        }
        found = filingFolders_.emplace(name, folder).first;
    }
    return found->second ? &*found->second : nullptr;
}

std::vector<std::pair<QString, TargetFolder>> SaveJob::LabelFolders(const MessageFiling& filing,
                                                                    const QString& folderName,
                                                                    std::int64_t itemNumber,
                                                                    std::int64_t total) {
    std::vector<std::pair<QString, TargetFolder>> folders;
    for (const MessageFiling::LabelFolder& label : filing.labelFolders) {
        QString reason;
        if (const TargetFolder* folder = FilingFolder(label.folder, &reason)) {
            folders.emplace_back(label.folder, *folder);
        } else if (!reason.isEmpty()) {
            host_.AppendLog(
                LabelNotAFolderLine(label.label, reason, folderName, itemNumber, total));
        }
    }
    return folders;
}

void SaveJob::CloseFilingFolders() {
    for (auto& [name, folder] : filingFolders_) {
        if (!folder) {
            continue;
        }
        const NsfStatus status = folder->SaveAndClose();
        if (status == kNsfDiskFull || status == kNsfIoError) {
            FailWrite(target_.WriteErrorText(status));
        }
    }
    filingFolders_.clear();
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
        const QString writeError = target_.WriteErrorText(status);
        const QString reason =
            QStringLiteral("the database lost the batch of messages it was writing: %1")
                .arg(writeError);
        for (const UncommittedMessage& message : uncommitted_) {
            --savedCount_;
            LogNotSaved(message.folderName, message.subject, message.itemNumber, message.total,
                        reason);
        }
        FailWrite(writeError);
    }
    uncommitted_.clear();
}

void SaveJob::CloseDatabase() {
    const NsfStatus status = target_.CloseTargetDatabase();
    if (status == kNsfOk) {
        return;
    }
    // What the job saved is committed, but the file is not finished: a job that ends here
    // has not completed.
    closeFailureText_ = SaveNotClosedLine(target_.WriteErrorText(status));
    if (!writeFailed_) {
        writeFailed_ = true;
        failureText_ = closeFailureText_;
    }
}

void SaveJob::FailWrite(const QString& reason) {
    if (writeFailed_) {
        return;  // the first failure is the one to report
    }
    writeFailed_ = true;
    failureText_ = SaveFailedLine(currentFolder_, currentItem_, currentTotal_, reason);
}

void SaveJob::LogNotSaved(const QString& folderName, const QString& subject,
                          std::int64_t itemNumber, std::int64_t total, const QString& reason) {
    ++notSavedCount_;
    host_.AppendLog(MessageNotSavedLine(folderName, subject, itemNumber, total, reason));
}

}  // namespace vp
