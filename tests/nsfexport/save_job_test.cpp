// The save job end to end: real MBOX and .imm sources into a real store, read back.
#include <sys/inotify.h>
#include <unistd.h>

#include <QDirIterator>
#include <QHash>
#include <QRegularExpression>

#include "app/workspace.h"
#include "save_test_support.h"

namespace vp::test {
namespace {

// The last log line of a successful save is this prefix followed by the destination: the output
// folder for a new database, or the store's path for an existing one.
const QString kCompletedPrefix =
    QStringLiteral("Saving process completed, destination folder path is: ");

// The names of all folders in the store, in the order the reader returns them.
QStringList Folders(const NsfContents& contents) {
    QStringList names;
    for (const NsfFolderRecord& folder : contents.folders) {
        names.append(folder.name);
    }
    return names;
}

// Opens the store with a fresh reader and extracts every attachment of the note into the given
// folder. It returns the bytes of the index-th file written, or empty bytes when there are fewer
// files or the file cannot be opened.
QByteArray AttachmentContent(const QString& store, std::int64_t noteId, int index,
                             const QString& folder) {
    NsfReader reader;
    QStringList written;
    EXPECT_EQ(reader.Open(store), kNsfOk);
    EXPECT_EQ(reader.ExtractAttachments(noteId, folder, &written), kNsfOk);
    if (index >= written.size()) {
        return QByteArray();
    }
    QFile file(written.at(index));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(SaveJobTest, MboxAndImmIntoANewStoreHoldEveryItem) {
    AddSource(SaveFixture(QStringLiteral("inbox.mbox")));
    AddSource(SaveFixture(QStringLiteral("archive.imm")));
    TickAll();
    // The fixed clock makes the output folder's name predictable: it ends with the clock's day,
    // month, year, hour, minute and second, joined by dashes, with no padding.
    clock = [] { return QDateTime(QDate(2024, 4, 3), QTime(9, 5, 7)); };

    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);

    const QString outputFolder =
        dir.path() + QStringLiteral("/VellumportConversion_3-4-2024-9-5-7/");
    const QString store = outputFolder + QStringLiteral("Output.nsf");
    EXPECT_EQ(options.savePath, outputFolder);
    EXPECT_EQ(target.DatabasePath(), store);
    // The whole log is compared in order: start, creation, then each folder with its messages as
    // [n/total], and finally the completion line naming the output folder.
    EXPECT_EQ(
        host.logLines,
        (QStringList{
            QStringLiteral("Saving process started, saving email items in new NSF file."),
            QStringLiteral("Creating NSF Database."),
            QStringLiteral("Processing folder: inbox.mbox"),
            QStringLiteral(
                "inbox.mbox\\Plain hello[\"Ann Smith\" <ann@example.org>][1/3]  is saving...."),
            QStringLiteral("inbox.mbox\\Grüße with files[bob@example.org][2/3]  is saving...."),
            QStringLiteral(
                "inbox.mbox\\Only HTML[\"Carol\" <carol@example.org>][3/3]  is saving...."),
            QStringLiteral("Processing folder: archive.imm"),
            QStringLiteral(
                "archive.imm\\Report attached[\"Frank\" <frank@example.org>][1/2]  is saving...."),
            QStringLiteral(
                "archive.imm\\Missing file[\"Grace\" <grace@example.org>][2/2]  is saving...."),
            kCompletedPrefix + outputFolder,
        }));
    EXPECT_EQ(host.notices, QStringList{QStringLiteral("Saving process completed.\n\n"
                                                       "Messages saved: 5\n"
                                                       "Destination: ") +
                                        store});
    // After the job, the running flag is cleared, the progress is hidden and the scratch root is
    // empty.
    EXPECT_FALSE(running.IsRunning());
    EXPECT_FALSE(host.progressVisible);
    EXPECT_EQ(job->NotSavedCount(), 0);
    EXPECT_TRUE(QDir(TempRoot()).isEmpty()) << "the scratch folder goes with the job";

    const NsfContents contents = Read(store);
    EXPECT_EQ(contents.title, QStringLiteral("MyDatabase"));
    EXPECT_TRUE(Folders(contents).contains(QStringLiteral("inbox.mbox")));
    EXPECT_TRUE(Folders(contents).contains(QStringLiteral("archive.imm")));
    const auto inbox = FolderDocuments(contents, QStringLiteral("inbox.mbox"));
    const auto archive = FolderDocuments(contents, QStringLiteral("archive.imm"));
    ASSERT_EQ(inbox.size(), 3u);
    ASSERT_EQ(archive.size(), 2u);
    EXPECT_EQ(contents.documents.size(), 5u);

    // Every item of the first message, in order, with its kind and flags.
    const NsfNoteRecord& plain = *inbox[0];
    // The first message has every address header, so it gets all nine items in this fixed order.
    // Each item carries flags 4, and only PostedDate is a time item.
    EXPECT_EQ(ItemNames(plain),
              (QStringList{QStringLiteral("Form"), QStringLiteral("SendTo"), QStringLiteral("From"),
                           QStringLiteral("CopyTo"), QStringLiteral("BlindCopyTo"),
                           QStringLiteral("Subject"), QStringLiteral("PostedDate"),
                           QStringLiteral("Type"), QStringLiteral("Body")}));
    for (const NsfItemRecord& item : plain.items) {
        SCOPED_TRACE(item.name.toStdString());
        EXPECT_EQ(item.flags, 4u);
        EXPECT_EQ(item.kind, item.name == QStringLiteral("PostedDate") ? NsfItemKind::Time
                                                                       : NsfItemKind::Text);
    }
    EXPECT_EQ(ItemText(plain, QStringLiteral("Form")), QStringLiteral("Memo"));
    EXPECT_EQ(ItemText(plain, QStringLiteral("SendTo")),
              QStringLiteral("\"Bob\" <bob@example.org>, carol@example.org"));
    EXPECT_EQ(ItemText(plain, QStringLiteral("From")),
              QStringLiteral("\"Ann Smith\" <ann@example.org>"));
    EXPECT_EQ(ItemText(plain, QStringLiteral("CopyTo")), QStringLiteral("dave@example.org"));
    EXPECT_EQ(ItemText(plain, QStringLiteral("BlindCopyTo")), QStringLiteral("eve@example.org"));
    EXPECT_EQ(ItemText(plain, QStringLiteral("Subject")), QStringLiteral("Plain hello"));
    EXPECT_EQ(ItemText(plain, QStringLiteral("PostedDate")), QStringLiteral("2009-03-07T14:05:09"));
    EXPECT_EQ(ItemText(plain, QStringLiteral("Type")), QStringLiteral("Memo"));
    EXPECT_TRUE(ItemText(plain, QStringLiteral("Body")).startsWith(QStringLiteral("Hello Bob,\n")));
    EXPECT_TRUE(plain.attachments.empty());

    // Text mode takes the plain part; both attachments named notes.txt are kept, and a name
    // with a path keeps only its final component.
    const NsfNoteRecord& files = *inbox[1];
    // A header that is absent gives no item at all, rather than an empty one.
    EXPECT_EQ(FindItem(files, QStringLiteral("CopyTo")), nullptr);
    EXPECT_EQ(FindItem(files, QStringLiteral("BlindCopyTo")), nullptr);
    EXPECT_EQ(ItemText(files, QStringLiteral("Subject")), QStringLiteral("Grüße with files"));
    EXPECT_EQ(ItemText(files, QStringLiteral("PostedDate")), QStringLiteral("2009-03-10T08:30:00"));
    // This run uses text mode, so the body is the plain alternative.
    EXPECT_EQ(ItemText(files, QStringLiteral("Body")).trimmed(), QStringLiteral("Plain part."));
    ASSERT_EQ(files.attachments.size(), 3u);
    // Both attachments named notes.txt are kept, told apart here by size: "first copy\n" is 11
    // bytes and "second copy, longer\n" is 20.
    EXPECT_EQ(files.attachments[0].name, QStringLiteral("notes.txt"));
    EXPECT_EQ(files.attachments[0].size, 11);
    EXPECT_EQ(files.attachments[1].name, QStringLiteral("notes.txt"));
    EXPECT_EQ(files.attachments[1].size, 20);
    EXPECT_EQ(files.attachments[2].name, QStringLiteral("escape.txt"));
    // Each extraction goes into a folder of its own, so files with the same name from earlier
    // calls never meet.
    const QString extracted = Path(QStringLiteral("extracted"));
    EXPECT_EQ(AttachmentContent(store, files.noteId, 0, extracted), QByteArray("first copy\n"));
    EXPECT_EQ(AttachmentContent(store, files.noteId, 1, extracted + u'2'),
              QByteArray("second copy, longer\n"));
    EXPECT_EQ(AttachmentContent(store, files.noteId, 2, extracted + u'3'),
              QByteArray("not a secret\n"));

    // No address items at all when the headers are absent; the date of the topmost Received.
    const NsfNoteRecord& html = *inbox[2];
    // The third message has no recipient headers, so SendTo, CopyTo and BlindCopyTo are all
    // missing.
    EXPECT_EQ(ItemNames(html), (QStringList{QStringLiteral("Form"), QStringLiteral("From"),
                                            QStringLiteral("Subject"), QStringLiteral("PostedDate"),
                                            QStringLiteral("Type"), QStringLiteral("Body")}));
    EXPECT_EQ(ItemText(html, QStringLiteral("PostedDate")), QStringLiteral("2009-03-04T12:00:00"));
    // Even for an HTML-only message in text mode, the body still holds the visible word.
    EXPECT_TRUE(ItemText(html, QStringLiteral("Body")).contains(QStringLiteral("Bold")));

    // .imm: attachments come from the Attachments folder by their final component only.
    const NsfNoteRecord& report = *archive[0];
    EXPECT_EQ(ItemText(report, QStringLiteral("Subject")), QStringLiteral("Report attached"));
    // The .imm document takes report.txt from the Attachments folder; the entry pointing to
    // ..\outside.txt is not stored.
    ASSERT_EQ(report.attachments.size(), 1u) << "..\\outside.txt stays outside";
    EXPECT_EQ(report.attachments[0].name, QStringLiteral("report.txt"));
    EXPECT_EQ(AttachmentContent(store, report.noteId, 0, extracted + u'4'),
              QByteArray("quarterly figures\n"));
    const NsfNoteRecord& missing = *archive[1];
    ASSERT_EQ(missing.attachments.size(), 1u) << "gone.pdf is missing and skipped";
    // The one attachment that is present is stored under the name "hostname".
    EXPECT_EQ(missing.attachments[0].name, QStringLiteral("hostname"));
    EXPECT_EQ(AttachmentContent(store, missing.noteId, 0, extracted + u'5'),
              QByteArray("this one is inside the folder\n"));
}

// Three saves with the same clock second each get their own folder: the plain name, then " (2)",
// then " (3)".
TEST_F(SaveJobTest, TwoJobsOfTheSameSecondGetFoldersOfTheirOwn) {
    AddSource(SaveFixture(QStringLiteral("inbox.mbox")));
    TickAll();
    clock = [] { return QDateTime(QDate(2024, 4, 3), QTime(9, 5, 7)); };
    const QString first = dir.path() + QStringLiteral("/VellumportConversion_3-4-2024-9-5-7/");

    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    ASSERT_EQ(options.savePath, first);
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1) << host.notices.join(u'\n').toStdString();
    EXPECT_EQ(options.savePath,
              dir.path() + QStringLiteral("/VellumportConversion_3-4-2024-9-5-7 (2)/"));
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    EXPECT_EQ(options.savePath,
              dir.path() + QStringLiteral("/VellumportConversion_3-4-2024-9-5-7 (3)/"));

