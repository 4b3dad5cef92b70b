// The preview job through the recording host: the message page, the header texts, the
// attachment list, and its refusals.
#include "preview/preview_job.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "mailbox/scan_job.h"
#include "messagelist/list_job.h"
#include "platform/mime/message_component.h"
#include "preview/preview_page.h"
#include "recording_job_host.h"

namespace vp {
namespace {

using test::RecordingJobHost;

// Keeps what the preview job hands the viewer: each call overwrites or appends a field, so a test
// reads the last header texts and the whole list.
struct RecordingViewer : PreviewViewer {
    void SetAttachmentsLabel(const QString& text) override { label = text; }
    void AppendAttachment(const QString& name) override { attachments.append(name); }
    void SetHeader(const QString& f, const QString& t, const QString& s, const QString& d) override {
        from = f;
        to = t;
        subject = s;
        date = d;
        headerSet = true;
    }
    QString label, from, to, subject, date;
    QStringList attachments;
    // False until SetHeader runs, telling a refused preview apart from a header with empty texts.
    bool headerSet = false;
};

// Three messages: a multipart one with a text part and two named attachments, one in base64; one
// with neither Date nor MIME headers; and one with CR LF line ends whose whole body is an unnamed
// base64 image.
const char kMailbox[] =
    "From a@example.com Mon Jan  1 00:00:00 2024\n"
    "From: Ann <ann@example.com>\nTo: bob@example.com\nSubject: Report\n"
    "Date: Tue, 02 Jan 2024 03:04:05 +0000\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
    "--b\nContent-Type: text/plain\n\nsee attached\n"
    "--b\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"report.pdf\"\n"
    "Content-Transfer-Encoding: base64\n\nJVBERi0=\n"
    "--b\nContent-Type: application/rtf\nContent-Disposition: attachment; filename=\"RTF-BODY.rtf\"\n\n{\\rtf1}\n"
    "--b--\n"
    "\n"
    "From b@example.com Mon Jan  1 00:00:00 2024\n"
    "From: carl@example.com\nSubject: No date\n\nplain body\n"
    "\n"
    "From c@example.com Mon Jan  1 00:00:00 2024\r\n"
    "From: dora@example.com\r\nSubject: Picture\r\nContent-Type: image/jpeg\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\n/9j/4AAQ\r\n";

// Runs the steps a preview needs in order: write the mailbox, scan it into the tree, select the
// folder the scan made, and fill the list from it.
struct Frame {
    QTemporaryDir dir;
    RunningFlag running;
    RecordingJobHost host{running};
    MailboxSources sources;
    FolderTreeModel tree;
    MessageListModel list;
    RecordingViewer viewer;

