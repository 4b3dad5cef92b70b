// The list job through the recording host: rows, status texts, log lines, scratch files, stop.
#include "messagelist/list_job.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>

#include "mailbox/scan_job.h"
#include "platform/mime/header_extent.h"
#include "platform/mime/message_component.h"
#include "recording_job_host.h"

namespace vp {
namespace {

using test::RecordingJobHost;

// Same fixture path builder as in the scan tests.
QString FixturePath(const char* name) {
    return QStringLiteral(VP_FIXTURES_DIR "/jobs/") + QString::fromUtf8(name);
}

// Lists every file in the scratch folder, hidden and system ones included, so any leftover copy of
// a message is seen.
QStringList ScratchFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// A frame without a window: a source opened by the scan job, then its folder clicked.
struct Frame {
    // Each frame owns its scratch folder, which is removed with the frame.
    QTemporaryDir workspace;
    RunningFlag running;
    RecordingJobHost host{running};
    MailboxSources sources;
    FolderTreeModel tree;
    MessageListModel list;

    // The message component is set up before any listing, and tempFolder keeps a closing slash.
    Frame() {
        mime::InitializeMessageComponent();
        host.tempFolder = workspace.path() + u'/';
    }

    // Scans the path, then walks the root siblings to the end, so the returned folder item belongs
    // to the file item just added.
    TreeItem Open(const QString& path) {
        sources.selectedPath = path;
        running.Set(1);
        RunScanJob(host, sources, tree);
        TreeItem last = tree.GetRootItem();
        while (tree.GetNextSiblingItem(last) != kNoTreeItem) {
            last = tree.GetNextSiblingItem(last);
        }
        return tree.GetChildItem(last);
    }

    // As the folder click: the item, the flag, an empty list; only the job's own hand-overs
    // are recorded.
    int Click(TreeItem item) {
        // The job lists the item stored in sources.selectedFolderItem. The list and the recordings
        // are cleared first, so the checks see only this click.
        sources.selectedFolderItem = item;
        running.Set(1);
        list.Clear();
        host.events.clear();
        host.logLines.clear();
        host.statusTexts.clear();
        host.progressPositions.clear();
        return FillMessageList(host, sources, tree, list);
    }

    // Collects, in order, the row index sent with each preview request.
    std::vector<std::int64_t> PreviewRequests() const {
        std::vector<std::int64_t> requests;
        for (const RecordingJobHost::Event& event : host.events) {
            if (event.message == WM_PREVIEW_ITEM) {
                requests.push_back(event.wParam);
            }
        }
        return requests;
    }
};

// Writes messages numbered from 1, each with its own From address and the subject "message N", so
// rows can be matched to their place in the file.
QString WriteMailbox(const QTemporaryDir& dir, const QString& name, int messages) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < messages; ++i) {
        file.write(QStringLiteral("From x@y Mon Jan  1 00:00:00 2001\nFrom: a%1@x.org\n"
                                  "Subject: message %1\n\nbody\n")
                       .arg(i + 1)
                       .toUtf8());
    }
    return path;
}