    // The first store still holds exactly its 3 documents after the later runs.
    EXPECT_EQ(FolderDocuments(Read(first + QStringLiteral("Output.nsf")),
                              QStringLiteral("inbox.mbox"))
                  .size(),
              3u)
        << "the first job's database is left as it was";
    EXPECT_EQ(FolderDocuments(Read(target.DatabasePath()), QStringLiteral("inbox.mbox")).size(),
              3u);
}

// What the kernel reported of entries made and removed in watched folders, read after the fact:
// the events wait in the queue, so nothing has to be caught while the job runs.
class FolderEvents {
public:
    // The descriptor is non-blocking, so Take's read returns once the queue is empty instead of
    // waiting.
    FolderEvents() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderEvents() { ::close(fd_); }
    // The object owns the descriptor, so copies are forbidden; a copy would close it twice.
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // IN_ONLYDIR refuses anything that is not a directory. Each watch descriptor is mapped to its
    // cleaned folder path so Take can name the folder; the result tells whether the watch was set.
    bool Watch(const QString& folder) {
        const int wd = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                           IN_CREATE | IN_DELETE | IN_ONLYDIR);
        if (wd >= 0) {
            folders_[wd] = QDir::cleanPath(folder);
        }
        return wd >= 0;
    }

    // "created <folder>/<name>" and "removed <folder>/<name>", in order.
    QStringList Take() {
        // The buffer is aligned for inotify_event. Reading repeats until a read returns 0 or an
        // error, which the non-blocking descriptor gives once the queue is empty.
        QStringList lines;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t size = ::read(fd_, buffer, sizeof buffer);
            if (size <= 0) {
                return lines;
            }
            // One read can hold several events. Each one is the fixed header followed by len bytes
            // of name, padded, so the next event starts sizeof(inotify_event) + len further on.
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event with no name bytes gives an empty name, and the line then ends in "/".
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                lines.append(QStringLiteral("%1 %2/%3")
                                 .arg((event->mask & IN_CREATE) != 0 ? QStringLiteral("created")
                                                                     : QStringLiteral("removed"),
                                      folders_.value(event->wd), name));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    // The inotify descriptor, which every watch and read uses.
    int fd_;
    // Maps each watch descriptor to the folder it watches.
    QHash<int, QString> folders_;
};

// Attachment parts go from the parsed message straight into the store: the job makes no file
// in the window's workspace nor in the system's temporary folder, and each stored content
// matches the size and SHA-256 recorded with it (hashed as it was stored).
TEST_F(SaveJobTest, AttachmentsReachTheStoreWithoutAScratchFile) {
    // The workspace temporary folder is derived from a folder of the test's own, so any file the
    // job makes there can be seen.
    const QString chosen = Path(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    host.tempFolder = Workspace::TempFolder(chosen);
    AddSource(SaveFixture(QStringLiteral("inbox.mbox")));
    TickAll();
    FolderEvents events;
    // Both folders are watched before the save, so every entry made or removed during it waits in
    // the queue.
    ASSERT_TRUE(events.Watch(host.tempFolder));
    ASSERT_TRUE(events.Watch(TempRoot()));

    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    ASSERT_EQ(job->NotSavedCount(), 0);
    const NsfContents contents = Read(target.DatabasePath());
    const auto inbox = FolderDocuments(contents, QStringLiteral("inbox.mbox"));
    ASSERT_EQ(inbox.size(), 3u);

    // No entry was made or removed in either folder during the save.
    EXPECT_EQ(events.Take(), QStringList());
    int attachments = 0;
    for (const NsfNoteRecord* document : inbox) {
        for (const NsfAttachmentRecord& attachment : document->attachments) {
            QByteArray stored;
            NsfReader reader;  // checks the content against the recorded size and digest
            ASSERT_EQ(reader.Open(target.DatabasePath()), kNsfOk);
            // The callback appends each piece and returns true; the pieces joined together must be
            // as long as the recorded size.
            ASSERT_EQ(reader.ReadAttachmentContent(attachment,
                                                   [&stored](QByteArrayView piece) {
                                                       stored += piece;
                                                       return true;
                                                   }),
                      kNsfOk)
                << attachment.name.toStdString();
            EXPECT_EQ(attachment.size, stored.size());
            ++attachments;
        }
    }
    // At least one attachment must be read, so the loop cannot pass without checking anything.
    EXPECT_GT(attachments, 0);
}

TEST_F(SaveJobTest, AnExistingStoreKeepsItsDocumentsAndTakesHtmlBodies) {
    AddSource(SaveFixture(QStringLiteral("inbox.mbox")));
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    const QString store = target.DatabasePath();

    // Sources accumulate, so the second save takes inbox.mbox again together with archive.imm.
    AddSource(SaveFixture(QStringLiteral("archive.imm")));
    TickAll();
    host.logLines.clear();
    host.notices.clear();
    // The second run opens the existing store, with a third argument of 1.
    ASSERT_EQ(RunSave(1, store, 1), 1);

    // The second log line is the opening line, and the completion line names the store rather than
    // a folder.
    EXPECT_EQ(host.logLines.value(1), QStringLiteral("Opening existing NSF Database."));
    EXPECT_EQ(host.logLines.last(), kCompletedPrefix + store);
    const NsfContents contents = Read(store);
    EXPECT_EQ(contents.title, QStringLiteral("MyDatabase"));
    const auto inbox = FolderDocuments(contents, QStringLiteral("inbox.mbox"));
    // inbox.mbox's folder is found again in the existing store: 3 documents from the first run and
    // 3 from the second.
    ASSERT_EQ(inbox.size(), 6u) << "the folder found again takes the messages again";
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("archive.imm")).size(), 2u);

