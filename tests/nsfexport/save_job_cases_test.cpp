// The save job's walk over the tree, its stop, its folders and its failures.
#include <QRegularExpression>
#include <string>
#include <utility>

#include "save_test_support.h"

namespace vp::test {
namespace {

// Builds count messages whose log text is the prefix followed by a number counted from 1; count 0
// gives an empty list, which is a mailbox with no messages.
QList<QByteArray> Messages(const QByteArray& prefix, int count) {
    QList<QByteArray> messages;
    for (int i = 1; i <= count; ++i) {
        messages.append(MboxMessage(prefix + QByteArray::number(i)));
    }
    return messages;
}

// Keeps only the folder lines and the per-message "is saving...." lines. Start, creation and
// completion lines are dropped, so the expected lists describe only the walk over folders and
// messages.
QStringList MessageLines(const QStringList& lines) {
    QStringList result;
    for (const QString& line : lines) {
        if (line.endsWith(QStringLiteral(" is saving....")) ||
            line.startsWith(QStringLiteral("Processing folder: "))) {
            result.append(line);
        }
    }
    return result;
}

class SaveJobCasesTest : public SaveJobTest {
protected:
    // Writes a mailbox whose messages take the file's base name and a space as prefix, then adds
    // it as a source. For example, "c.mbox" with 5 messages gives "c 1" to "c 5", and "
    // leading.mbox" gives " leading 1".
    void AddMbox(const QString& name, int count) {
        const QString path = Path(name);
        WriteBytes(path, Mbox(Messages(QFileInfo(name).baseName().toUtf8() + " ", count)));
        AddSource(path);
    }
};

TEST_F(SaveJobCasesTest, MailboxesOfTwoNoneAndFiveMessagesAreAllVisited) {
    AddMbox(QStringLiteral("a.mbox"), 2);
    AddMbox(QStringLiteral("b.mbox"), 0);
    AddMbox(QStringLiteral("c.mbox"), 5);
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);

    // Each folder line comes before its messages, and each message shows [n/total] of its own
    // mailbox. The empty b.mbox logs its folder line and nothing else. The two spaces before "is
    // saving" belong to the line format.
    QStringList expected{QStringLiteral("Processing folder: a.mbox"),
                         QStringLiteral("a.mbox\\a 1[a@example.org][1/2]  is saving...."),
                         QStringLiteral("a.mbox\\a 2[a@example.org][2/2]  is saving...."),
                         QStringLiteral("Processing folder: b.mbox"),
                         QStringLiteral("Processing folder: c.mbox")};
    for (int i = 1; i <= 5; ++i) {
        expected.append(QStringLiteral("c.mbox\\c %1[a@example.org][%1/5]  is saving....").arg(i));
    }
    EXPECT_EQ(MessageLines(host.logLines), expected);
    const NsfContents contents = Read(target.DatabasePath());
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("a.mbox")).size(), 2u);
    // The folder is asserted first because FolderDocuments is then read for the same name.
    ASSERT_NE(FindFolder(contents, QStringLiteral("b.mbox")), nullptr)
        << "an empty mailbox gets its folder";
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("b.mbox")).size(), 0u);
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("c.mbox")).size(), 5u);
    // With mailboxes of 2, 0 and 5 messages, the progress ends at 5 of 5: the numbers follow the
    // last mailbox's count, not the total of 7.
    EXPECT_EQ(host.progressUpper, 5);
    EXPECT_EQ(host.progressPos, 5);
}

TEST_F(SaveJobCasesTest, OnlyTickedFoldersAreSavedInTreeOrder) {
    AddMbox(QStringLiteral("first.mbox"), 1);
    // The item is found by position in the tree: the first child of the root item's next sibling,
    // which this test takes to be second.mbox. Nothing is ticked except that item.
    const TreeItem second = [&] {
        AddMbox(QStringLiteral("second.mbox"), 1);
        return tree.GetChildItem(tree.GetNextSiblingItem(tree.GetRootItem()));
    }();
    tree.SetItemTicked(second, true);
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    EXPECT_EQ(
        MessageLines(host.logLines),
        (QStringList{QStringLiteral("Processing folder: second.mbox"),
                     QStringLiteral("second.mbox\\second 1[a@example.org][1/1]  is saving....")}));
}

