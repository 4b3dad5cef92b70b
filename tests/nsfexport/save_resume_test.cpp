// Resume: a save killed at any moment and run again with resume ends with every message in
// the database exactly once, in its folder; a source that changed meanwhile is saved anew.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <map>

#include "platform/notes/ln_notes_session.h"
#include "save_test_support.h"

namespace vp::test {
namespace {

constexpr int kMessagesA = 40;
constexpr int kMessagesB = 25;

class SaveResumeTest : public SaveJobTest {
protected:
    void SetUp() override {
        SaveJobTest::SetUp();
        store = Path(QStringLiteral("Resume.nsf"));
        ASSERT_NO_FATAL_FAILURE(MakeExistingStore(store));
    }

    static QByteArray Messages(const QByteArray& prefix, int count) {
        QList<QByteArray> messages;
        for (int i = 1; i <= count; ++i) {
            messages.append(MboxMessage(prefix + QByteArray::number(i),
                                        "Body of " + prefix + QByteArray::number(i) + ".\n"));
        }
        return Mbox(messages);
    }

    void AddMailboxes() {
        WriteBytes(Path(QStringLiteral("a.mbox")), Messages("a ", kMessagesA));
        WriteBytes(Path(QStringLiteral("b.mbox")), Messages("b ", kMessagesB));
        AddSource(Path(QStringLiteral("a.mbox")));
        AddSource(Path(QStringLiteral("b.mbox")));
        TickAll();
    }

    // The save into the store with resume, on this thread.
    int RunResume() {
        options = SaveOptions{store, 1, 0};
        target.existingDatabaseMode = true;
        host.AppendLog(SaveStartedLogLine(1));
        target.StartNotesSession();
        job = std::make_unique<SaveJob>(host, sources, tree, options, target);
        job->resume = true;
        return job->RunSaveJob();
    }

