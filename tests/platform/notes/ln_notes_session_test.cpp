/*
 * Tests the session layer: initialising once per process, registering threads, resolving paths,
 * making copies and replicas from a template, and refusing files that are not stores. The first
 * two tests build their own template and session. The CreateCopyTest cases use the NsfStoreTest
 * fixture's session, temporary folder and template path. Failure tests compare a sorted folder
 * listing, hidden files included, before and after each call to show nothing was left behind. The
 * last test checks NsfStatusText over the whole status range.
 */
#include "platform/notes/ln_notes_session.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <thread>

#include "nsf_test_support.h"

namespace vp::test {
namespace {

// Hidden entries are listed so that leftover journal or -wal files count as changes; sorting by
// name makes two listings comparable.
QStringList FolderListing(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Before Initialize, registering a thread and getting a database are refused with
// kNsfNotInitialized, while Term succeeds because there is nothing to undo.
TEST(LNNotesSessionThreads, NothingWorksBeforeInitialize) {
    LNNotesSession session;
    LNDatabase database;
    EXPECT_EQ(session.InitThread(), kNsfNotInitialized);
    EXPECT_EQ(session.GetDatabase("/nonexistent.nsf", &database), kNsfNotInitialized);
    EXPECT_EQ(session.Term(0), kNsfOk);  // nothing to undo
}

TEST(LNNotesSessionThreads, UnregisteredThreadIsRefusedAndChangesNothing) {
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("t.nsf"));
    ASSERT_EQ(BuildTemplateStore(SmallTemplateDefinition(), templatePath, nullptr), kNsfOk);
    LNNotesSession session;
    // Initialised with flags 0 and no data folder.
    ASSERT_EQ(session.Initialize(kNsfInterfaceVersion, 0, nullptr, 0, nullptr), kNsfOk);
    LNNotesSession second;
    // Initialisation holds for the whole process: a second session object cannot initialise again.
    EXPECT_EQ(second.Initialize(), kNsfAlreadyInitialized);

    // Initialised without kSessionRegisterThread: this thread must register first.
    LNDatabase database;
    // Without registration the call fails and leaves the database handle null.
    EXPECT_EQ(session.GetDatabase(Narrow(templatePath), &database), kNsfThreadNotRegistered);
    EXPECT_TRUE(database.IsNull());
    ASSERT_EQ(session.InitThread(), kNsfOk);
    ASSERT_EQ(session.GetDatabase(Narrow(templatePath), &database), kNsfOk);
    ASSERT_EQ(database.Open(), kNsfOk);

    // A worker that did not register: every database and note operation is refused.
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    NsfStatus createStatus = kNsfOk;
    NsfStatus itemStatus = kNsfOk;
    NsfStatus saveStatus = kNsfOk;
    NsfStatus folderStatus = kNsfOk;
    // Objects made on the registered main thread are used from a worker that never registered, and
    // each call must fail with kNsfThreadNotRegistered.
    std::thread([&] {
        LNDocument other;
        createStatus = database.CreateDocument(&other);
        LNText text;
        text << "x";
        itemStatus = document.CreateItem("Subject", text, 4, kItemReplace);
        saveStatus = document.Save(0);
        LNViewFolder folder;
        folderStatus = database.CreateFolder("Worker", &folder);
    }).join();
    EXPECT_EQ(createStatus, kNsfThreadNotRegistered);
    EXPECT_EQ(itemStatus, kNsfThreadNotRegistered);
    EXPECT_EQ(saveStatus, kNsfThreadNotRegistered);
    EXPECT_EQ(folderStatus, kNsfThreadNotRegistered);

    // The same worker registered (on its own session object) may save.
    NsfStatus registered = ~0u;
    NsfStatus saved = ~0u;
    NsfStatus unregistered = ~0u;
    NsfStatus afterwards = ~0u;
    std::thread([&] {
        // Registration belongs to the thread, not to the session object. A fresh LNNotesSession on
        // the worker registers it, and after TermThread the next Save is refused.
        LNNotesSession workerSession;
        registered = workerSession.InitThread();
        saved = document.Save(0);
        unregistered = workerSession.TermThread();
        afterwards = document.Save(0);
    }).join();
    EXPECT_EQ(registered, kNsfOk);
    EXPECT_EQ(saved, kNsfOk);
    EXPECT_EQ(unregistered, kNsfOk);
    EXPECT_EQ(afterwards, kNsfThreadNotRegistered);
    EXPECT_EQ(database.Close(), kNsfOk);

    const NsfContents contents = ReadContents(templatePath);
    ASSERT_EQ(contents.documents.size(), 1u);
    EXPECT_TRUE(contents.documents[0].items.empty());  // the refused item never arrived
    ASSERT_EQ(contents.folders.size(), 2u);            // no "Worker" folder

    // Registrations end with the session; a new session needs new ones.
    EXPECT_EQ(session.TermThread(), kNsfOk);
    // Ending the registration of the same thread a second time gives kNsfThreadNotInitialized.
    EXPECT_EQ(session.TermThread(), kNsfThreadNotInitialized);
    EXPECT_EQ(session.InitThread(), kNsfOk);
    EXPECT_EQ(session.Term(0), kNsfOk);
    // After Term and a new Initialize, the main thread's earlier registration is gone.
    ASSERT_EQ(session.Initialize(kNsfInterfaceVersion, 0, nullptr, 0, nullptr), kNsfOk);
    EXPECT_EQ(session.GetDatabase(Narrow(templatePath), &database), kNsfThreadNotRegistered);
    session.Term(0);
}

TEST(LNNotesSessionPaths, RelativePathsAreTakenFromTheDataFolder) {
    QTemporaryDir dir;
    ASSERT_EQ(BuildTemplateStore(SmallTemplateDefinition(), dir.filePath(QStringLiteral("t.nsf")),
                                 nullptr),
              kNsfOk);
    LNNotesSession session;
    const QByteArray folder = QFile::encodeName(dir.path());
    // kSessionRegisterThread registers the calling thread, and the last argument sets the data
    // folder that relative paths are taken from.
    ASSERT_EQ(session.Initialize(kNsfInterfaceVersion, 0, nullptr, kSessionRegisterThread,
                                 folder.constData()),
              kNsfOk);
    LNDatabase database;
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(true);
    // The path "sub/../copy.nsf" lands at copy.nsf in the data folder, even though no sub folder
    // exists.
    ASSERT_EQ(
        session.CreateDatabaseCopyOrReplica("t.nsf", "", "sub/../copy.nsf", "", options, &database),
        kNsfOk);
    EXPECT_EQ(database.GetFilePath().ToQString(), dir.filePath(QStringLiteral("copy.nsf")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("copy.nsf"))));
    session.Term(0);
    // kNsfInterfaceVersion + 1 is refused with kNsfInvalidArgument.
    EXPECT_EQ(session.Initialize(kNsfInterfaceVersion + 1), kNsfInvalidArgument);
}

using CreateCopyTest = NsfStoreTest;

TEST_F(CreateCopyTest, DesignOnlyCopyTakesDesignAndNoDocuments) {
    {
        // The template itself gets a document filed in a folder: the copy must leave it out.
        LNDatabase templateDatabase;
        ASSERT_EQ(session.GetDatabase(Narrow(templatePath), &templateDatabase), kNsfOk);
        ASSERT_EQ(templateDatabase.Open(), kNsfOk);
        LNDocument document;
        ASSERT_EQ(templateDatabase.CreateDocument(&document), kNsfOk);
        WriteFile(PathOf(QStringLiteral("a.txt")), QByteArrayLiteral("attached"));
        ASSERT_EQ(document.CreateAttachment(Narrow(PathOf(QStringLiteral("a.txt"))), "", true),
                  kNsfOk);
        ASSERT_EQ(document.SetSource({"/mail/a.mbox", 10, "2026-01-01T00:00:00.000Z", 0,
                                      QByteArray(64, '0')}),
                  kNsfOk);
        ASSERT_EQ(document.Save(0), kNsfOk);
        LNViewFolder inbox;
        ASSERT_EQ(templateDatabase.GetViewFolder("($Inbox)", &inbox), kNsfOk);
        // The document is filed in ($Inbox), so the copy's empty folders show that the filing was
        // left out.
        ASSERT_EQ(inbox.FolderAddDocument(document), kNsfOk);
        ASSERT_EQ(templateDatabase.Close(), kNsfOk);
    }
    const QByteArray templateBefore = ReadAll(templatePath);

    LNDatabase database;
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(true);
    const QString target = PathOf(QStringLiteral("Output.nsf"));
    // The last argument false makes a copy rather than a replica, and the returned handle is bound
    // to the target file.
    ASSERT_EQ(session.CreateDatabaseCopyOrReplica(Narrow(templatePath), "", Narrow(target), "",
                                                  options, &database, false),
              kNsfOk);
    EXPECT_FALSE(database.IsNull());
    EXPECT_EQ(database.GetFilePath().ToQString(), target);
    EXPECT_EQ(ReadAll(templatePath), templateBefore);  // the template is only read

    const NsfContents copy = ReadContents(target);
    const NsfContents original = ReadContents(templatePath);
    EXPECT_TRUE(copy.documents.empty());
    // Design notes must match in count, order, name, class and number of items.
    ASSERT_EQ(copy.design.size(), original.design.size());
    for (std::size_t i = 0; i < copy.design.size(); ++i) {
        EXPECT_EQ(copy.design[i].name, original.design[i].name);
        EXPECT_EQ(copy.design[i].noteClass, original.design[i].noteClass);
        EXPECT_EQ(copy.design[i].items.size(), original.design[i].items.size());
    }
    for (const NsfFolderRecord& folder : copy.folders) {
        EXPECT_TRUE(folder.documents.empty()) << folder.name.toStdString();
    }
    EXPECT_EQ(copy.title, QStringLiteral("Test mail"));
    // A copy gets its own database id and its own replica id.
    EXPECT_NE(copy.databaseId, original.databaseId);
    EXPECT_NE(copy.replicaId, original.replicaId);

    // A full copy keeps the documents; a replica keeps the replica id.
    LNDatabase full;
    // Default options copy the documents too. With true the result is a replica: it shares the
    // template's replica id but gets its own database id.
    ASSERT_EQ(session.CreateDatabaseCopyOrReplica(Narrow(templatePath), "",
                                                  Narrow(PathOf(QStringLiteral("Full.nsf"))), "",
                                                  LNCreateDatabaseOptions(), &full, true),
              kNsfOk);
    const NsfContents fullCopy = ReadContents(PathOf(QStringLiteral("Full.nsf")));
    ASSERT_EQ(fullCopy.documents.size(), 1u);
    ASSERT_EQ(fullCopy.documents[0].attachments.size(), 1u);
    EXPECT_EQ(fullCopy.replicaId, original.replicaId);
    EXPECT_NE(fullCopy.databaseId, original.databaseId);
}

TEST_F(CreateCopyTest, FailuresLeaveNothingBehind) {
    const QString existing = PathOf(QStringLiteral("Existing.nsf"));
    WriteFile(existing, QByteArrayLiteral("mine"));
    WriteFile(PathOf(QStringLiteral("notes.txt")), QByteArrayLiteral("plain text, not a store"));
    WriteFile(PathOf(QStringLiteral("plainfile")), QByteArrayLiteral("x"));
    struct Case {
        const char* what;
        QString templateFile;
        QString target;
        NsfStatus expected;
    };
    // Each case must fail with its status, leave the database handle null and leave the folder
    // listing unchanged, so a failed call leaves no partial target behind.
    const Case cases[] = {
        {"target exists", templatePath, existing, kNsfFileExists},
        {"template missing", PathOf(QStringLiteral("none.nsf")), PathOf(QStringLiteral("A.nsf")),
         kNsfFileNotFound},
        {"template foreign", PathOf(QStringLiteral("notes.txt")), PathOf(QStringLiteral("B.nsf")),
         kNsfNotAStore},
        {"template is a folder", dir.path(), PathOf(QStringLiteral("C.nsf")), kNsfNotAStore},
        {"target folder missing", templatePath, PathOf(QStringLiteral("missing/D.nsf")),
         kNsfCannotCreate},
        {"target folder is a file", templatePath, PathOf(QStringLiteral("plainfile/E.nsf")),
         kNsfCannotCreate},
    };
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(true);
    const QStringList before = FolderListing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LNDatabase database;
        EXPECT_EQ(session.CreateDatabaseCopyOrReplica(Narrow(c.templateFile), "", Narrow(c.target),
                                                      "", options, &database, false),
                  c.expected);
        EXPECT_TRUE(database.IsNull());
        EXPECT_EQ(FolderListing(dir.path()), before);
    }
    // The existing target keeps its bytes.
    EXPECT_EQ(ReadAll(existing), QByteArrayLiteral("mine"));

