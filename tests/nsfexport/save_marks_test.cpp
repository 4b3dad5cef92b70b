// Read and deleted marks and Gmail labels, saved: one document per message, filed into the
// folders its marks and labels name, unread where its mailbox had it unread.
#include "nsfexport/message_filing.h"
#include "nsfexport/save_log_lines.h"
#include "save_test_support.h"

namespace vp::test {
namespace {

// Builds one mbox message: a From_ separator, From and Subject headers, the given extra headers
// (each ending in a newline), a blank line, then a body naming the subject. The subject alone then
// identifies each message when it is read back from the database.
QByteArray Message(const QByteArray& subject, const QByteArray& headers) {
    return "From a@example.org Mon Jan  5 10:00:00 2009\nFrom: a@example.org\n"
           "Subject: " +
           subject + "\n" + headers + "\nBody of " + subject + ".\n";
}

// A Google Takeout mailbox in small.
QByteArray TakeoutMailbox() {
    // Six messages for the label cases: plain system labels, a quoted label that holds a comma, an
    // encoded-word label, repeated and blank labels with stray spaces, labels that cannot become
    // folders, and an empty label header.
    return Mbox({
        Message("inbox", "X-Gmail-Labels: Inbox,Important,Opened,Category Updates\n"),
        Message("quoted", "X-Gmail-Labels: \"Work, Clients\",Sent,Starred,Archived\n"),
        Message("encoded", "X-Gmail-Labels: =?UTF-8?Q?Caf=C3=A9?=,Work/Clients,Unread\n"),
        Message("spam", "X-Gmail-Labels: Spam,Trash,,Spam, Inbox ,Inbox\n"),
        Message("bad", "X-Gmail-Labels: Work/,($All)\n"),
        Message("none", "X-Gmail-Labels:\n"),
    });
}

// A Thunderbird mailbox: read, unread, deleted, and a delivery report whose part says
// "Status: 5.7.1".
QByteArray ThunderbirdMailbox() {
    // The subjects name the mark each status header is expected to yield. The report's "Status:
    // 5.7.1" sits inside a body part, not in the message headers, and the test expects that
    // message to stay read.
    return Mbox({
        Message("read", "X-Mozilla-Status: 0001\nStatus: O\n"),
        Message("unread", "X-Mozilla-Status: 0000\n"),
        Message("deleted read", "X-Mozilla-Status: 0009\n"),
        Message("deleted unread", "X-Mozilla-Status: 0008\n"),
        "From MAILER-DAEMON Mon Jan  5 10:00:00 2009\nFrom: MAILER-DAEMON@example.org\n"
        "Subject: report\nContent-Type: multipart/report; report-type=delivery-status; "
        "boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nNot delivered.\n--b\n"
        "Content-Type: message/delivery-status\n\nReporting-MTA: dns; mx.example.org\n\n"
        "Action: failed\nStatus: 5.7.1\n--b--\n",
        Message("status unread", "Status: O\n"),
    });
}

// Keeps the order of the documents, so EXPECT_EQ against a list checks their order as well as
// which ones are there.
QStringList Subjects(const std::vector<const NsfNoteRecord*>& documents) {
    QStringList subjects;
    for (const NsfNoteRecord* document : documents) {
        subjects << ItemText(*document, QStringLiteral("Subject"));
    }
    return subjects;
}

// Walks every document in database order and keeps those whose unread flag is set.
QStringList UnreadSubjects(const NsfContents& contents) {
    QStringList subjects;
    for (const NsfNoteRecord& document : contents.documents) {
        if (document.unread) {
            subjects << ItemText(document, QStringLiteral("Subject"));
        }
    }
    return subjects;
}

// Turns UTF-8 literals into QStrings, so non-ASCII names such as the café folder compare as text.
QStringList Texts(std::initializer_list<const char*> utf8) {
    QStringList texts;
    for (const char* text : utf8) {
        texts << QString::fromUtf8(text);
    }
    return texts;
}

class SaveMarksTest : public SaveJobTest {
protected:
    // Writes the mailbox, adds it as a source, ticks everything, then saves in mode 0 into a fresh
    // "out" folder. It expects a result of 1 and no unsaved messages, and returns the path of the
    // database the target made.
    QString SaveNew(const QString& mailbox, const QByteArray& bytes, bool gmailLabels) {
        WriteBytes(Path(mailbox), bytes);
        AddSource(Path(mailbox));
        TickAll();
        const QString out = Path(QStringLiteral("out"));
        QDir().mkpath(out);
        EXPECT_EQ(RunSave(0, out, gmailLabels), 1);
        EXPECT_EQ(job->NotSavedCount(), 0);
        return target.DatabasePath();
    }

