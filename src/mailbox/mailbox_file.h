#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/job_host.h"
#include "app/running_flag.h"
#include "mailbox/offset_table.h"

namespace vp {

class MailboxScan;

// One opened source file and its boundary table: the offsets at which its messages begin.
// Message block i is the byte range [offsets[i], offsets[i + 1]); after a scan that ran to the
// end, the first entry is 0 and the last is the file length. Messages are never copied out
// during the scan; later jobs cut a block out of the still-open file by two offsets.
class CMailboxFile {
public:
    CMailboxFile();
    ~CMailboxFile();
    CMailboxFile(const CMailboxFile&) = delete;
    CMailboxFile& operator=(const CMailboxFile&) = delete;

    // Opens the file for shared reading. False when it cannot be opened; the reason is then
    // in ErrorString().
    bool OpenSource(const QString& path);

    // Opens a mailbox of one file per message (a maildir, a folder of .eml files): message
    // block i is the whole of files[i], read when asked for. The table is built at once from
    // the files' lengths, so that counts, progress and the jobs work as for a mailbox file.
    // mailboxPath names the mailbox (its folder) in Path(). False, with the reason in
    // ErrorString(), when a file cannot be looked at; the table then holds the files before it.
    bool OpenMessageFiles(const QString& mailboxPath, const QStringList& files);

    // Whether the mailbox is made of one file per message.
    bool IsMessageFiles() const { return messageFiles_.has_value(); }
    // The file of message index of such a mailbox; empty otherwise.
    QString MessageFilePath(std::size_t index) const;

    // A maildir message's marks as its file keeps them: whether it sits in new/ (never seen
    // by a mail program), and the flag letters after ":2," in its name ("" when none).
    struct MaildirMark {
        bool inNew = false;
        QByteArray flags;
    };
    // The marks of message index when the mailbox is a maildir; empty otherwise.
    std::optional<MaildirMark> MaildirMarkOf(std::size_t index) const;

    // Builds the table. True when the scan ran (to the end or until stopped); false when a
    // file error ended it (the table then keeps what was found, without end sentinel).
    bool ScanMbox();
    bool ScanImm(const QString& path);

    // The .imm helpers; both read the mapped bytes when the file is mapped.
    bool HeaderFollows(std::uint64_t offset, const QString& path);
    std::uint64_t FindMessageStart(std::uint64_t offset, const QString& path);
    // As FindMessageStart; empty (with the reason in ErrorString()) when the file cannot be
    // read. FindMessageStart then answers the offset itself.
    std::optional<std::uint64_t> TryFindMessageStart(std::uint64_t offset, const QString& path);

    // Raw-byte operations on one block of an .imm container.
    bool CollectAttachmentNames(const char* bytes, std::uint64_t length);
    static QString ExtractRawFrom(const char* bytes, std::uint64_t length);
    static QString ExtractRawTo(const char* bytes, std::uint64_t length);
    static QString ExtractRawSubject(const char* bytes, std::uint64_t length);

    // The bytes of message block index (0-based) through the open file. False (with the
    // reason in ErrorString()) on a read error, an index outside the table, or a block longer
    // than 4 GiB. bytes keeps its allocation (up to 16 MiB) from one call to the next.
    bool ReadBlock(std::size_t index, QByteArray& bytes);

    // The first bytes of message block index, at most maxBytes of them; false (bytes
    // empty) when there is no such block or it cannot be read.
    bool ReadBlockHead(std::size_t index, std::size_t maxBytes, QByteArray& bytes);

    // Number of messages in the table: entries minus one, 0 below two entries.
    std::uint64_t MessageCount() const;

    // True when the last scan appended its end sentinel.
    bool ScanComplete() const { return scanComplete_; }
    // The byte position at which the last scan obeyed a stop request; empty when it did not.
    std::optional<std::uint64_t> StoppedAt() const { return stoppedAt_; }
    // The length of the open source file.
    // Of a mailbox of message files: the sum of their lengths when it was opened.
    std::uint64_t SourceLength() const;

    QString ErrorString() const { return errorString_; }
    QString Path() const { return messageFiles_ ? mailboxPath_ : file_.fileName(); }

    OffsetTable offsets;
    QStringList attachmentNames;
    QString attachmentsFolder;        // "<folder of the container>/Attachments/" for .imm sources
    JobHost* notifyWindow = nullptr;  // receives WM_PROGRESS_RANGE / WM_PROGRESS_POS
    const RunningFlag* runningFlag = nullptr;  // consulted by CollectAttachmentNames, HeaderFollows
    std::atomic<unsigned char> keepGoing{1};   // stop latch: 0 = a stop was requested

    // For tests and benchmarks: run the scan through the streaming read (force) or the mapped
    // file (!force, unless the file cannot be mapped), reading readSize bytes at a time (0: the
    // normal size). Without it a scan takes the faster path for its format.
    void ForceStreamingFallback(bool force, std::size_t readSize = 0) {
        forceFallback_ = force;
        fallbackReadSize_ = readSize;
    }

private:
    friend class MailboxScan;

    QFile file_;
    // The whole file while a scan has it mapped; null otherwise.
    const char* mapped_ = nullptr;
    std::uint64_t mappedLength_ = 0;
    QString errorString_;
    bool scanComplete_ = false;
    std::optional<bool> forceFallback_;
    std::optional<std::uint64_t> stoppedAt_;
    std::size_t fallbackReadSize_ = 0;
    // The files of a mailbox of one file per message, in message order.
    std::optional<QStringList> messageFiles_;
    QString mailboxPath_;
};

// The Stop command's effect: clear the RunningFlag and the stop latch of the current scanner.
void RequestStop(RunningFlag& running, CMailboxFile* currentScanner);

}  // namespace vp