TEST(ListJobTest, ThreeMessagesGiveRowsStatusLogAndPreview) {
    Frame frame;
    const TreeItem folder = frame.Open(FixturePath("Inbox.mbox"));
    int scratchFilesAtRowStatus = 0;
    frame.host.onSend = [&](const RecordingJobHost::Event& event) {
        // Messages go to the message component from memory: no copy lands on disk.
        if (event.message == WM_SET_STATUS_TEXT && event.text.contains(u'/')) {
            scratchFilesAtRowStatus += static_cast<int>(ScratchFiles(frame.host.tempFolder).size());
        }
    };
    EXPECT_EQ(frame.Click(folder), 1);

    // The label comes from the file's extension. Each row hand-over adds "[n / total]", and the
    // last text carries only the final row count.
    EXPECT_EQ(frame.host.statusTexts,
              QStringList({QStringLiteral("mbox"), QStringLiteral("mbox [1 / 3]"),
                           QStringLiteral("mbox [2 / 3]"), QStringLiteral("mbox [3 / 3]"),
                           QStringLiteral("mbox [3]")}));
    EXPECT_EQ(frame.host.logLines,
              QStringList({QStringLiteral("Please wait while mbox folder is scanning...."),
                           QStringLiteral("Displaying email items."),
                           QStringLiteral("Click on emails items to see preview.")}));
    // Row 0 is offered for preview after the rows are listed, and one more progress event follows
    // it.
    EXPECT_EQ(frame.PreviewRequests(), std::vector<std::int64_t>{0});
    EXPECT_EQ(frame.host.events.back().message, WM_PROGRESS_POS);  // after the preview
    EXPECT_EQ(frame.host.progressUpper, 3);
    // Progress starts at 0, with the message count as its upper bound, and steps once per row.
    EXPECT_EQ(frame.host.progressPositions, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_FALSE(frame.host.progressVisible);
    EXPECT_EQ(frame.running.Get(), 0);
    EXPECT_EQ(scratchFilesAtRowStatus, 0);
    EXPECT_TRUE(ScratchFiles(frame.host.tempFolder).isEmpty());

    ASSERT_EQ(frame.list.RowCount(), 3);
    const MessageRow& first = frame.list.Row(0);
    // serialNumber counts from 1 for display, while rowData and rowNumber count from 0.
    EXPECT_EQ(first.serialNumber, QStringLiteral("1"));
    EXPECT_EQ(first.itemType, QStringLiteral("Email"));
    EXPECT_EQ(first.subject, QStringLiteral("Lunch on Friday"));
    EXPECT_EQ(first.dateText, QStringLiteral("03/07/2009 14:05:09"));
    EXPECT_TRUE(first.attachment.isEmpty());
    EXPECT_EQ(frame.list.Row(1).attachment, QStringLiteral("Yes"));
    // Markup characters stay as plain text in the subject.
    EXPECT_EQ(frame.list.Row(1).subject, QStringLiteral("a<b>c & Q&A"));
    EXPECT_EQ(frame.list.Row(2).subject, QString::fromUtf8("Привет"));
    EXPECT_TRUE(frame.list.Row(2).to.isEmpty());  // MBOX sources get no raw fallback
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frame.list.Row(i).rowData, static_cast<std::uint32_t>(i));
        EXPECT_EQ(frame.list.Row(i).rowNumber, i);
    }
    EXPECT_EQ(frame.sources.selectedPath, FixturePath("Inbox.mbox"));
    EXPECT_EQ(frame.sources.currentScanner, frame.sources.mailboxEntries[0].scanner.get());
}

TEST(ListJobTest, LabelEdgesNameWithoutDotAndEmptyMailbox) {
    Frame frame;
    // A file without an extension gives an empty label, which leaves two blanks in the wait line
    // and a status text that starts with a blank.
    frame.Click(frame.Open(FixturePath("noext")));
    EXPECT_EQ(frame.host.logLines.first(),
              QStringLiteral("Please wait while  folder is scanning...."));
    EXPECT_EQ(frame.host.statusTexts.at(1), QStringLiteral(" [1 / 3]"));
    EXPECT_EQ(frame.host.statusTexts.last(), QStringLiteral(" [3]"));

    frame.Click(frame.Open(FixturePath("empty.mbox")));
    EXPECT_EQ(frame.list.RowCount(), 0);
    // An empty mailbox gets only the label as status and no "Click on emails" line, yet row 0 is
    // still offered for preview.
    EXPECT_EQ(frame.host.statusTexts, QStringList({QStringLiteral("mbox")}));
    EXPECT_EQ(frame.host.logLines,
              QStringList({QStringLiteral("Please wait while mbox folder is scanning...."),
                           QStringLiteral("Displaying email items.")}));
    EXPECT_EQ(frame.PreviewRequests(), std::vector<std::int64_t>{0});
    EXPECT_EQ(frame.running.Get(), 0);

    // SourceLabel takes the part after the last dot of the file name. "a.b.imm" gives "imm", a dot
    // only in the directory gives nothing, and a path without a slash gives nothing.
    EXPECT_EQ(SourceLabel(QStringLiteral("/m/a.b.imm")), QStringLiteral("imm"));
    EXPECT_EQ(SourceLabel(QStringLiteral("/m.d/noext")), QString());
    EXPECT_EQ(SourceLabel(QStringLiteral("Inbox.mbox")), QString());
}

