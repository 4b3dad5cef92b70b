// A writer killed at a random moment loses nothing it reported as saved and leaves no
// partial document behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "nsf_test_support.h"

namespace vp::test {
namespace {

// Form, SendTo, From, CopyTo, Subject, PostedDate and Type, plus two Body pieces appended as
// separate items, make 9. The checks read SendTo at 1, Subject at 4 and the Body pieces at 7 and
// 8.
constexpr int kItemsPerDocument = 9;

// 300 KiB plus n % 1000 bytes, each byte (i + n) % 253. For n = 1000003 that is 307203 bytes
// starting at 31, so the parent can rebuild any document's content from its number alone.
QByteArray AttachmentContent(std::int64_t n) {
    QByteArray content(300 * 1024 + static_cast<int>(n % 1000), Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>((i + n) % 253);
    }
    return content;
}

// Piece 0 is 2000 bytes and piece 1 is 2500, each one letter 'a' + (n + piece) % 26.
QByteArray BodyPiece(std::int64_t n, int piece) {
    return QByteArray(2000 + piece * 500, static_cast<char>('a' + (n + piece) % 26));
}

bool HasAttachment(std::int64_t n) {
    return n % 3 == 0;
}

// The child: saves numbered documents in a loop and reports each number once it is saved
// and filed. Never returns.
[[noreturn]] void WriteUntilKilled(const QString& store, const QString& scratch, std::int64_t first,
                                   int reportFd) {
    // The forked child shares the parent's initialised session; it registers its thread.
    LNNotesSession session;
    LNDatabase database;
    // Each early stop uses its own exit code (2 to 6), and _exit skips the atexit handlers and
    // stdio flushing the child inherited from the parent. The parent's WIFSIGNALED assert fails on
    // any of these exits.
    if (session.InitThread() != kNsfOk || session.GetDatabase(Narrow(store), &database) != kNsfOk ||
        database.Open() != kNsfOk) {
        ::_exit(2);
    }
    LNViewFolder inbox;
    if (database.GetViewFolder("($Inbox)", &inbox) != kNsfOk) {
        ::_exit(3);
    }
    for (std::int64_t n = first;; ++n) {
        LNDocument document;
        database.CreateDocument(&document);
        // Writes value as a one-entry text item named name.
        auto text = [&](const char* name, const QString& value) {
            LNText item;
            LNString narrow;
            LNStringTranslate(value, 0, &narrow);
            item.SetValue(narrow, true);
            return document.CreateItem(name, item, 4, kItemReplace);
        };
        NsfStatus status = text("Form", QStringLiteral("Memo"));
        status |= text("SendTo", QStringLiteral("to%1@example.org").arg(n));
        status |= text("From", QStringLiteral("from%1@example.org").arg(n));
        status |= text("CopyTo", QStringLiteral("cc%1@example.org").arg(n));
        status |= text("Subject", QStringLiteral("Message %1").arg(n));
        LNDatetime when;
        // Month and day come from n and stay valid because day never exceeds 28. For n = 1000003
        // that gives 2009-08-12 19:43.
        when.SetDate(1 + n % 12, 1 + n % 28, 2009);
        when.SetTime(n % 24, n % 60, 0, 0);
        LNDatetimes posted;
        posted.SetValue(when);
        status |= document.CreateItem("PostedDate", posted, 4, kItemReplace);
        status |= text("Type", QStringLiteral("Memo"));
        for (int piece = 0; piece < 2; ++piece) {
            const QByteArray body = BodyPiece(n, piece);
            status |= document.CreateItem("Body", 21, body.constData(),
                                          static_cast<std::uint32_t>(body.size()), 8, kItemAppend);
        }
        // The scratch file is deleted right after CreateAttachment and before Save. The content of
        // a reported document is still checked later, so the document must already hold it by
        // then.
        if (HasAttachment(n)) {
            const QString path = scratch + QStringLiteral("/part-%1.bin").arg(n);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(AttachmentContent(n)) < 0) {
                ::_exit(4);
            }
            file.close();
            status |= document.CreateAttachment(Narrow(path), "", true);
            QFile::remove(path);
        }
        status |= document.Save(0);
        status |= inbox.FolderAddDocument(document);
        // A failed step ends the child without a report, so every reported number passed every
        // step.
        if (status != kNsfOk) {
            ::_exit(5);
        }
        // The number is written only after Save and FolderAddDocument, so a reported document is
        // both saved and filed. A short write stops the child.
        const QByteArray line = QByteArray::number(n) + '\n';
        if (::write(reportFd, line.constData(), static_cast<size_t>(line.size())) != line.size()) {
            ::_exit(6);
        }
    }
}

// Reads reported numbers until the deadline; returns them.
std::set<std::int64_t> CollectReports(int fd, std::chrono::milliseconds delay,
                                      QByteArray* pending) {
    std::set<std::int64_t> reported;
    const auto deadline = std::chrono::steady_clock::now() + delay;
    bool started = false;
    // Appends data to pending and moves each complete line into reported. A trailing partial line
    // stays in pending for the caller.
    auto take = [&](const QByteArray& data) {
        *pending += data;
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            reported.insert(pending->left(end).toLongLong());
            pending->remove(0, end + 1);
        }
    };
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        // The clock starts once the child saved its first document, so the kill always
        // lands in the middle of the work, not during start-up.
        if (started && now >= deadline) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // Before the first report, poll waits up to 10 s. After it, poll waits the remaining time
        // plus 1 ms, since the cast truncates to whole milliseconds and could wake just before the
        // deadline.
        const int timeout =
            started ? static_cast<int>(
                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                              .count()) +
                          1
                    : 10000;
        // Once started, a poll timeout loops back so the deadline check at the top ends the
        // collection.
        if (::poll(&p, 1, timeout) <= 0) {
            if (!started) {
                break;  // the child never got going; the caller sees no reports
            }
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read of 0 means every write end is closed, so nothing more can arrive.
        if (got <= 0) {
            break;
        }
        take(QByteArray(buffer, got));
        // The deadline starts counting at the first parsed number.
        started = started || !reported.empty();
    }
    return reported;
}