TEST_F(SaveJobCasesTest, AStopInTheSecondMailboxFinishesTheMessageInHandAndStillCompletes) {
    AddMbox(QStringLiteral("a.mbox"), 2);
    AddMbox(QStringLiteral("b.mbox"), 3);
    AddMbox(QStringLiteral("c.mbox"), 1);
    TickAll();
    // The hook runs on each event the job sends. The first one whose text holds "[2/3]" is the
    // second message of b.mbox, and there the running flag is cleared.
    host.onSend = [&](const RecordingJobHost::Event& event) {
        if (event.text.contains(QStringLiteral("[2/3]"))) {
            running.Set(0);  // the Stop command
        }
    };
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);

    const NsfContents contents = Read(target.DatabasePath());
    // The message in hand is finished, so a.mbox keeps 2 and b.mbox gets 2 of its 3. c.mbox is
    // never started, so it has neither a folder nor a folder line.
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("a.mbox")).size(), 2u);
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("b.mbox")).size(), 2u);
    EXPECT_EQ(FindFolder(contents, QStringLiteral("c.mbox")), nullptr);
    EXPECT_FALSE(host.logLines.contains(QStringLiteral("Processing folder: c.mbox")));
    // The stop is named before the completion line and in the box, with how far it came.
    ASSERT_GE(host.logLines.size(), 2);
    // 4 of 6 counts 2 from a.mbox and 2 from b.mbox out of 2 + 3 + 1 messages. The 2 left are
    // b.mbox's third message and c.mbox's only one.
    EXPECT_EQ(host.logLines[host.logLines.size() - 2],
              QStringLiteral("Stopped by the user after 4 of 6 messages."));
    EXPECT_TRUE(host.logLines.last().startsWith(QStringLiteral("Saving process completed, ")));
    EXPECT_EQ(host.notices,
              QStringList{QStringLiteral("Stopped by the user after 4 of 6 messages.\n"
                                         "Saving process completed.\n\n"
                                         "Messages saved: 4\n"
                                         "Messages left by the stop: 2\n"
                                         "Destination: ") +
                          target.DatabasePath()});
    EXPECT_EQ(job->NotSavedCount(), 0) << "messages left by a stop are not failures";
}

// Mailboxes with the same file name in different folders share one folder: 2 + 1 = 3 documents. A
// name with parentheses is kept as it is. Names with a leading or trailing space fall back to
// "Folder #n", numbered in the order they occur, and the target counts two such fallbacks.
TEST_F(SaveJobCasesTest, FolderNamesShareFindAndFallBack) {
    struct Case {
        QString file;
        int messages;
        QString folder;
    };
    // The subfolders must exist before AddMbox writes the mailboxes into them.
    QDir().mkpath(Path(QStringLiteral("one")));
    QDir().mkpath(Path(QStringLiteral("two")));
    const Case cases[] = {
        {QStringLiteral("one/same.mbox"), 2, QStringLiteral("same.mbox")},
        {QStringLiteral("two/same.mbox"), 1, QStringLiteral("same.mbox")},
        {QStringLiteral("Inbox (old)"), 1, QStringLiteral("Inbox (old)")},
        {QStringLiteral(" leading.mbox"), 1, QStringLiteral("Folder #1")},
        {QStringLiteral("trailing.mbox "), 2, QStringLiteral("Folder #2")},
    };
    for (const Case& c : cases) {
        AddMbox(c.file, c.messages);
    }
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    EXPECT_EQ(target.fallbackFolderCount, 2);

    const NsfContents contents = Read(target.DatabasePath());
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("same.mbox")).size(), 3u);
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("Inbox (old)")).size(), 1u);
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("Folder #1")).size(), 1u);
    EXPECT_EQ(FolderDocuments(contents, QStringLiteral("Folder #2")).size(), 2u);
    // The log line still shows the file's own name, leading space included, which is why two
    // spaces follow the colon.
    EXPECT_TRUE(host.logLines.contains(QStringLiteral("Processing folder:  leading.mbox")));
}