TEST(ListJobTest, StopAfterTenOfFiftyKeepsTenRowsAndStillPreviews) {
    QTemporaryDir dir;
    Frame frame;
    const TreeItem folder = frame.Open(WriteMailbox(dir, QStringLiteral("fifty.mbox"), 50));
    frame.host.onSend = [&](const RecordingJobHost::Event& event) {
        // Stopping at the tenth row's status text leaves ten rows. The log then names how many of
        // the 50 were listed, row 0 is still previewed, and progress ends at 50.
        if (event.message == WM_SET_STATUS_TEXT && event.text == QStringLiteral("mbox [10 / 50]")) {
            RequestStop(frame.running, frame.sources.currentScanner);
        }
    };
    EXPECT_EQ(frame.Click(folder), 1);
    EXPECT_EQ(frame.list.RowCount(), 10);
    EXPECT_EQ(frame.host.statusTexts.last(), QStringLiteral("mbox [10]"));
    ASSERT_GE(frame.host.logLines.size(), 2);
    EXPECT_EQ(frame.host.logLines[frame.host.logLines.size() - 2],
              QStringLiteral("Stopped by the user after 10 of 50 messages."));
    EXPECT_EQ(frame.host.logLines.last(), QStringLiteral("Click on emails items to see preview."));
    EXPECT_EQ(frame.PreviewRequests(), std::vector<std::int64_t>{0});
    EXPECT_EQ(frame.host.progressPositions.back(), 50);
    EXPECT_TRUE(ScratchFiles(frame.host.tempFolder).isEmpty());
}

TEST(ListJobTest, AHostWithAnIntervalTakesRowsInBatches) {
    QTemporaryDir dir;
    Frame frame;
    const TreeItem folder = frame.Open(WriteMailbox(dir, QStringLiteral("fifty.mbox"), 50));
    // An interval longer than the listing: the first message is handed over at once, the
    // other 49 in one batch at the end, numbered on from it.
    frame.host.rowHandOverInterval = std::chrono::hours(1);
    int rowHandOvers = 0;
    frame.host.onSend = [&](const RecordingJobHost::Event& event) {
        if (event.message == WM_SET_STATUS_TEXT && event.text.contains(u'/')) {
            ++rowHandOvers;
        }
    };
    EXPECT_EQ(frame.Click(folder), 1);
    // There are exactly two row hand-overs: the first message, then the other 49 together.
    EXPECT_EQ(rowHandOvers, 2);
    EXPECT_EQ(frame.host.statusTexts,
              QStringList({QStringLiteral("mbox"), QStringLiteral("mbox [1 / 50]"),
                           QStringLiteral("mbox [50 / 50]"), QStringLiteral("mbox [50]")}));
    // Progress also steps only at hand-overs, giving 0 and then 50.
    EXPECT_EQ(frame.host.progressPositions, (std::vector<std::int64_t>{0, 50}));
    ASSERT_EQ(frame.list.RowCount(), 50);
    for (int i = 0; i < 50; ++i) {
        // Rows handed over in one batch keep their numbering continuous after the first row.
        EXPECT_EQ(frame.list.Row(i).rowNumber, i);
        EXPECT_EQ(frame.list.Row(i).serialNumber, QString::number(i + 1));
        EXPECT_EQ(frame.list.Row(i).subject, QStringLiteral("message %1").arg(i + 1));
    }
    EXPECT_TRUE(ScratchFiles(frame.host.tempFolder).isEmpty());
}

TEST(ListJobTest, ImmSourcesFallBackToRawHeadersAndAttachmentMarkers) {
    QTemporaryDir dir;
    const QString imm = dir.filePath(QStringLiteral("Sent.imm"));
    ASSERT_TRUE(QFile::copy(FixturePath("Sent.imm"), imm));
    Frame frame;
    frame.Click(frame.Open(imm));
    EXPECT_EQ(frame.host.statusTexts.last(), QStringLiteral("imm [2]"));
    ASSERT_EQ(frame.list.RowCount(), 2);

    // The first message has a "[%ImFilePath%]" line but no MIME attachment.
    EXPECT_EQ(frame.list.Row(0).attachment, QStringLiteral("Yes"));
    EXPECT_EQ(frame.list.Row(0).subject, QStringLiteral("first"));
    // No From header in either message: the first has no "From:" line at all, the second
    // one in its body, taken raw with the blank after the colon and the carriage return.
    EXPECT_EQ(frame.list.Row(0).from, QString());
    // For .imm sources a missing From header falls back to a "From:" line in the body, taken raw
    // with its leading blank and carriage return.
    EXPECT_EQ(frame.list.Row(1).from, QStringLiteral(" Raw Person <raw@x.org>\r"));
    EXPECT_TRUE(frame.list.Row(1).attachment.isEmpty());
    // The attachment marker only marks the row; it adds no names to the scanner.
    EXPECT_TRUE(frame.sources.mailboxEntries[0].scanner->attachmentNames.isEmpty());
}