    LNDatabase database;
    // A non-empty server name is refused with kNsfRemoteServer, and nothing is created.
    EXPECT_EQ(session.CreateDatabaseCopyOrReplica(Narrow(templatePath), "server",
                                                  Narrow(PathOf(QStringLiteral("F.nsf"))), "",
                                                  options, &database, false),
              kNsfRemoteServer);
    EXPECT_EQ(FolderListing(dir.path()), before);
}

TEST_F(CreateCopyTest, ReadOnlyFolderLeavesNothingBehind) {
    // Root is not bound by permission bits, so the write would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    const QString locked = PathOf(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    // Mode 0555 lets the folder be read and entered but not written.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    LNDatabase database;
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(true);
    EXPECT_NE(session.CreateDatabaseCopyOrReplica(Narrow(templatePath), "",
                                                  Narrow(locked + QStringLiteral("/O.nsf")), "",
                                                  options, &database, false),
              kNsfOk);
    // No partial file or side file remains in the locked folder. The mode is reset afterwards so
    // the temporary folder can be removed.
    EXPECT_TRUE(FolderListing(locked).isEmpty());
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(CreateCopyTest, GetDatabaseRefusesWhatIsNotAStore) {
    // Another program's SQLite file.
    const QString otherSqlite = PathOf(QStringLiteral("other.sqlite"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(otherSqlite).constData(), &db), SQLITE_OK);
        // Another program's SQLite file with its own notes table must still be told apart from a
        // store.
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (x); INSERT INTO notes VALUES (1);", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // A store of a later format version.
    const QString later = PathOf(QStringLiteral("later.nsf"));
    ASSERT_TRUE(QFile::copy(templatePath, later));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(later).constData(), &db), SQLITE_OK);
        // user_version 99 marks a later format, which gives kNsfUnsupportedVersion rather than
        // kNsfNotAStore.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    WriteFile(PathOf(QStringLiteral("empty.nsf")), QByteArray());
    WriteFile(PathOf(QStringLiteral("text.nsf")), QByteArrayLiteral("Subject: hello\n\nbody\n"));
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("folder.nsf"))));

    struct Case {
        const char* name;
        NsfStatus expected;
    };
    const Case cases[] = {
        {"folder.nsf", kNsfNotAStore},         {"empty.nsf", kNsfNotAStore},
        {"text.nsf", kNsfNotAStore},           {"other.sqlite", kNsfNotAStore},
        {"later.nsf", kNsfUnsupportedVersion}, {"missing.nsf", kNsfFileNotFound},
    };
    const QStringList listing = FolderListing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf(QString::fromLatin1(c.name));
        // The bytes and modification time are recorded first, to show that a failed GetDatabase
        // neither writes the file nor adds a side file.
        const QByteArray before = ReadAll(path);
        const QDateTime modified = QFileInfo(path).lastModified();
        LNDatabase database;
        EXPECT_EQ(session.GetDatabase(Narrow(path), &database), c.expected);
        EXPECT_TRUE(database.IsNull());
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_EQ(QFileInfo(path).lastModified(), modified);
        EXPECT_EQ(FolderListing(dir.path()), listing);
    }
}