TEST_F(SaveJobCasesTest, NoDatabaseWithoutTemplateOrWithAFileThatIsNoStore) {
    AddMbox(QStringLiteral("a.mbox"), 1);
    TickAll();
    // A template path that does not exist makes the save return 0 before any message is written.
    target.templatePath = Path(QStringLiteral("missing/sample.nsf"));
    EXPECT_EQ(RunSave(0, dir.path() + u'/'), 0);
    ASSERT_FALSE(job->FailureText().isEmpty());
    EXPECT_EQ(host.logLines.last(), QStringLiteral("Database not created: ") + job->FailureText());
    // Even when the save fails, savePath keeps the generated output folder name.
    EXPECT_TRUE(options.savePath.contains(QStringLiteral("VellumportConversion_")))
        << "the output folder stays named";

    // Notices are cleared so that the check below sees only the second run's box.
    host.notices.clear();
    const QString text = Path(QStringLiteral("notes.txt"));
    WriteBytes(text, "not a database");
    // The second run is given a plain text file as the existing database.
    EXPECT_EQ(RunSave(1, text), 0);
    // The box and the log line say why, as the command line does.
    const QString reason = text + QStringLiteral(": The file is not an NSF store.");
    EXPECT_EQ(host.notices, QStringList{QStringLiteral("Database not created\n\n") + reason});
    EXPECT_EQ(host.logLines.last(), QStringLiteral("Database not created: ") + reason);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a database")) << "the chosen file is left alone";
}

// The window's existing-database mode finds the database by reading it; a database or folder
// kept read-only is refused before anything is written, also for the superuser.
TEST_F(SaveJobCasesTest, AnExistingDatabaseThatMayNotBeWrittenIsNamedAndLeftAlone) {
    // A normal run first makes a real store, which each case then copies.
    AddMbox(QStringLiteral("a.mbox"), 1);
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);
    const QString made = target.DatabasePath();
    struct Case {
        const char* name;
        QFileDevice::Permissions file;
        QFileDevice::Permissions folder;
    };
    using P = QFileDevice;
    // The read-only file has only read bits. The writable file adds the owner's write bit. Folders
    // also get execute bits so they can be entered; the read-only folder lacks write.
    const P::Permissions readOnlyFile = P::ReadOwner | P::ReadGroup;
    const P::Permissions writableFile = readOnlyFile | P::WriteOwner;
    const P::Permissions readOnlyFolder = readOnlyFile | P::ExeOwner | P::ExeGroup;
    const P::Permissions open = writableFile | P::ExeOwner | P::ExeGroup;
    // Case one puts a read-only store in an open folder; case two puts a writable store in a
    // folder that may not be written.
    for (const Case& c : {Case{"read-only file", readOnlyFile, open},
                          Case{"read-only folder", writableFile, readOnlyFolder}}) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString::fromUtf8(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString store = folder + QStringLiteral("/Mail.nsf");
        // The store is copied before the permissions are narrowed, because the copy needs to
        // write.
        ASSERT_TRUE(QFile::copy(made, store));
        QFile(store).setPermissions(c.file);
        QFile(folder).setPermissions(c.folder);
        // The bytes are kept so they can be compared after the run; an unreadable store gives
        // empty bytes.
        const QByteArray before = [&] {
            QFile file(store);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        host.notices.clear();

        EXPECT_EQ(RunSave(1, store), 0);
        EXPECT_EQ(job->FailureText(),
                  store + QStringLiteral(": The database or its folder cannot be written."));
        EXPECT_EQ(host.notices,
                  QStringList{QStringLiteral("Database not created\n\n") + job->FailureText()});
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == before) << "the database is left as it was";
        // Hidden is included so that a dot file left behind would also count; only the store
        // itself may be in the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Mail.nsf")});
        // The folder is opened again so the temporary directory can be removed afterwards.
        QFile(folder).setPermissions(open);
    }
}