TEST(ListJobTest, ItemsWithoutSourceAndUnwritableWorkspaces) {
    Frame frame;
    const TreeItem folder = frame.Open(FixturePath("Inbox.mbox"));
    const TreeItem fileItem = frame.tree.GetParentItem(folder);

    // A click on the file item: no parent, so nothing is listed and nothing is said.
    EXPECT_EQ(frame.Click(fileItem), 0);
    // The flag set by Click is cleared again, and no event at all is sent.
    EXPECT_EQ(frame.running.Get(), 0);
    EXPECT_TRUE(frame.host.events.empty());
    // No item at all is handled like the file item and returns 0.
    EXPECT_EQ(frame.Click(kNoTreeItem), 0);

    // The listing writes nothing: a workspace that cannot be written to lists every message.
    frame.host.tempFolder = frame.workspace.path() + QStringLiteral("/missing/");
    // A missing scratch folder does not stop the listing, because nothing is written there.
    EXPECT_EQ(frame.Click(folder), 1);
    EXPECT_EQ(frame.list.RowCount(), 3);
    EXPECT_EQ(frame.running.Get(), 0);
}

TEST(ListJobTest, MessageThatCannotBeReadIsNamedAndSkipped) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Inbox.mbox"));
    ASSERT_TRUE(QFile::copy(FixturePath("Inbox.mbox"), path));
    Frame frame;
    const TreeItem folder = frame.Open(path);
    // The file shrinks after the scan: the last two blocks lie beyond its end now.
    const auto& offsets = frame.sources.mailboxEntries[0].scanner->offsets;
    // Cutting the file at the second message's offset leaves only the first block whole.
    ASSERT_TRUE(QFile::resize(path, static_cast<qint64>(offsets.at(1))));

    EXPECT_EQ(frame.Click(folder), 1);
    ASSERT_EQ(frame.list.RowCount(), 1);
    EXPECT_EQ(frame.list.Row(0).subject, QStringLiteral("Lunch on Friday"));
    // Five log lines: wait, display, one line each for unreadable messages 2 and 3 (counted from
    // 1), then the preview hint.
    ASSERT_EQ(frame.host.logLines.size(), 5);
    EXPECT_TRUE(
        frame.host.logLines[2].startsWith(QStringLiteral("Message 2 of 3 in ") + path +
                                                QStringLiteral(" could not be read: ")))
        << frame.host.logLines[2].toStdString();
    EXPECT_TRUE(
        frame.host.logLines[3].startsWith(QStringLiteral("Message 3 of 3 in ") + path +
                                                QStringLiteral(" could not be read: ")));
    // The final count covers only the rows that were listed.
    EXPECT_EQ(frame.host.statusTexts.last(), QStringLiteral("mbox [1]"));
    EXPECT_TRUE(ScratchFiles(frame.host.tempFolder).isEmpty());
}

// A header block longer than the message component reads is never read whole: the message is
// named in the log with the reason and the listing goes on.
TEST(ListJobTest, MessageWithAHeaderBeyondTheLimitIsNamedAndSkipped) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.mbox"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QByteArray& subject :
         {QByteArray("first"), QByteArray(qsizetype(mime::kLongestHeaderBlock), 'x'),
          QByteArray("third")}) {
        file.write("From x@y Mon Jan  1 00:00:00 2001\nFrom: a@x.org\nSubject: " + subject +
                   "\n\nbody\n");
    }
    file.close();
    Frame frame;
    const TreeItem folder = frame.Open(path);

    EXPECT_EQ(frame.Click(folder), 1);
    // The long message is skipped, and the rows of the first and third messages follow each other.
    ASSERT_EQ(frame.list.RowCount(), 2);
    EXPECT_EQ(frame.list.Row(0).subject, QStringLiteral("first"));
    EXPECT_EQ(frame.list.Row(1).subject, QStringLiteral("third"));
    EXPECT_TRUE(frame.host.logLines.contains(
        QStringLiteral("Message 2 of 3 in %1 could not be read: the header of message 2 is "
                       "longer than %2 bytes")
            .arg(path)
            .arg(mime::kLongestHeaderBlock)))
        << frame.host.logLines.join(u'\n').toStdString();
}

}  // namespace
}  // namespace vp