    // The same in a child process that is killed while it hands over its saveLines-th message
    // line: the child waits at every such line until the parent lets it go on.
    void RunResumeKilledAfter(int saveLines) {
        int report[2];
        int resume[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(resume), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            ::close(resume[1]);
            host.onSend = [&](const RecordingJobHost::Event& event) {
                if (event.message == WM_APPEND_LOG &&
                    event.text.endsWith(QStringLiteral(" is saving...."))) {
                    char go;
                    if (::write(report[1], "s", 1) != 1 || ::read(resume[0], &go, 1) != 1) {
                        ::_exit(2);
                    }
                }
            };
            RunResume();
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(resume[0]);
        int seen = 0;
        char mark;
        while (::read(report[0], &mark, 1) == 1 && ++seen < saveLines) {
            ASSERT_EQ(::write(resume[1], "g", 1), 1);
        }
        ::kill(child, SIGKILL);
        ::close(report[0]);
        ::close(resume[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save ended before the kill, after " << seen
                                         << " messages; the test wants it cut short";
    }

    // Subject -> number of documents with it, in the folder.
    std::map<QString, int> SubjectCounts(const QString& folder) {
        {
            // Replays the write-ahead log a killed writer left behind.
            // The target's session when a save ran on this thread, else one of its own.
            LNNotesSession session;
            session.Initialize();
            LNDatabase database;
            EXPECT_EQ(session.GetDatabase(LNString(QFile::encodeName(store)), &database), kNsfOk);
            EXPECT_EQ(database.Open(), kNsfOk);
            EXPECT_EQ(database.Close(), kNsfOk);
        }
        std::map<QString, int> counts;
        const NsfContents contents = Read(store);
        for (const NsfNoteRecord* document : FolderDocuments(contents, folder)) {
            ++counts[ItemText(*document, QStringLiteral("Subject"))];
        }
        return counts;
    }

    // Opens path again as a new source and ticks it alone, as after the file changed.
    void ReopenAlone(const QString& path) {
        for (TreeItem item = tree.GetRootItem(); item != kNoTreeItem;
             item = tree.GetNextSiblingItem(item)) {
            tree.SetItemTicked(item, false);
        }
        AddSource(path);
        TreeItem last = tree.GetRootItem();
        while (tree.GetNextSiblingItem(last) != kNoTreeItem) {
            last = tree.GetNextSiblingItem(last);
        }
        tree.SetItemTicked(last, true);
    }

    QString store;
};

TEST_F(SaveResumeTest, KilledSavesEndWithEveryMessageExactlyOnceInItsFolder) {
    AddMailboxes();
    target.batchDocuments = 6;  // several batches, each cut short somewhere
    // Kill points, counted in messages each run logs: inside the first batch, across batch
    // ends, in the second folder.
    for (int killAfter : {1, 7, 30, 20}) {
        SCOPED_TRACE(testing::Message() << "killed after " << killAfter << " messages");
        RunResumeKilledAfter(killAfter);
        for (const QString& folder : {QStringLiteral("a.mbox"), QStringLiteral("b.mbox")}) {
            for (const auto& [subject, count] : SubjectCounts(folder)) {
                EXPECT_EQ(count, 1) << subject.toStdString() << " in " << folder.toStdString();
            }
        }
    }

    const std::size_t before = SubjectCounts(QStringLiteral("a.mbox")).size();
    ASSERT_GT(before, 0u) << "the killed runs saved nothing";
    ASSERT_EQ(RunResume(), 1);
    const std::map<QString, int> a = SubjectCounts(QStringLiteral("a.mbox"));
    const std::map<QString, int> b = SubjectCounts(QStringLiteral("b.mbox"));
    ASSERT_EQ(a.size(), std::size_t{kMessagesA}) << host.logLines.join(u'\n').toStdString();
    ASSERT_EQ(b.size(), std::size_t{kMessagesB});
    for (int i = 1; i <= kMessagesA; ++i) {
        EXPECT_EQ(a.at(QStringLiteral("a %1").arg(i)), 1) << i;
    }
    for (int i = 1; i <= kMessagesB; ++i) {
        EXPECT_EQ(b.at(QStringLiteral("b %1").arg(i)), 1) << i;
    }
    EXPECT_EQ(Read(store).documents.size(), std::size_t{kMessagesA + kMessagesB});
    EXPECT_TRUE(host.logLines.contains(
        QStringLiteral("Skipped %1 messages of a.mbox that the database already holds.")
            .arg(before)))
        << host.logLines.join(u'\n').toStdString();
    EXPECT_EQ(job->SkippedCount() + job->SavedCount(), kMessagesA + kMessagesB);
}

TEST_F(SaveResumeTest, RecordsEachDocumentsSourceAndSavesAChangedSourceAnew) {
    const QString path = Path(QStringLiteral("a.mbox"));
    WriteBytes(path, Messages("a ", 3));
    AddSource(path);
    TickAll();
    ASSERT_EQ(RunResume(), 1);

    const NsfContents first = Read(store);
    ASSERT_EQ(first.documents.size(), 3u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    for (const NsfNoteRecord& document : first.documents) {
        ASSERT_TRUE(document.source.has_value()) << document.noteId;
        const NsfDocumentSource& source = *document.source;
        EXPECT_EQ(source.path, QFile::encodeName(QFileInfo(path).absoluteFilePath()));
        EXPECT_EQ(source.size, bytes.size());
        EXPECT_EQ(QDateTime::fromString(QString::fromUtf8(source.modified), Qt::ISODateWithMs),
                  QFileInfo(path).lastModified().toUTC());
        // The digest is the block's as the scanner cuts it, separator and line end included.
        CMailboxFile* scanner = sources.mailboxEntries.back().scanner.get();
        QByteArray block;
        ASSERT_TRUE(scanner->ReadBlock(static_cast<std::size_t>(source.messageIndex), block));
        EXPECT_EQ(source.sha256,
                  QCryptographicHash::hash(block, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(ItemText(document, QStringLiteral("Subject")),
                  QStringLiteral("a %1").arg(source.messageIndex + 1));
    }

    // Unchanged: nothing to do.
    host.logLines.clear();
    ASSERT_EQ(RunResume(), 1);
    EXPECT_EQ(job->SkippedCount(), 3);
    EXPECT_EQ(Read(store).documents.size(), 3u);

    // Another message at the end: another size, so every message is saved again.
    WriteBytes(path, Messages("a ", 4));
    ReopenAlone(path);
    host.logLines.clear();
    ASSERT_EQ(RunResume(), 1);
    EXPECT_TRUE(host.logLines.contains(
        QStringLiteral("%1 has changed since its messages were saved (other size or time): "
                       "saving all its messages anew.")
            .arg(path)))
        << host.logLines.join(u'\n').toStdString();
    EXPECT_EQ(job->SkippedCount(), 0);
    EXPECT_EQ(FolderDocuments(Read(store), QStringLiteral("a.mbox")).size(), 7u);

    // Same size, another time: saved anew as well.
    const QDateTime later = QFileInfo(path).lastModified().addSecs(60);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
    file.close();
    ReopenAlone(path);
    host.logLines.clear();
    ASSERT_EQ(RunResume(), 1);
    EXPECT_EQ(job->SkippedCount(), 0);
    EXPECT_EQ(FolderDocuments(Read(store), QStringLiteral("a.mbox")).size(), 11u);
}

// The resume's table of held messages keeps each digest as 32 bytes: it must find exactly
// the pairs the store's hex records name.
TEST(HeldMessageTableTest, HoldsAnIndexOnlyWithTheDigestItWasSavedFrom) {
    const auto hex = [](const char* text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    };
    HeldMessageTable held;
    held.Add(7, hex("seven"));
    held.Add(2, hex("two"));
    held.Add(2, hex("two again"));     // the folder and ($Trash) may each hold one
    held.Add(3, QByteArray(64, 'g'));  // not a digest: matches nothing
    held.Add(4, hex("four").left(63));
    held.Add(9, hex("nine"));
    held.Seal();
    const struct {
        std::int64_t index;
        QByteArray digest;
        bool holds;
    } cases[] = {
        {7, hex("seven"), true},           {2, hex("two"), true},
        {2, hex("two again"), true},       {7, hex("two"), false},
        {8, hex("seven"), false},          {3, QByteArray(64, 'g'), false},
        {4, hex("four").left(63), false},  {4, hex("four"), false},
        {9, hex("nine").toUpper(), false}, {-1, hex("seven"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(held.Holds(c.index, c.digest), c.holds) << c.index << ' ' << c.digest.constData();
    }
    EXPECT_EQ(held.CountBelow(100), 3);  // 2 (once), 7, 9
    EXPECT_EQ(held.CountBelow(8), 2);    // a mailbox that lost its last messages
    EXPECT_EQ(HeldMessageTable().CountBelow(100), 0);
}

}  // namespace
}  // namespace vp::test