TEST_F(SaveJobCasesTest, AMessageThatCannotBeSavedIsNamedAndCounted) {
    // A file that begins with "\nFrom " has an empty first block: no message to parse.
    const QString path = Path(QStringLiteral("broken.mbox"));
    // The leading "\n" makes the first block empty, so the mailbox counts 3 messages: one that
    // cannot be parsed, then "ok 1" and "ok 2".
    WriteBytes(path, "\n" + Mbox(Messages("ok ", 2)));
    AddSource(path);
    TickAll();
    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);

    EXPECT_EQ(job->NotSavedCount(), 1);
    EXPECT_EQ(job->SavedCount(), 2);
    // The failed message is named as [1/3] of broken.mbox, with a non-empty reason after the
    // colon. The regular expression escapes the folder's backslash and the brackets.
    const qsizetype failed = host.logLines.indexOf(
        QRegularExpression(QStringLiteral("^Message not saved: broken\\.mbox\\\\\\[1/3\\]: .+")));
    EXPECT_GE(failed, 0) << host.logLines.join(u'\n').toStdString();
    // The count of messages not saved is the line just before the completion line.
    EXPECT_EQ(host.logLines.value(host.logLines.size() - 2),
              QStringLiteral("1 message not saved."));
    EXPECT_EQ(FolderDocuments(Read(target.DatabasePath()), QStringLiteral("broken.mbox")).size(),
              2u);
    EXPECT_EQ(host.notices, QStringList{QStringLiteral("Saving process completed.\n\n"
                                                       "Messages saved: 2\n"
                                                       "Messages not saved: 1\n"
                                                       "Destination: ") +
                                        target.DatabasePath()});
}

// The same sources are saved several times with different readAhead and parserThreads values. The
// logs and documents must match the run with both set to 0.
TEST_F(SaveJobCasesTest, ParsingOnThreadsOfTheirOwnChangesNothingButTheSpeed) {
    // An MBOX with a message that cannot be parsed, an .imm container with attachment files.
    const QString broken = Path(QStringLiteral("broken.mbox"));
    WriteBytes(broken, "\n" + Mbox(Messages("ok ", 40)));
    AddSource(broken);
    AddSource(SaveFixture(QStringLiteral("archive.imm")));
    AddSource(SaveFixture(QStringLiteral("inbox.mbox")));
    TickAll();

    struct Run {
        QStringList log;
        std::vector<QStringList> documents;  // per document: its items' names and values
    };
    // Each run writes into its own folder, out<readAhead>-<parserThreads>/, with a new target
    // session and a new job. The two fields are set after the job is built and before RunSaveJob.
    auto save = [&](int readAhead, int parserThreads) {
        host.logLines.clear();
        options =
            SaveOptions{Path(QStringLiteral("out%1-%2/").arg(readAhead).arg(parserThreads)), 0, 1};
        EXPECT_TRUE(QDir().mkpath(options.savePath));
        target.existingDatabaseMode = false;
        target.StartNotesSession();
        job = std::make_unique<SaveJob>(host, sources, tree, options, target);
        job->readAhead = readAhead;
        job->parserThreads = parserThreads;
        EXPECT_EQ(job->RunSaveJob(), 1);
        Run run;
        for (const QString& line : host.logLines) {
            // The run's own folder path is replaced by "OUT/" so that logs from different folders
            // compare equal.
            run.log.append(QString(line).replace(options.savePath, QStringLiteral("OUT/")));
        }
        const NsfContents contents = Read(target.DatabasePath());
        for (const NsfNoteRecord& document : contents.documents) {
            QStringList items;
            for (const NsfItemRecord& item : document.items) {
                // Each item is rendered as its name, its texts joined by '|' and its raw size, and
                // each attachment as its name and digest. Differing content or order then shows up
                // as a changed list.
                items << item.name + u'=' + item.texts.join(u'|') +
                             QString::number(item.raw.size());
            }
            for (const NsfAttachmentRecord& attachment : document.attachments) {
                items << attachment.name + u'=' + attachment.sha256;
            }
            run.documents.push_back(items);
        }
        return run;
    };
    const Run one = save(0, 0);
    // One parser, several, and more parsers than slots: the messages still come in order.
    for (const auto& [readAhead, parsers] : {std::pair{3, 1}, std::pair{3, 2}, std::pair{2, 5}}) {
        SCOPED_TRACE(std::to_string(readAhead) + " ahead, " + std::to_string(parsers) + " parsers");
        const Run run = save(readAhead, parsers);
        EXPECT_EQ(run.log, one.log);
        EXPECT_EQ(run.documents, one.documents);
    }
    // 40 documents come from broken.mbox (41 blocks, the first one empty), plus 2 from archive.imm
    // and 3 from inbox.mbox. The one unparsed message is the only one not saved.
    EXPECT_EQ(one.documents.size(), 40u + 2u + 3u);
    EXPECT_EQ(job->NotSavedCount(), 1);
}

}  // namespace
}  // namespace vp::test
