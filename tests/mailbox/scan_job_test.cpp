// The scan job through the recording host: log lines, tree items, entries and the stop.
#include "mailbox/scan_job.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "recording_job_host.h"

namespace vp {
namespace {

using test::RecordingJobHost;

// Builds a path under the fixture folder compiled in as VP_FIXTURES_DIR; fixtures are read in
// place unless a test copies them first.
QString FixturePath(const char* name) {
    return QStringLiteral(VP_FIXTURES_DIR "/jobs/") + QString::fromUtf8(name);
}

// A frame without a window: the flag, the host, the sources and the tree.
struct Frame {
    // Set to 1 before each scan. The tests expect it back at 0 once the job is done, and
    // RequestStop works through it.
    RunningFlag running;
    // The host records every hand-over from the job (log lines, notices, progress) and holds the
    // flag, so test callbacks can read and change it during a scan.
    RecordingJobHost host{running};
    MailboxSources sources;
    FolderTreeModel tree;

    // As the Open command: the chosen path, the flag set, then the scan job.
    int Open(const QString& path) {
        // Each call appends a new source, so entries, tree items and the entry counter grow across
        // calls on the same frame.
        sources.selectedPath = path;
        running.Set(1);
        return RunScanJob(host, sources, tree);
    }
};

// Copies a fixture under a chosen name, so a test can vary the name or put an Attachments folder
// beside it; a failed copy is reported but the test goes on.
QString CopyFixture(const QTemporaryDir& dir, const char* fixture, const QString& name) {
    const QString target = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(FixturePath(fixture), target));
    return target;
}

TEST(ScanJobTest, ThreeMessagesGiveFileAndFolderItemsAndCompletion) {
    Frame frame;
    const QString path = FixturePath("Inbox.mbox");
    int flagAtCompletionLine = -1;
    frame.host.onSend = [&](const RecordingJobHost::Event& event) {
        // Captures the flag at the moment the completion line is sent; the expected 0 means the
        // flag is already cleared before that line goes out.
        if (event.message == WM_APPEND_LOG && event.text == ScanCompletedText()) {
            flagAtCompletionLine = frame.running.Get();
        }
    };
    // RunScanJob returns 1 here, and also for sources that cannot be opened.
    EXPECT_EQ(frame.Open(path), 1);

    EXPECT_EQ(frame.host.logLines,
              QStringList({QStringLiteral("Processing File."), ScanCompletedText()}));
    // The completion text goes both to the log and, once, to the notice box.
    EXPECT_EQ(frame.host.notices, QStringList({ScanCompletedText()}));
    EXPECT_EQ(flagAtCompletionLine, 0);
    EXPECT_FALSE(frame.host.progressVisible);
    EXPECT_EQ(frame.host.progressPos, 0);

    // The file item is the root and holds the full path. Its only child is the folder item,
    // labelled with the file name and the message count in brackets. Both items carry data 1, the
    // entry's position counted from 1.
    const TreeItem fileItem = frame.tree.GetRootItem();
    const TreeItem folderItem = frame.tree.GetChildItem(fileItem);
    ASSERT_NE(folderItem, kNoTreeItem);
    EXPECT_EQ(frame.tree.GetItemText(fileItem), path);
    EXPECT_EQ(frame.tree.GetItemImage(fileItem), 1);
    EXPECT_EQ(frame.tree.GetItemSelectedImage(fileItem), 1);
    EXPECT_EQ(frame.tree.GetItemData(fileItem), 1);
    EXPECT_EQ(frame.tree.GetItemText(folderItem), QStringLiteral("Inbox.mbox(3)"));
    EXPECT_EQ(frame.tree.GetItemImage(folderItem), 0);
    EXPECT_EQ(frame.tree.GetItemData(folderItem), 1);
    EXPECT_TRUE(frame.tree.IsExpanded(fileItem));
    // There are exactly two items, one file item and one folder item, with nothing per message.
    EXPECT_EQ(frame.tree.GetCount(), 2);

    ASSERT_EQ(frame.sources.mailboxEntries.size(), 1u);
    const MailboxEntry& entry = frame.sources.mailboxEntries[0];
    EXPECT_EQ(entry.path, path);
    EXPECT_FALSE(entry.isImm);
    EXPECT_FALSE(entry.hasAttachmentsFolder);
    // The source just scanned becomes the current one, pointing at the scanner its entry owns.
    EXPECT_EQ(frame.sources.currentScanner, entry.scanner.get());
    EXPECT_EQ(entry.scanner->MessageCount(), 3u);
    EXPECT_TRUE(entry.scanner->attachmentsFolder.isEmpty());
    EXPECT_EQ(frame.sources.entryCounter, 1);
    // The scan reported its own progress through the host.
    EXPECT_EQ(frame.host.progressPositions.back(), 1000);
}

TEST(ScanJobTest, KindOfSourceAndLabelFollowTheFileName) {
    QTemporaryDir dir;
    struct Case {
        const char* fixture;
        QString name;
        bool attachmentsFolder;
        QString label;
        bool isImm;
    };
    // Only a lower-case ".imm" ending makes a container. "Inbox.IMM" is scanned as MBOX and gets
    // no attachments folder on its scanner even with an Attachments directory beside it.
    // "Sent.imm" gets one whether or not the directory exists.
    const std::vector<Case> cases = {
        {"empty.mbox", QStringLiteral("empty.mbox"), false, QStringLiteral("empty.mbox(0)"), false},
        // Capitals: not an .imm container, so the "From " lines separate three messages.
        {"Inbox.mbox", QStringLiteral("Inbox.IMM"), true, QStringLiteral("Inbox.IMM(3)"), false},
        {"Sent.imm", QStringLiteral("Sent.imm"), false, QStringLiteral("Sent.imm(2)"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A fresh directory per case keeps the Attachments folder made for one case out of the
        // next.
        QTemporaryDir caseDir;
        const QString path = CopyFixture(caseDir, c.fixture, c.name);
        if (c.attachmentsFolder) {
            ASSERT_TRUE(QDir(caseDir.path()).mkdir(QStringLiteral("Attachments")));
        }
        Frame frame;
        frame.Open(path);
        EXPECT_EQ(frame.tree.GetItemText(frame.tree.GetChildItem(frame.tree.GetRootItem())),
                  c.label);
        const MailboxEntry& entry = frame.sources.mailboxEntries.at(0);
        EXPECT_EQ(entry.isImm, c.isImm);
        EXPECT_EQ(frame.sources.currentIsImm, c.isImm);
        EXPECT_FALSE(entry.hasAttachmentsFolder);  // MBOX never; the .imm case has no folder
        // For an .imm source the scanner gets the path of "Attachments/" beside the file, with a
        // closing slash; for MBOX it stays empty.
        EXPECT_EQ(entry.scanner->attachmentsFolder,
                  c.isImm ? caseDir.path() + QStringLiteral("/Attachments/") : QString());
    }

    // An .imm container with its "Attachments" folder beside it.
    const QString imm = CopyFixture(dir, "Sent.imm", QStringLiteral("Sent.imm"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Attachments")));
    Frame frame;
    frame.Open(imm);
    // hasAttachmentsFolder is true only for an .imm source whose Attachments folder exists, and
    // the current-source flag follows it.
    EXPECT_TRUE(frame.sources.mailboxEntries.at(0).hasAttachmentsFolder);
    EXPECT_TRUE(frame.sources.currentHasAttachmentsFolder);
}

TEST(ScanJobTest, PathRulesForNamesLabelsAndAttachmentFolders) {
    // The check is a case-sensitive suffix match on ".imm": the bare name ".imm" passes, while
    // "imm" without the dot does not.
    EXPECT_TRUE(IsImmPath(QStringLiteral("/m/a.imm")));
    EXPECT_FALSE(IsImmPath(QStringLiteral("/m/a.IMM")));
    EXPECT_FALSE(IsImmPath(QStringLiteral("imm")));
    EXPECT_TRUE(IsImmPath(QStringLiteral(".imm")));
    EXPECT_EQ(FolderItemLabel(QStringLiteral("/m/Inbox.mbox"), 12),
              QStringLiteral("Inbox.mbox(12)"));
    // The label takes the text after the last slash, so a path without any slash gives an empty
    // name and just the count, "(3)".
    EXPECT_EQ(FolderItemLabel(QStringLiteral("Inbox.mbox"), 3), QStringLiteral("(3)"));
    // A count of 5000000000 needs more than 32 bits and is still printed whole.
    EXPECT_EQ(FolderItemLabel(QStringLiteral("/m/big"), 5000000000ULL),
              QStringLiteral("big(5000000000)"));
    EXPECT_EQ(AttachmentsFolderFor(QStringLiteral("/m/x/a.imm")),
              QStringLiteral("/m/x/Attachments/"));
    // The folder is built from the part before the last slash, so a bare name yields
    // "/Attachments/" at the root.
    EXPECT_EQ(AttachmentsFolderFor(QStringLiteral("a.imm")), QStringLiteral("/Attachments/"));
}

TEST(ScanJobTest, SourceThatCannotBeOpenedIsNamedWithTheReason) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone.mbox"));
    const QString folder = dir.filePath(QStringLiteral("folder.mbox"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.mbox")));

    Frame frame;
    // A missing file and a directory with an mbox name both fail to open. For each, the job still
    // returns 1, logs the reason and then the completion line, and clears the flag.
    for (const QString& path : {missing, folder}) {
        SCOPED_TRACE(path.toStdString());
        frame.host.logLines.clear();
        frame.host.notices.clear();
        EXPECT_EQ(frame.Open(path), 1);
        ASSERT_EQ(frame.host.logLines.size(), 2);
        const QString why = frame.host.logLines[0];
        EXPECT_TRUE(why.startsWith(QStringLiteral("Could not open ") + path + QStringLiteral(": ")))
            << why.toStdString();
        // The line must be longer than the prefix plus ": .", so the reason after ": " has at
        // least two characters and is never empty.
        EXPECT_GT(why.size(),
                  (QStringLiteral("Could not open ") + path + QStringLiteral(": .")).size());
        EXPECT_EQ(frame.host.logLines[1], ScanCompletedText());
        EXPECT_EQ(frame.host.notices, QStringList({ScanCompletedText()}));
        EXPECT_EQ(frame.running.Get(), 0);
    }
    // Both file items stay without a folder item; the entries stay registered.
    const TreeItem first = frame.tree.GetRootItem();
    // Each failed source still gets its own file item as a sibling of the previous one, but no
    // folder item under it.
    const TreeItem second = frame.tree.GetNextSiblingItem(first);
    EXPECT_EQ(frame.tree.GetChildItem(first), kNoTreeItem);
    EXPECT_EQ(frame.tree.GetChildItem(second), kNoTreeItem);
    EXPECT_EQ(frame.sources.mailboxEntries.size(), 2u);

    // The next source still gets the item data that matches its position.
    frame.Open(FixturePath("Inbox.mbox"));
    // The two failed entries stay registered, so the third source is numbered 3 on both its items,
    // matching its place in mailboxEntries.
    const TreeItem third = frame.tree.GetNextSiblingItem(second);
    EXPECT_EQ(frame.tree.GetItemData(third), 3);
    EXPECT_EQ(frame.tree.GetItemData(frame.tree.GetChildItem(third)), 3);
}

TEST(ScanJobTest, TwoFilesGiveTwoNumberedPairs) {
    Frame frame;
    frame.Open(FixturePath("Inbox.mbox"));
    frame.Open(FixturePath("Inbox.mbox"));  // the same file again: a second, independent entry

    std::vector<std::pair<QString, std::int64_t>> walk;
    // GetNextItem walks depth first, so each file item is followed by its folder item before the
    // next file item.
    for (TreeItem at = frame.tree.GetRootItem(); at != kNoTreeItem;
         at = frame.tree.GetNextItem(at)) {
        walk.emplace_back(frame.tree.GetItemText(at), frame.tree.GetItemData(at));
    }
    const QString path = FixturePath("Inbox.mbox");
    const QString label = QStringLiteral("Inbox.mbox(3)");
    EXPECT_EQ(walk, (std::vector<std::pair<QString, std::int64_t>>{
                        {path, 1}, {label, 1}, {path, 2}, {label, 2}}));
    ASSERT_EQ(frame.sources.mailboxEntries.size(), 2u);
    // Opening the same file twice makes two separate scanners, and the later one becomes current.
    EXPECT_NE(frame.sources.mailboxEntries[0].scanner, frame.sources.mailboxEntries[1].scanner);
    EXPECT_EQ(frame.sources.currentScanner, frame.sources.mailboxEntries[1].scanner.get());
}

TEST(ScanJobTest, StopDuringTheScanCountsTheMessagesFoundSoFar) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fifty.mbox"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Fifty messages of about 250 bytes each (separator line, subject line, blank line, 200 z's
    // and a line end), so the scan passes through several progress steps.
    for (int i = 0; i < 50; ++i) {
        file.write(QStringLiteral("From x@y Mon Jan  1 00:00:00 2001\nSubject: %1\n\n%2\n")
                       .arg(i)
                       .arg(QString(200, u'z'))
                       .toUtf8());
    }
    file.close();

    Frame frame;
    frame.host.onSend = [&](const RecordingJobHost::Event& event) {
        // In the first test progress ends at 1000. Requesting a stop once the position reaches 500
        // halts the scan partway, and the IsRunning check sends the request only once.
        if (event.message == WM_PROGRESS_POS && event.wParam >= 500 && frame.running.IsRunning()) {
            RequestStop(frame.running, frame.sources.currentScanner);
        }
    };
    frame.Open(path);

    const CMailboxFile& scanner = *frame.sources.mailboxEntries.at(0).scanner;
    // A stopped scan is not complete, yet the messages found so far stay in the scanner and are
    // counted in the label.
    EXPECT_FALSE(scanner.ScanComplete());
    EXPECT_GT(scanner.MessageCount(), 0u);
    EXPECT_LT(scanner.MessageCount(), 50u);
    const QString label = frame.tree.GetItemText(frame.tree.GetChildItem(frame.tree.GetRootItem()));
    EXPECT_EQ(label, QStringLiteral("fifty.mbox(%1)").arg(scanner.MessageCount()));
    // How far the scan came is logged before the completion line and heads the box: a
    // position past the last message found and short of the file's end.
    ASSERT_GE(frame.host.logLines.size(), 2);
    EXPECT_EQ(frame.host.logLines.last(), ScanCompletedText());
    const QString stopped = frame.host.logLines[frame.host.logLines.size() - 2];
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Stopped by the user after (\\d+) of (\\d+) bytes\\.$"))
            .match(stopped);
    ASSERT_TRUE(match.hasMatch()) << stopped.toStdString();
    EXPECT_EQ(match.captured(2).toULongLong(), static_cast<qulonglong>(QFileInfo(path).size()));
    // The byte count is at least the offset of the last message found and less than the file size,
    // which the second number must equal.
    EXPECT_GE(match.captured(1).toULongLong(), scanner.offsets.back());
    EXPECT_LT(match.captured(1).toULongLong(), match.captured(2).toULongLong());
    // The notice joins the stop line and the completion text with a line break into one box.
    EXPECT_EQ(frame.host.notices, QStringList({stopped + u'\n' + ScanCompletedText()}));
}

TEST(ScanJobTest, ReadErrorIsReportedWithTheFileAndTheMessagesFoundNotAsCompletion) {
    // The file shrinks under the scan after its first progress step: the reader meets the
    // end of the file before the length it was opened with.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shrinking.mbox"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 30000 messages of about 90 bytes each make about 2.7 MB, above the 2 MiB asserted below, so
    // the scan still has data ahead when the file is cut.
    constexpr int kMessages = 30000;
    for (int i = 0; i < kMessages; ++i) {
        file.write(QStringLiteral("From x@y Mon Jan  1 00:00:00 2001\nSubject: %1\n\n%2\n")
                       .arg(i)
                       .arg(QString(40, u'z'))
                       .toUtf8());
    }
    file.close();
    ASSERT_GT(QFileInfo(path).size(), 2 << 20);

    Frame frame;
    bool truncated = false;
    frame.host.onSend = [&](const RecordingJobHost::Event& event) {
        // At the first progress step above 0 the file is cut once to (3 << 20) / 2 = 1572864
        // bytes. If the resize fails, truncated stays false and the assert below ends the test.
        if (event.message == WM_PROGRESS_POS && event.wParam > 0 && !truncated) {
            truncated = QFile::resize(path, (3 << 20) / 2);
        }
    };
    EXPECT_EQ(frame.Open(path), 1);
    ASSERT_TRUE(truncated);

    const CMailboxFile& scanner = *frame.sources.mailboxEntries.at(0).scanner;
    EXPECT_FALSE(scanner.ScanComplete());
    const std::uint64_t found = scanner.MessageCount();
    EXPECT_GT(found, 0u);
    EXPECT_LT(found, static_cast<std::uint64_t>(kMessages));
    // The expected line is built from the scanner's own error string and count, so only the fixed
    // parts of the wording are checked separately.
    const QString failed = ScanFailedText(path, scanner.ErrorString(), found);
    EXPECT_EQ(frame.host.logLines, QStringList({QStringLiteral("Processing File."), failed}));
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Could not read ") + path + QStringLiteral(" to")))
        << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("the file ended early"))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral(" %1 messages were found").arg(found)))
        << failed.toStdString();
    EXPECT_EQ(frame.host.notices, QStringList({failed}));
    // A read error shows one warning notice and no completion text, unlike a stop.
    EXPECT_EQ(frame.host.noticeIcons, std::vector<NoticeIcon>{NoticeIcon::Warning})
        << "a failure, not a piece of information";
    EXPECT_FALSE(frame.running.IsRunning());
    // The folder item lists what was found, as after a stop.
    const QString label = frame.tree.GetItemText(frame.tree.GetChildItem(frame.tree.GetRootItem()));
    EXPECT_EQ(label, QStringLiteral("shrinking.mbox(%1)").arg(found));
}

TEST(ScanJobTest, ScanFailedTextNamesFileReasonAndCount) {
    const struct {
        QString reason;
        std::uint64_t found;
        QString expected;
    } cases[] = {
        {QStringLiteral("read error at byte 9: Input/output error."), 1,
         QStringLiteral("Could not read /m/a.mbox to its end: read error at byte 9: "
                        "Input/output error. 1 message was found before the error; the rest of "
                        "the file is not listed.")},
        {QString(), 0,
         QStringLiteral("Could not read /m/a.mbox to its end: unknown error. 0 messages were "
                        "found before the error; the rest of the file is not listed.")},
    };
    // An empty reason prints as "unknown error". The count picks "message was" for 1 and "messages
    // were" otherwise, including 0.
    for (const auto& c : cases) {
        EXPECT_EQ(ScanFailedText(QStringLiteral("/m/a.mbox"), c.reason, c.found), c.expected);
    }
}

}  // namespace
}  // namespace vp