    // Mode 1 selects the existing-database target and also sets resume on the job; any other mode
    // saves into a new database. A new job is built on each call, so counts read afterwards belong
    // to the latest run.
    int RunSave(int saveMode, const QString& path, bool gmailLabels) {
        options = SaveOptions{path, saveMode, 0, gmailLabels};
        target.existingDatabaseMode = saveMode == 1;
        host.AppendLog(SaveStartedLogLine(saveMode));
        target.StartNotesSession();
        job = std::make_unique<SaveJob>(host, sources, tree, options, target);
        job->resume = saveMode == 1;
        return job->RunSaveJob();
    }
};

// The expected folders show the mapping: Inbox, Spam and Trash become ($Inbox), ($JunkMail) and
// ($Trash). Unread, Opened and Archived give no folder, and "/" becomes the "\" level separator.
// The lowercase "inbox" and the second "Work/Clients" add no folder of their own.
TEST(MessageFiling, MapsGmailLabelsToFoldersOnlyWhenAsked) {
    MessageMarks marks;
    marks.gmailLabels =
        Texts({"Inbox", "Spam", "Trash", "Unread", "Opened", "Archived", "Sent", "Important",
               "Starred", "Category Updates", "Work/Clients", "inbox", "Work/Clients"});
    const MessageFiling filed = FilingOf(marks, true);
    QStringList folders;
    for (const MessageFiling::LabelFolder& label : filed.labelFolders) {
        folders << label.folder;
    }
    EXPECT_EQ(folders, Texts({"($Inbox)", "($JunkMail)", "($Trash)", "Sent", "Important", "Starred",
                              "Category Updates", "Work\\Clients"}));
    EXPECT_TRUE(filed.unread) << "the label Unread";
    EXPECT_FALSE(filed.deleted);

    const MessageFiling ignored = FilingOf(marks, false);
    EXPECT_TRUE(ignored.labelFolders.empty());
    EXPECT_FALSE(ignored.unread) << "the label Unread counts only with the labels";

    // The same labels, still asked for, but with the deleted mark set.
    marks.deleted = true;
    const MessageFiling deleted = FilingOf(marks, true);
    EXPECT_TRUE(deleted.deleted);
    EXPECT_TRUE(deleted.labelFolders.empty()) << "a deleted message comes back nowhere";
}

// The scan of the selected mailbox logs that it found Gmail labels. Clearing the log after the
// scan leaves only the save's lines for the once-each count at the end.
TEST_F(SaveMarksTest, GmailLabelsFileOneDocumentIntoEveryFolderTheyName) {
    WriteBytes(Path(QStringLiteral("All mail.mbox")), TakeoutMailbox());
    running.Set(1);
    sources.selectedPath = Path(QStringLiteral("All mail.mbox"));
    RunScanJob(host, sources, tree);
    EXPECT_TRUE(host.logLines.contains(QStringLiteral("All mail.mbox carries Gmail labels.")));
    host.logLines.clear();
    TickAll();
    const QString out = Path(QStringLiteral("out"));
    QDir().mkpath(out);
    ASSERT_EQ(RunSave(0, out, true), 1);
    EXPECT_EQ(job->NotSavedCount(), 0) << host.logLines.join(u'\n').toStdString();

    const NsfContents contents = Read(target.DatabasePath());
    ASSERT_EQ(contents.documents.size(), 6u) << "one document per message, never a copy";
    EXPECT_EQ(Subjects(FolderDocuments(contents, QStringLiteral("All mail.mbox"))),
              Texts({"inbox", "quoted", "encoded", "spam", "bad", "none"}));
    // Folders list their messages in mailbox order. "spam" reaches ($Inbox) although its label
    // read " Inbox " with spaces. "quoted" yields the single folder "Work, Clients" because its
    // comma is inside quotes, and the café folder is the decoded encoded word.
    const std::pair<const char*, QStringList> expected[] = {
        {"($Inbox)", Texts({"inbox", "spam"})},
        {"Important", Texts({"inbox"})},
        {"Category Updates", Texts({"inbox"})},
        {"Work, Clients", Texts({"quoted"})},
        {"Sent", Texts({"quoted"})},
        {"Starred", Texts({"quoted"})},
        {"Caf\u00e9", Texts({"encoded"})},
        {"Work\\Clients", Texts({"encoded"})},
        {"($JunkMail)", Texts({"spam"})},
        {"($Trash)", Texts({"spam"})},
    };
    for (const auto& [folder, subjects] : expected) {
        EXPECT_EQ(Subjects(FolderDocuments(contents, QString::fromUtf8(folder))), subjects)
            << folder;
    }
    // Labels that map to another folder, or to none, must not also appear as folders under their
    // own names.
    for (const char* none : {"Opened", "Archived", "Unread", "Inbox", "Spam", "Trash"}) {
        EXPECT_EQ(FindFolder(contents, QString::fromUtf8(none)), nullptr) << none;
    }
    // Only the message labelled Unread comes out unread; messages with other labels or no labels
    // stay read.
    EXPECT_EQ(UnreadSubjects(contents), Texts({"encoded"}));
    // The labels that cannot be folders are said once each; the message is saved.
    const QStringList expectedLines = {
        LabelNotAFolderLine(QStringLiteral("Work/"), QStringLiteral("it has an empty level"),
                            QStringLiteral("All mail.mbox"), 5, 6),
        LabelNotAFolderLine(QStringLiteral("($All)"),
                            QStringLiteral("a view of the database has that name"),
                            QStringLiteral("All mail.mbox"), 5, 6)};
    // Both refused labels belong to "bad", the fifth of the six messages. A count of exactly 1
    // checks that each refusal is logged once.
    for (const QString& line : expectedLines) {
        EXPECT_EQ(host.logLines.count(line), 1) << line.toStdString();
    }
}

// With gmailLabels false, all six messages stay only in the mailbox's own folder. The system
// folders stay empty, no "Sent" folder exists, and the label Unread marks nothing unread.
TEST_F(SaveMarksTest, WithoutTheLabelsOptionLabelsAreLeftAlone) {
    const NsfContents contents =
        Read(SaveNew(QStringLiteral("All mail.mbox"), TakeoutMailbox(), false));
    ASSERT_EQ(contents.documents.size(), 6u);
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("All mail.mbox")).size(), 6u);
    for (const char* name : {"($Inbox)", "($JunkMail)", "($Trash)"}) {
        EXPECT_TRUE(FolderDocuments(contents, QString::fromUtf8(name)).empty()) << name;
    }
    EXPECT_EQ(FindFolder(contents, QStringLiteral("Sent")), nullptr);
    EXPECT_TRUE(UnreadSubjects(contents).isEmpty());
}