TEST_F(CreateCopyTest, TitlePersistsAcrossOpenings) {
    LNDatabase database = NewDatabase();
    ASSERT_EQ(database.SetTitle("MyDatabase"), kNsfOk);
    ASSERT_EQ(database.Close(), kNsfOk);
    // SetTitle needs an open database; after Close it gives kNsfDatabaseNotOpen.
    EXPECT_EQ(database.SetTitle("Late"), kNsfDatabaseNotOpen);

    LNDatabase again;
    ASSERT_EQ(session.GetDatabase(Narrow(PathOf(QStringLiteral("Output.nsf"))), &again), kNsfOk);
    // GetDatabase binds the file without opening it; Open is a separate step.
    EXPECT_FALSE(again.IsOpen());
    ASSERT_EQ(again.Open(), kNsfOk);
    LNString title;
    ASSERT_EQ(again.GetTitle(&title), kNsfOk);
    EXPECT_EQ(title, LNString("MyDatabase"));
    ASSERT_EQ(again.Close(), kNsfOk);
    // Closed cleanly, the store is one file again.
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("Output.nsf-wal"))));
}

TEST(NsfStatusText, EveryStatusHasItsOwnSentence) {
    QStringList sentences;
    // Walks every value from kNsfNotInitialized to kNsfCannotWriteFile, which assumes those
    // statuses are contiguous. Each must get a sentence of its own, not the "Unknown" fallback.
    for (NsfStatus status = kNsfNotInitialized; status <= kNsfCannotWriteFile; ++status) {
        const QString text = NsfStatusText(status);
        EXPECT_FALSE(text.startsWith(QStringLiteral("Unknown"))) << status;
        EXPECT_FALSE(sentences.contains(text)) << text.toStdString();
        sentences << text;
    }
    EXPECT_EQ(NsfStatusText(kNsfOk), QStringLiteral("The operation succeeded."));
    // Unknown values fall back to a sentence that gives the number in decimal: 0xdead is 57005.
    EXPECT_EQ(NsfStatusText(0xdead), QStringLiteral("Unknown status 57005."));
}

}  // namespace
}  // namespace vp::test