    Frame() {
        mime::InitializeMessageComponent();
        // Ends with a slash; page paths must start with this text, and one test swaps in a missing
        // folder.
        host.tempFolder = dir.filePath(QStringLiteral("ws")) + u'/';
        QDir().mkpath(host.tempFolder);
        const QString path = dir.filePath(QStringLiteral("Inbox.mbox"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kMailbox);
        file.close();
        sources.selectedPath = path;
        // Each job starts with the flag at 1; the tests expect the preview job to bring it back to
        // 0.
        running.Set(1);
        RunScanJob(host, sources, tree);
        // The scan's first item under the root becomes the folder the list job reads.
        sources.selectedFolderItem = tree.GetChildItem(tree.GetRootItem());
        running.Set(1);
        FillMessageList(host, sources, tree, list);
        // Drops what the scan and list jobs recorded.
        host.events.clear();
    }

    QByteArray PageBytes() const {
        // With no page recorded the empty path fails to open and empty bytes come back, so
        // startsWith checks fail.
        QFile page(host.previewPages.isEmpty() ? QString() : host.previewPages.last());
        return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
    }

    void Preview(int row) {
        running.Set(1);
        host.previewIndex = row;
        RunPreviewJob(host, sources, list, viewer);
    }
};

TEST(PreviewJobTest, ShowsTheMessageAndFillsTheBand) {
    Frame frame;
    ASSERT_EQ(frame.list.RowCount(), 3);
    frame.Preview(0);
    ASSERT_EQ(frame.host.previewPages.size(), 1);
    EXPECT_TRUE(frame.host.previewPages.front().endsWith(QStringLiteral(".mht")));
    EXPECT_TRUE(frame.host.previewPages.front().startsWith(frame.host.tempFolder));
    EXPECT_TRUE(frame.PageBytes().startsWith("From a@example.com"));  // the first block keeps its start
    EXPECT_EQ(frame.viewer.subject, QStringLiteral("Report"));
    EXPECT_TRUE(frame.viewer.from.contains(QStringLiteral("ann@example.com")));
    EXPECT_EQ(frame.viewer.to, QStringLiteral("bob@example.com"));
    EXPECT_FALSE(frame.viewer.date.isEmpty());
    // Checked only through the day's tens digit, so it holds whether 03:04:05 +0000 on 2 January
    // is shown as the 2nd or the 1st.
    EXPECT_TRUE(frame.viewer.date.startsWith(QStringLiteral("2024-01-0")));
    EXPECT_EQ(frame.viewer.label, QStringLiteral("Attachments: "));
    // The list the document gets: every part, none left out for its name.
    EXPECT_EQ(frame.viewer.attachments,
              (QStringList{QStringLiteral("report.pdf"), QStringLiteral("RTF-BODY.rtf")}));
    EXPECT_EQ(frame.running.Get(), 0);
}

TEST(PreviewJobTest, AMessageWithoutDateLeavesTheDateEmpty) {
    Frame frame;
    frame.Preview(1);
    EXPECT_TRUE(frame.viewer.headerSet);
    EXPECT_EQ(frame.viewer.subject, QStringLiteral("No date"));
    EXPECT_TRUE(frame.viewer.date.isEmpty());
    // No attachments leaves the label empty too.
    EXPECT_TRUE(frame.viewer.label.isEmpty());
    EXPECT_TRUE(frame.viewer.attachments.isEmpty());
    EXPECT_TRUE(frame.PageBytes().startsWith("From b@example.com"));  // its leading line feed dropped
}

// A picture is what the message holds: the page keeps its type, the list names it.
TEST(PreviewJobTest, AnImageOnlyMboxMessageKeepsItsPicture) {
    Frame frame;
    frame.Preview(2);
    const QByteArray page = frame.PageBytes();
    EXPECT_TRUE(page.startsWith("From c@example.com"));
    // This message's CR LF line ends stay in the page.
    EXPECT_TRUE(page.contains("\r\nContent-Type: image/jpeg\r\n"));
    EXPECT_EQ(frame.viewer.label, QStringLiteral("Attachments: "));
    // The image part has no file name, yet the viewer gets part-1.jpg.
    EXPECT_EQ(frame.viewer.attachments, QStringList{QStringLiteral("part-1.jpg")});
}

TEST(PreviewJobTest, NoSuchRowShowsNothingAndClearsTheFlag) {
    Frame frame;
    // Row 7 lies past the three rows.
    frame.Preview(7);
    EXPECT_TRUE(frame.host.previewPages.isEmpty());
    EXPECT_FALSE(frame.viewer.headerSet);
    EXPECT_EQ(frame.running.Get(), 0);

    frame.host.tempFolder = frame.dir.filePath(QStringLiteral("missing/")) ;  // page cannot be created
    // Row 0 is valid, so only the missing folder makes this preview fail.
    frame.Preview(0);
    EXPECT_TRUE(frame.host.previewPages.isEmpty());
    EXPECT_EQ(frame.running.Get(), 0);
}

TEST(PreviewPageTest, BlankPageAndNames) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("new"));
    // The folder does not exist yet; the page is still expected to be made in it.
    const QString path = MakeBlankPage(folder);
    EXPECT_TRUE(path.endsWith(QStringLiteral(".html")));
    QFile page(path);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    const QString text = QStringLiteral("<html><head><title></title></head><body></body></html>");
    // The two bytes FF FE, then the text's UTF-16 code units in the host's byte order, and nothing
    // after.
    EXPECT_EQ(bytes, QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    // Each call makes a new file.
    EXPECT_NE(MakeBlankPage(folder), path);

    // The match ignores case; the first preview still lists RTF-BODY.rtf.
    EXPECT_TRUE(IsRtfBodyName(QStringLiteral("RTF-Body.RTF")));
}

}  // namespace
}  // namespace vp