// Deleted messages go to ($Trash) instead of the mailbox folder and keep their unread mark.
// "status unread" has only a Status header and comes out unread. "read" has the same Status header
// plus its Mozilla status and comes out read.
TEST_F(SaveMarksTest, ReadAndDeletedMarksArriveAsTheMailboxHadThem) {
    const NsfContents contents =
        Read(SaveNew(QStringLiteral("Inbox"), ThunderbirdMailbox(), false));
    ASSERT_EQ(contents.documents.size(), 6u);
    EXPECT_EQ(Subjects(FolderDocuments(contents, QStringLiteral("Inbox"))),
              Texts({"read", "unread", "report", "status unread"}));
    EXPECT_EQ(Subjects(FolderDocuments(contents, QStringLiteral("($Trash)"))),
              Texts({"deleted read", "deleted unread"}));
    EXPECT_EQ(UnreadSubjects(contents), Texts({"unread", "deleted unread", "status unread"}));
    EXPECT_TRUE(host.logLines.contains(
        QStringLiteral("2 messages of Inbox were marked deleted and went to ($Trash).")));
}

// Two six-message mailboxes saved with resume into an existing store give 12 saved. The second run
// must skip all 12, including the two deleted messages that sit in ($Trash) rather than in Inbox.
TEST_F(SaveMarksTest, ResumeFindsWhatWentToTheTrashAndTheLabelFolders) {
    const QString store = Path(QStringLiteral("Resume.nsf"));
    ASSERT_NO_FATAL_FAILURE(MakeExistingStore(store));
    WriteBytes(Path(QStringLiteral("Inbox")), ThunderbirdMailbox());
    WriteBytes(Path(QStringLiteral("All mail.mbox")), TakeoutMailbox());
    AddSource(Path(QStringLiteral("Inbox")));
    AddSource(Path(QStringLiteral("All mail.mbox")));
    TickAll();
    ASSERT_EQ(RunSave(1, store, true), 1);
    EXPECT_EQ(job->SavedCount(), 12);
    const NsfContents first = Read(store);

    // The Save question counts the deleted messages, filed in ($Trash), as held too.
    target.StartNotesSession();
    std::int64_t held = 0;
    // Adds up the held count reported for each ticked mailbox.
    for (const HeldMailbox& mailbox : HeldMessagesOfTickedMailboxes(target, store, tree, sources)) {
        held += mailbox.held;
    }
    EXPECT_EQ(held, 12);

    host.logLines.clear();
    ASSERT_EQ(RunSave(1, store, true), 1);
    EXPECT_EQ(job->SavedCount(), 0) << host.logLines.join(u'\n').toStdString();
    EXPECT_EQ(job->SkippedCount(), 12);
    ASSERT_FALSE(host.notices.isEmpty());
    EXPECT_TRUE(host.notices.last().contains(
        QStringLiteral("Messages saved: 0\nMessages already in the database: 12\nDestination: ")))
        << host.notices.last().toStdString();
    const NsfContents again = Read(store);
    EXPECT_EQ(again.documents.size(), first.documents.size());
    ASSERT_EQ(again.folders.size(), first.folders.size());
    // Folders are compared by position, which relies on the same folder order in both reads. Equal
    // lists show that the second run added nothing to any folder.
    for (std::size_t i = 0; i < again.folders.size(); ++i) {
        EXPECT_EQ(again.folders[i].documents, first.folders[i].documents)
            << again.folders[i].name.toStdString();
    }
}

}  // namespace
}  // namespace vp::test