    // The first run wrote text bodies, the second HTML ones as raw UTF-16 items.
    EXPECT_EQ(FindItem(*inbox[1], QStringLiteral("Body"))->kind, NsfItemKind::Text);
    // inbox[4] is the second message of the second run, whose body is stored as a raw item of type
    // 21 with flags 8.
    const NsfItemRecord* body = FindItem(*inbox[4], QStringLiteral("Body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->kind, NsfItemKind::Raw);
    EXPECT_EQ(body->type, 21);
    EXPECT_EQ(body->flags, 8u);
    // The raw bytes are UTF-16 code units, so the character count is the byte size divided by 2.
    const QString html = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(body->raw.constData()), body->raw.size() / 2);
    EXPECT_TRUE(html.contains(QStringLiteral("<p>HTML part.</p>")));
    // HTML mode with a plain body only: one text item.
    const NsfItemRecord* plainBody = FindItem(*inbox[3], QStringLiteral("Body"));
    ASSERT_NE(plainBody, nullptr);
    EXPECT_EQ(plainBody->kind, NsfItemKind::Text);
}

// The HTML body is stored as UTF-16, 2 bytes per character. A body of 32766 characters stays one
// item of 65532 bytes. With one character more, the 65534 bytes are cut into 32768 and 32766.
// 100000 characters make 200000 bytes: 6 pieces of 32768, which is 196608, and 3392 left over.
TEST_F(SaveJobTest, HtmlBodiesAreCutIntoPiecesOf32768Bytes) {
    struct Case {
        int characters;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        {32766, {65532}},
        {32767, {32768, 32766}},
        {100000, {32768, 32768, 32768, 32768, 32768, 32768, 3392}},
    };
    QList<QByteArray> messages;
    for (const Case& c : cases) {
        // base64 keeps the decoded body exactly this long, without a final line end
        const QByteArray html = "<p>" + QByteArray(c.characters - 7, 'x') + "</p>";
        messages.append("From a Mon Jan  5 10:00:00 2009\nSubject: html " +
                        QByteArray::number(c.characters) +
                        "\nMIME-Version: 1.0\nContent-Type: text/html; charset=us-ascii\n"
                        "Content-Transfer-Encoding: base64\n\n" +
                        html.toBase64() + "\n");
    }
    const QString path = Path(QStringLiteral("html.mbox"));
    WriteBytes(path, Mbox(messages));
    AddSource(path);
    TickAll();
    // This save uses a third argument of 1, as the HTML-body run above does.
    ASSERT_EQ(RunSave(0, dir.path() + u'/', 1), 1);

    const NsfContents contents = Read(target.DatabasePath());
    const auto documents = FolderDocuments(contents, QStringLiteral("html.mbox"));
    ASSERT_EQ(documents.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].characters);
        std::vector<int> sizes;
        QByteArray joined;
        // The Body items are gathered in document order, so their sizes and the joined bytes
        // follow the cut.
        for (const NsfItemRecord& item : documents[i]->items) {
            if (item.name == QStringLiteral("Body")) {
                EXPECT_EQ(item.type, 21);
                sizes.push_back(int(item.raw.size()));
                joined += item.raw;
            }
        }
        EXPECT_EQ(sizes, cases[i].pieces);
        EXPECT_EQ(joined.size(), cases[i].characters * 2);
        // The joined bytes begin with "<p>x" in UTF-16, low byte first.
        EXPECT_TRUE(joined.startsWith(QByteArray("<\0p\0>\0x\0", 8)));
    }
}

}  // namespace
}  // namespace vp::test