// VP_CRASH_SEED when it is set (a number), a fresh random seed otherwise.
std::uint32_t CrashSeed() {
    // A value that fails to parse records a test failure and falls back to a random seed rather
    // than stopping.
    const QByteArray chosen = qgetenv("VP_CRASH_SEED");
    if (!chosen.isEmpty()) {
        bool ok = false;
        const std::uint32_t seed = chosen.toUInt(&ok);
        if (ok) {
            return seed;
        }
        ADD_FAILURE() << "VP_CRASH_SEED is not a number: " << chosen.toStdString();
    }
    return std::random_device{}();
}

using CrashTest = NsfStoreTest;

TEST_F(CrashTest, KilledWriterLosesNothingSavedAndLeavesNoPartialDocument) {
    const QString store = PathOf(QStringLiteral("Output.nsf"));
    {
        LNDatabase database = NewDatabase();
        ASSERT_EQ(database.Close(), kNsfOk);
    }
    const QString scratch = PathOf(QStringLiteral("scratch"));
    ASSERT_TRUE(QDir().mkpath(scratch));

    // The seed picks the kill delays. It is printed, and VP_CRASH_SEED=<seed> replays the same
    // delays (where the kill lands still depends on how fast the machine is at the time).
    const std::uint32_t seed = CrashSeed();
    std::cout << "crash test seed: " << seed << " (replay with VP_CRASH_SEED=" << seed << ")\n";
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE(testing::Message() << "VP_CRASH_SEED=" << seed);
    std::mt19937 random(seed);
    // Each round kills the writer 20 to 400 ms after its first report.
    std::uniform_int_distribution<int> delays(20, 400);
    std::set<std::int64_t> allReported;
    // Six rounds each fork a new writer on the same store, so every round also reopens what the
    // previous kill left.
    for (int round = 0; round < 6; ++round) {
        const auto delay = std::chrono::milliseconds(delays(random));
        SCOPED_TRACE(testing::Message()
                     << "round " << round << ", kill after " << delay.count() << " ms");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            // Numbers start at (round + 1) * 1000000, so round 2 counts from 3000000 and no two
            // rounds reuse a number or a subject.
            WriteUntilKilled(store, scratch, (round + 1) * 1000000LL, fds[1]);
        }
        ::close(fds[1]);
        QByteArray pending;
        std::set<std::int64_t> reported = CollectReports(fds[0], delay, &pending);
        ::kill(child, SIGKILL);
        int waitStatus = 0;
        // Reaping the child first means the drain below reads only what was already in the pipe.
        ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
        // Whatever reached the pipe before the kill was saved as well.
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
            pending += QByteArray(buffer, got);
        }
        ::close(fds[0]);
        // Only complete lines would be non-empty; the empty piece after the last newline is
        // skipped.
        for (const QByteArray& line : pending.split('\n')) {
            if (!line.isEmpty()) {
                reported.insert(line.toLongLong());
            }
        }
        ASSERT_TRUE(WIFSIGNALED(waitStatus))
            << "the writer stopped by itself with status " << WEXITSTATUS(waitStatus);
        ASSERT_FALSE(reported.empty()) << "the writer saved nothing before the kill";
        allReported.insert(reported.begin(), reported.end());

        // The store opens (recovering what the writer left) and drops staged attachments.
        LNDatabase database;
        ASSERT_EQ(session.GetDatabase(Narrow(store), &database), kNsfOk);
        // Opening and closing through LNDatabase is the step that recovers the file before it is
        // read raw.
        ASSERT_EQ(database.Open(), kNsfOk);
        ASSERT_EQ(database.Close(), kNsfOk);

        const NsfContents contents = ReadContents(store);
        std::set<std::int64_t> stored;
        std::map<std::int64_t, std::int64_t> noteOf;  // document number -> note id
        for (const NsfNoteRecord& document : contents.documents) {
            // Any document missing an item counts as partial and fails the round.
            ASSERT_EQ(document.items.size(), std::size_t{kItemsPerDocument})
                << "partial document " << document.noteId;
            ASSERT_EQ(document.items[4].name, QStringLiteral("Subject"));
            const QString subject = document.items[4].texts.value(0);
            ASSERT_TRUE(subject.startsWith(QStringLiteral("Message "))) << subject.toStdString();
            // "Message " is 8 characters, so mid(8) is the document number.
            const std::int64_t n = subject.mid(8).toLongLong();
            stored.insert(n);
            noteOf[n] = document.noteId;
            EXPECT_EQ(document.items[1].texts.value(0), QStringLiteral("to%1@example.org").arg(n));
            EXPECT_EQ(document.items[7].raw, BodyPiece(n, 0));
            EXPECT_EQ(document.items[8].raw, BodyPiece(n, 1));
            if (HasAttachment(n)) {
                ASSERT_EQ(document.attachments.size(), 1u) << n;
                const QByteArray content = AttachmentContent(n);
                EXPECT_EQ(document.attachments[0].size, content.size());
                EXPECT_EQ(
                    document.attachments[0].sha256,
                    QString::fromLatin1(
                        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
            } else {
                EXPECT_TRUE(document.attachments.empty()) << n;
            }
        }
        // Numbers from all earlier rounds are checked too, so a later kill must not lose what an
        // earlier round saved.
        for (std::int64_t n : allReported) {
            EXPECT_TRUE(stored.count(n) == 1) << "document " << n << " was reported saved";
        }
        // At most the one document in flight may have been saved without its report.
        EXPECT_LE(stored.size(), allReported.size() + round + 1);
        // The first of the two folders is taken as the inbox.
        ASSERT_EQ(contents.folders.size(), 2u);
        std::set<std::int64_t> filed(contents.folders[0].documents.begin(),
                                     contents.folders[0].documents.end());
        for (std::int64_t n : allReported) {
            EXPECT_TRUE(filed.count(noteOf[n]) == 1) << "document " << n << " is not in the inbox";
        }
        // The extracted content of a reported attachment is the original.
        NsfReader reader;
        ASSERT_EQ(reader.Open(store), kNsfOk);
        // Uses the first reported number divisible by 3, if any, and compares the extracted file
        // byte for byte with its rebuilt content.
        const auto withAttachment =
            std::find_if(allReported.begin(), allReported.end(), HasAttachment);
        if (withAttachment != allReported.end()) {
            QStringList written;
            ASSERT_EQ(reader.ExtractAttachments(noteOf[*withAttachment],
                                                PathOf(QStringLiteral("check")), &written),
                      kNsfOk);
            ASSERT_EQ(written.size(), 1);
            QFile extracted(written[0]);
            ASSERT_TRUE(extracted.open(QIODevice::ReadOnly)) << written[0].toStdString();
            EXPECT_TRUE(extracted.readAll() == AttachmentContent(*withAttachment))
                << "document " << *withAttachment;
            extracted.remove();
        }
    }
    // The total of reported documents across all rounds is recorded with the test result.
    RecordProperty("documents_saved", static_cast<int>(allReported.size()));
}

}  // namespace
}  // namespace vp::test
