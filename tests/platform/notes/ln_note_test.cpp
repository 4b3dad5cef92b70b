/*
 * Tests the note layer of the store: looking up and creating views and folders, documents with
 * their items and identity, and file attachments. Each test gets a fresh open database from the
 * store fixture and works through the LN classes. It then checks the result through status codes,
 * through ReadContents or NsfReader, or by querying the SQLite file directly with CountRows and
 * JournalMode. Documents and their items reach the file only on Save, so most tests save before
 * reading back. The fork test also uses a pipe and waitpid to get an id made in a child process.
 */
#include "platform/notes/ln_note.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cstring>

#include "nsf_test_support.h"

namespace vp::test {
namespace {

using FolderTest = NsfStoreTest;
using DocumentTest = NsfStoreTest;
using AttachmentTest = NsfStoreTest;

// Opens the file read-only on a separate connection and returns count(*) of the table, or -1 when
// preparing or stepping fails. The table argument is pasted into the SQL text, so a caller can
// append a WHERE clause, as the note_class count below does.
std::int64_t CountRows(const QString& path, const char* table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray sql = QByteArrayLiteral("SELECT count(*) FROM ") + table;
    sqlite3_stmt* stmt = nullptr;
    std::int64_t count = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

// Lookups match the exact name: a name that differs only in case, or a form's name such as "Memo",
// gives kNsfViewFolderNotFound.
TEST_F(FolderTest, FindsViewsAndFoldersByExactName) {
    LNDatabase database = NewDatabase();
    LNViewFolder inbox;
    ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
    EXPECT_TRUE(inbox.IsFolder());
    LNViewFolder all;
    ASSERT_EQ(database.GetViewFolder("($All)", &all), kNsfOk);
    EXPECT_FALSE(all.IsFolder());
    EXPECT_EQ(all.GetName(), LNString("($All)"));

    // Starts from a bound handle so the test can show that a failed lookup leaves the output
    // argument as it was.
    LNViewFolder untouched = inbox;
    EXPECT_EQ(database.GetViewFolder("($inbox)", &untouched), kNsfViewFolderNotFound);
    EXPECT_EQ(database.GetViewFolder("Memo", &untouched), kNsfViewFolderNotFound);  // a form
    EXPECT_EQ(untouched.GetName(), LNString("($Inbox)"));
}

TEST_F(FolderTest, CreateFolderMakesAFolderThatPersists) {
    LNDatabase database = NewDatabase();
    LNViewFolder folder;
    ASSERT_EQ(database.CreateFolder("Archive\\2009", &folder), kNsfOk);
    EXPECT_TRUE(folder.IsFolder());
    EXPECT_GT(folder.GetNoteID(), 0);
    LNViewFolder again;
    // A folder name already taken, by a folder or by a view, is refused with kNsfFolderExists and
    // leaves the output handle null.
    EXPECT_EQ(database.CreateFolder("Archive\\2009", &again), kNsfFolderExists);
    EXPECT_EQ(database.CreateFolder("($All)", &again), kNsfFolderExists);  // a view's name
    EXPECT_EQ(database.CreateFolder("($Inbox)", &again), kNsfFolderExists);
    EXPECT_TRUE(again.IsNull());
    // Names differ by case: a folder of its own.
    EXPECT_EQ(database.CreateFolder("archive\\2009", &again), kNsfOk);
    // Closing and reopening the same handle shows the folder was written to the file and keeps its
    // note id.
    ASSERT_EQ(database.Close(), kNsfOk);

    ASSERT_EQ(database.Open(), kNsfOk);
    LNViewFolder found;
    ASSERT_EQ(database.GetViewFolder("Archive\\2009", &found), kNsfOk);
    EXPECT_EQ(found.GetNoteID(), folder.GetNoteID());
}

TEST_F(FolderTest, NamesAFolderCannotCarryAreRefused) {
    LNDatabase database = NewDatabase();
    // 255 characters is the longest name accepted; the last refused case adds one more character
    // to reach 256.
    const QString longest(255, u'x');
    // Refused: empty, a leading or trailing space or backslash, an empty level between two
    // backslashes, a level that starts with a space, control characters including DEL, invalid
    // UTF-8, and 256 characters.
    const QByteArray bad[] = {
        QByteArray(),
        QByteArrayLiteral(" Inbox"),
        QByteArrayLiteral("Inbox "),
        QByteArrayLiteral("\\Inbox"),
        QByteArrayLiteral("Inbox\\"),
        QByteArrayLiteral("Archive\\\\2009"),
        QByteArrayLiteral("Archive\\ 2009"),
        QByteArrayLiteral("In\tbox"),
        QByteArrayLiteral("In\nbox"),
        QByteArrayLiteral("\x7f"),
        QByteArrayLiteral("bad \xff\xfe utf-8"),
        (longest + u'x').toUtf8(),
    };
    for (const QByteArray& name : bad) {
        SCOPED_TRACE(name.toStdString());
        LNViewFolder folder;
        EXPECT_EQ(database.CreateFolder(LNString(name), &folder), kNsfBadFolderName);
        EXPECT_TRUE(folder.IsNull());
    }
    const QString good[] = {longest, QStringLiteral("Ünïcødé 📧 (2024)"),
                            QStringLiteral("Sent Items"), QStringLiteral("a")};
    for (const QString& name : good) {
        LNString narrow;
        // Each QString is converted to the narrow LNString form first, and the conversion must
        // succeed before the folder is created.
        ASSERT_EQ(LNStringTranslate(name, 0, &narrow), kNsfOk);
        LNViewFolder folder;
        EXPECT_EQ(database.CreateFolder(narrow, &folder), kNsfOk) << name.toStdString();
    }
    const NsfContents contents = ReadContents(PathOf(QStringLiteral("Output.nsf")));
    // A new database already holds two folders, ($Inbox) and ($Trash), as the filing test below
    // shows. So 2 plus the 4 accepted names gives 6, which shows that no refused name added a
    // folder.
    EXPECT_EQ(contents.folders.size(), 2u + std::size(good));
}

TEST_F(DocumentTest, NothingIsStoredUntilSave) {
    LNDatabase database = NewDatabase();
    const QString path = PathOf(QStringLiteral("Output.nsf"));
    // A 1000-byte file to attach, so the test can check that attachment rows go away with the
    // unsaved document.
    WriteFile(PathOf(QStringLiteral("file.bin")), QByteArray(1000, 'z'));
    {
        LNDocument document;
        ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
        LNText form;
        form << "Memo";
        ASSERT_EQ(document.CreateItem("Form", form, 4, kItemReplace), kNsfOk);
        ASSERT_EQ(document.CreateAttachment(Narrow(PathOf(QStringLiteral("file.bin"))), "", true),
                  kNsfOk);
        // Before Save the document has note id 0 and the file holds no documents.
        EXPECT_EQ(document.GetNoteID(), 0);
        EXPECT_TRUE(ReadContents(path).documents.empty());
        // Closing a document that was never saved abandons it and leaves the handle null.
        ASSERT_EQ(document.Close(), kNsfOk);
        EXPECT_TRUE(document.IsNull());
    }
    // The abandoned document's attachment is gone too.
    EXPECT_EQ(CountRows(path, "attachments"), 0);
    EXPECT_EQ(CountRows(path, "attachment_chunks"), 0);
    EXPECT_EQ(CountRows(path, "notes WHERE note_class = 'document'"), 0);
}

// Returns true for an empty array as well; callers check the length separately.
bool IsUpperHex(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

// Creates a document without saving it and returns its universal id; the unsaved document is
// dropped when the function returns.
QByteArray NewDocumentId(LNDatabase& database) {
    LNDocument document;
    EXPECT_EQ(database.CreateDocument(&document), kNsfOk);
    return document.GetUniversalID().Bytes();
}

// New documents take the next places of the unid index, not random ones: ids made one
// after another rise, each 32 upper-case hex digits, and a forked child's ids are its own.
TEST_F(DocumentTest, UniversalIdsRiseInTheOrderTheyAreMade) {
    LNDatabase database = NewDatabase();
    QByteArray previous;
    // Each of 5000 ids must compare greater than the one before. Because all are 32 upper-case hex
    // digits, byte order is numeric order. The first comparison is against an empty array, which
    // any id exceeds.
    for (int i = 0; i < 5000; ++i) {
        const QByteArray unid = NewDocumentId(database);
        ASSERT_EQ(unid.size(), 32);
        ASSERT_TRUE(IsUpperHex(unid)) << unid.constData();
        ASSERT_GT(unid, previous) << i;
        previous = unid;
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child makes one id and writes its 32 bytes to the pipe. _exit ends the child without
    // running the test framework's teardown or static destructors.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QByteArray unid = NewDocumentId(database);
        (void)!::write(fds[1], unid.constData(), 32);
        ::_exit(0);
    }
    ::close(fds[1]);
    char childId[32];
    // The byte count is asserted only after waitpid has reaped the child, so a failing child
    // cannot be left running.
    const ssize_t got = ::read(fds[0], childId, sizeof childId);
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(got, 32);
    const QByteArray parentNext = NewDocumentId(database);
    // The middle twelve digits are the maker's random tag.
    EXPECT_NE(QByteArray(childId, 32).mid(12, 12), parentNext.mid(12, 12));
    EXPECT_EQ(previous.mid(12, 12), parentNext.mid(12, 12));
}

// The store's own checks still hold on every note and item written with plain SQL.
TEST_F(DocumentTest, TheFileRefusesUnknownNoteClassesAndItemKinds) {
    // Creates the store and closes it at once, so a plain SQLite connection can write to the file
    // without going through the store's classes.
    NewDatabase().Close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(PathOf(QStringLiteral("Output.nsf"))).constData(), &db),
              SQLITE_OK);
    const auto run = [db](const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    };
    // Each statement with the SQLite result it must give. Note class 'document' is accepted and
    // 'agent' breaks a constraint. Item kind 'time' is accepted, while 'Text' (case differs) and
    // 'number' are refused. The item rows refer to note 900 made by the first statement, so the
    // cases must run in order.
    const struct {
        const char* sql;
        int result;
    } cases[] = {
        {"INSERT INTO notes (note_id, unid, note_class, name, created, modified) VALUES "
         "(900, 'A', 'document', NULL, 'x', 'x')",
         SQLITE_OK},
        {"INSERT INTO notes (unid, note_class, name, created, modified) VALUES "
         "('B', 'agent', 'x', 'x', 'x')",
         SQLITE_CONSTRAINT},
        {"INSERT INTO items (note_id, seq, name, kind, type, flags, value) VALUES "
         "(900, 0, 'Subject', 'time', 3, 4, '[]')",
         SQLITE_OK},
        {"INSERT INTO items (note_id, seq, name, kind, type, flags, value) VALUES "
         "(900, 1, 'Subject', 'Text', 1, 4, 'a')",
         SQLITE_CONSTRAINT},
        {"INSERT INTO items (note_id, seq, name, kind, type, flags, value) VALUES "
         "(900, 2, 'Subject', 'number', 1, 4, 'a')",
         SQLITE_CONSTRAINT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.sql), c.result) << c.sql;
    }
    sqlite3_close(db);
}

TEST_F(DocumentTest, SaveStoresItemsInOrderWithTheirKinds) {
    LNDatabase database = NewDatabase();
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    const LNString unid = document.GetUniversalID();
    EXPECT_EQ(unid.Length(), 32u);

    LNText form;
    form << "Memo";
    ASSERT_EQ(document.CreateItem("Form", form, 4, kItemReplace), kNsfOk);
    LNText sendTo;
    // Passing true with this comma-separated string still stores one text value, as the SendTo
    // check below shows, not two addresses.
    ASSERT_EQ(sendTo.SetValue("ann@example.org, bob@example.org", true), kNsfOk);
    ASSERT_EQ(document.CreateItem("SendTo", sendTo, 4, kItemReplace), kNsfOk);
    LNText list;
    list << "one"
         << "two";
    LNItem listItem;
    // Two values with flags and options 0 make a TextList item, and the returned LNItem reports
    // that kind at once, before Save.
    ASSERT_EQ(document.CreateItem("Categories", list, 0, 0, &listItem), kNsfOk);
    EXPECT_EQ(listItem.GetKind(), NsfItemKind::TextList);
    LNDatetime when;
    // SetDate takes month, day, year, so 3, 7, 2009 is stored as 2009-03-07. The second value, set
    // by date only, is stored with no time part.
    ASSERT_EQ(when.SetDate(3, 7, 2009), kNsfOk);
    ASSERT_EQ(when.SetTime(14, 5, 9, 0), kNsfOk);
    LNDatetimes posted;
    ASSERT_EQ(posted.SetValue(when), kNsfOk);
    LNDatetime dayOnly;
    ASSERT_EQ(dayOnly.SetDate(12, 31, 1999), kNsfOk);
    ASSERT_EQ(posted.Append(dayOnly), kNsfOk);
    ASSERT_EQ(document.CreateItem("PostedDate", posted, 4, kItemReplace), kNsfOk);
    // Raw pieces of one name, kept in the order they were made, with the caller's type.
    const QByteArray first(32768, 'a');
    const QByteArray second(100, 'b');
    LNItem piece;
    // Raw items keep the caller's type (21) and flags (8). With kItemAppend both Body pieces are
    // kept, in creation order.
    ASSERT_EQ(document.CreateItem("Body", 21, first.constData(), 32768, 8, kItemAppend, &piece),
              kNsfOk);
    EXPECT_EQ(piece.GetType(), 21);
    EXPECT_EQ(piece.GetValueSize(), 32768u);
    ASSERT_EQ(document.CreateItem("Body", 21, second.constData(), 100, 8, kItemAppend), kNsfOk);
    // A null pointer with length 0 is allowed and stores an empty value.
    ASSERT_EQ(document.CreateItem("Empty", 21, nullptr, 0, 8, kItemAppend), kNsfOk);

    // Refused with kNsfInvalidArgument: an empty name, an unknown option bit, append and replace
    // together, and a null pointer with a nonzero length.
    EXPECT_EQ(document.CreateItem("", form, 4, 0), kNsfInvalidArgument);
    EXPECT_EQ(document.CreateItem("X", form, 4, 0x40000), kNsfInvalidArgument);
    EXPECT_EQ(document.CreateItem("X", form, 4, kItemAppend | kItemReplace), kNsfInvalidArgument);
    EXPECT_EQ(document.CreateItem("X", 21, nullptr, 5, 8, 0), kNsfInvalidArgument);

    // Save gives the document a note id but keeps the universal id it got at creation.
    ASSERT_EQ(document.Save(0), kNsfOk);
    EXPECT_GT(document.GetNoteID(), 0);
    EXPECT_EQ(document.GetUniversalID(), unid);

    const NsfContents contents = ReadContents(PathOf(QStringLiteral("Output.nsf")));
    ASSERT_EQ(contents.documents.size(), 1u);
    const NsfNoteRecord& stored = contents.documents[0];
    EXPECT_EQ(stored.noteId, document.GetNoteID());
    EXPECT_EQ(stored.unid, unid.ToQString());
    ASSERT_EQ(stored.items.size(), 7u);
    const char* names[] = {"Form", "SendTo", "Categories", "PostedDate", "Body", "Body", "Empty"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(stored.items[i].name, QString::fromLatin1(names[i]));
    }
    EXPECT_EQ(stored.items[0].kind, NsfItemKind::Text);
    EXPECT_EQ(stored.items[0].texts, QStringList{QStringLiteral("Memo")});
    EXPECT_EQ(stored.items[0].flags, 4u);
    EXPECT_EQ(stored.items[1].texts,
              QStringList{QStringLiteral("ann@example.org, bob@example.org")});
    EXPECT_EQ(stored.items[2].kind, NsfItemKind::TextList);
    EXPECT_EQ(stored.items[2].texts, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(stored.items[3].kind, NsfItemKind::Time);
    EXPECT_EQ(stored.items[3].texts,
              (QStringList{QStringLiteral("2009-03-07T14:05:09"), QStringLiteral("1999-12-31")}));
    EXPECT_EQ(stored.items[4].kind, NsfItemKind::Raw);
    EXPECT_EQ(stored.items[4].type, 21);
    EXPECT_EQ(stored.items[4].flags, 8u);
    EXPECT_EQ(stored.items[4].raw, first);
    EXPECT_EQ(stored.items[5].raw, second);
    EXPECT_TRUE(stored.items[6].raw.isEmpty());
}

TEST_F(DocumentTest, ReplaceOptionReplacesEarlierItemsOfThatName) {
    LNDatabase database = NewDatabase();
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    LNText a;
    a << "first";
    LNText b;
    b << "second";
    // Two replaces before the first save leave one Subject item, holding the second value.
    ASSERT_EQ(document.CreateItem("Subject", a, 4, kItemReplace), kNsfOk);
    ASSERT_EQ(document.CreateItem("Subject", b, 4, kItemReplace), kNsfOk);
    ASSERT_EQ(document.Save(0), kNsfOk);
    // After a save the replacement reaches the stored item as well; appends add.
    LNText c;
    c << "third";
    // After a save, replace rewrites the stored Subject to "third" and the append adds a second
    // Subject, "first", after it. So two items remain.
    ASSERT_EQ(document.CreateItem("Subject", c, 4, kItemReplace), kNsfOk);
    ASSERT_EQ(document.CreateItem("Subject", a, 4, kItemAppend), kNsfOk);
    ASSERT_EQ(document.Save(0), kNsfOk);
    const NsfContents contents = ReadContents(PathOf(QStringLiteral("Output.nsf")));
    ASSERT_EQ(contents.documents.size(), 1u);
    ASSERT_EQ(contents.documents[0].items.size(), 2u);
    EXPECT_EQ(contents.documents[0].items[0].texts, QStringList{QStringLiteral("third")});
    EXPECT_EQ(contents.documents[0].items[1].texts, QStringList{QStringLiteral("first")});
}

TEST_F(DocumentTest, FolderAddDocumentFilesSavedDocumentsInFolders) {
    LNDatabase database = NewDatabase();
    LNViewFolder inbox;
    ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
    LNViewFolder view;
    ASSERT_EQ(database.GetViewFolder("($All)", &view), kNsfOk);
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    // Filing needs a saved document (otherwise kNsfNoteNotSaved) and a folder rather than a view
    // (otherwise kNsfNotAFolder).
    EXPECT_EQ(inbox.FolderAddDocument(document), kNsfNoteNotSaved);
    ASSERT_EQ(document.Save(0), kNsfOk);
    EXPECT_EQ(view.FolderAddDocument(document), kNsfNotAFolder);

    // A copy designates the same folder, also after the original is bound elsewhere.
    LNViewFolder copy = inbox;
    ASSERT_EQ(database.GetViewFolder("($Trash)", &inbox), kNsfOk);
    ASSERT_EQ(copy.FolderAddDocument(document), kNsfOk);
    ASSERT_EQ(copy.FolderAddDocument(document), kNsfOk);  // still one entry
    // The folder's own Save writes its entries. After Close the handle has no note, and filing
    // fails with kNsfNoNote.
    ASSERT_EQ(copy.Save(0), kNsfOk);
    ASSERT_EQ(copy.Close(), kNsfOk);
    EXPECT_EQ(copy.FolderAddDocument(document), kNsfNoNote);

    // A document of another database is refused.
    LNDatabase other = NewDatabase(QStringLiteral("Other.nsf"));
    LNDocument foreign;
    ASSERT_EQ(other.CreateDocument(&foreign), kNsfOk);
    ASSERT_EQ(foreign.Save(0), kNsfOk);
    // inbox is now bound to ($Trash) of Output.nsf. The foreign document is refused, so ($Trash)
    // stays empty.
    EXPECT_EQ(inbox.FolderAddDocument(foreign), kNsfOtherDatabase);

    const NsfContents contents = ReadContents(PathOf(QStringLiteral("Output.nsf")));
    // Folders are read back as ($Inbox) then ($Trash): one entry in the first and none in the
    // second.
    ASSERT_EQ(contents.folders.size(), 2u);
    EXPECT_EQ(contents.folders[0].name, QStringLiteral("($Inbox)"));
    EXPECT_EQ(contents.folders[0].documents, std::vector<std::int64_t>{document.GetNoteID()});
    EXPECT_TRUE(contents.folders[1].documents.empty());
    // Design notes keep their "$Title" after a folder save.
    for (const NsfNoteRecord& note : contents.design) {
        ASSERT_FALSE(note.items.empty());
        EXPECT_EQ(note.items[0].name, QStringLiteral("$Title"));
    }
}

TEST_F(DocumentTest, ClosedDatabaseRefusesWork) {
    LNDatabase database = NewDatabase();
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    ASSERT_EQ(database.Close(), kNsfOk);
    // A second Close gives kNsfDatabaseNotOpen, and a document made before the close can no longer
    // save.
    EXPECT_EQ(database.Close(), kNsfDatabaseNotOpen);
    EXPECT_EQ(document.Save(0), kNsfDatabaseNotOpen);
    LNDocument another;
    EXPECT_EQ(database.CreateDocument(&another), kNsfDatabaseNotOpen);
    LNDatabase unbound;
    // A default-constructed database has no file bound and a default document has no note; each
    // case gets its own status.
    EXPECT_EQ(unbound.Open(), kNsfNoDatabase);
    LNDocument none;
    EXPECT_EQ(none.Save(0), kNsfNoNote);
}

TEST_F(AttachmentTest, ContentIsCopiedInAtOnceUnderTheFileName) {
    LNDatabase database = NewDatabase();
    // Several chunks and a partial last one.
    QByteArray big(600 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 7919) % 251);
    }
    const QString bigPath = PathOf(QStringLiteral("report.pdf"));
    WriteFile(bigPath, big);
    const QString smallPath = PathOf(QStringLiteral("note.txt"));
    WriteFile(smallPath, QByteArrayLiteral("first content"));
    WriteFile(PathOf(QStringLiteral("empty.dat")), QByteArray());

    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    LNAttachment attachment;
    // An empty attachment name takes the file's base name. Size and SHA-256 are known as soon as
    // CreateAttachment returns.
    ASSERT_EQ(document.CreateAttachment(Narrow(bigPath), "", true, &attachment), kNsfOk);
    EXPECT_EQ(attachment.GetAttachmentName(), LNString("report.pdf"));
    EXPECT_EQ(attachment.GetSize(), big.size());
    EXPECT_EQ(
        attachment.GetSha256(),
        QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()));
    // A given name overrides the file's base name.
    ASSERT_EQ(document.CreateAttachment(Narrow(smallPath), "renamed.txt", true), kNsfOk);
    // The file changes after it was attached; the system reuses such names for later parts.
    WriteFile(smallPath, QByteArrayLiteral("second content"));
    // This attachment takes the rewritten content, while renamed.txt keeps the bytes it took when
    // it was attached.
    ASSERT_EQ(document.CreateAttachment(Narrow(smallPath), "", true), kNsfOk);
    ASSERT_EQ(document.CreateAttachment(Narrow(PathOf(QStringLiteral("empty.dat"))), "", true),
              kNsfOk);
    // Passing false as the third argument is refused with kNsfInvalidArgument.
    EXPECT_EQ(document.CreateAttachment(Narrow(smallPath), "", false), kNsfInvalidArgument);
    ASSERT_EQ(document.Save(0), kNsfOk);

    const QString out = PathOf(QStringLiteral("out"));
    NsfReader reader;
    ASSERT_EQ(reader.Open(PathOf(QStringLiteral("Output.nsf"))), kNsfOk);
    QStringList written;
    // Extraction writes the files into out in the order the attachments were made and lists the
    // paths it wrote.
    ASSERT_EQ(reader.ExtractAttachments(document.GetNoteID(), out, &written), kNsfOk);
    ASSERT_EQ(written.size(), 4);
    EXPECT_EQ(written[0], out + QStringLiteral("/report.pdf"));
    EXPECT_EQ(ReadAll(written[0]), big);
    EXPECT_EQ(written[1], out + QStringLiteral("/renamed.txt"));
    EXPECT_EQ(ReadAll(written[1]), QByteArrayLiteral("first content"));
    EXPECT_EQ(written[2], out + QStringLiteral("/note.txt"));
    EXPECT_EQ(ReadAll(written[2]), QByteArrayLiteral("second content"));
    // The empty file comes back as zero bytes.
    EXPECT_EQ(ReadAll(written[3]), QByteArray());
}

QByteArray JournalMode(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    QByteArray mode;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return mode;
}

TEST_F(AttachmentTest, LargeFilesKeepTheStoreInItsJournalMode) {
    // Large files are copied in with the rollback journal when the store is not shared, and
    // with the write-ahead log when another connection reads it; both give the same content.
    LNDatabase database = NewDatabase();
    const QString path = PathOf(QStringLiteral("Output.nsf"));
    // 17 MiB, that is 17825792 bytes, filled with a position-dependent pattern.
    QByteArray large(17 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 31) ^ (i >> 12));
    }
    const QString file = PathOf(QStringLiteral("large.bin"));
    WriteFile(file, large);
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    ASSERT_EQ(document.CreateAttachment(Narrow(file), "", true), kNsfOk);
    // Even after copying in the large file with no other reader, the file still reports WAL mode.
    EXPECT_EQ(JournalMode(path), QByteArrayLiteral("wal"));
    {
        NsfReader reader;  // holds the file open meanwhile
        ASSERT_EQ(reader.Open(path), kNsfOk);
        NsfContents contents;
        ASSERT_EQ(reader.ReadContents(&contents), kNsfOk);
        // Copies the same file a second time while the reader's connection keeps the store open.
        ASSERT_EQ(document.CreateAttachment(Narrow(file), "shared.bin", true), kNsfOk);
    }
    ASSERT_EQ(document.Save(0), kNsfOk);
    // The mode is unchanged after Save as well.
    EXPECT_EQ(JournalMode(path), QByteArrayLiteral("wal"));

    NsfReader reader;
    ASSERT_EQ(reader.Open(path), kNsfOk);
    QStringList written;
    // Extraction checks every byte against the stored size and SHA-256.
    ASSERT_EQ(
        reader.ExtractAttachments(document.GetNoteID(), PathOf(QStringLiteral("out")), &written),
        kNsfOk);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(ReadAll(written[0]), large);
    EXPECT_EQ(ReadAll(written[1]), large);
}

TEST_F(AttachmentTest, UnreadableFileLeavesTheDocumentAsItWas) {
    LNDatabase database = NewDatabase();
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    WriteFile(PathOf(QStringLiteral("good.txt")), QByteArrayLiteral("good"));
    ASSERT_EQ(document.CreateAttachment(Narrow(PathOf(QStringLiteral("good.txt"))), "", true),
              kNsfOk);
    LNAttachment attachment;
    // A missing path and a directory both fail with kNsfCannotReadFile and leave the output
    // attachment null.
    EXPECT_EQ(document.CreateAttachment(Narrow(PathOf(QStringLiteral("missing.txt"))), "", true,
                                        &attachment),
              kNsfCannotReadFile);
    EXPECT_EQ(document.CreateAttachment(Narrow(dir.path()), "", true, &attachment),
              kNsfCannotReadFile);
    EXPECT_TRUE(attachment.IsNull());
    ASSERT_EQ(document.Save(0), kNsfOk);
    const NsfContents contents = ReadContents(PathOf(QStringLiteral("Output.nsf")));
    ASSERT_EQ(contents.documents.size(), 1u);
    ASSERT_EQ(contents.documents[0].attachments.size(), 1u);
    EXPECT_EQ(contents.documents[0].attachments[0].name, QStringLiteral("good.txt"));
    // Only the good file's row exists; the failed attempts left no attachment row.
    EXPECT_EQ(CountRows(PathOf(QStringLiteral("Output.nsf")), "attachments"), 1);
}

// Content handed out piece by piece, in pieces of any size and whatever size was announced,
// is stored whole and hashed as it goes; a reader that fails leaves nothing behind.
TEST_F(AttachmentTest, ContentFromAReaderIsStoredAndHashedAsItComes) {
    LNDatabase database = NewDatabase();
    // 525288 bytes: two 256 KiB blocks plus 1000.
    QByteArray content(2 * 256 * 1024 + 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>((i * 7919) % 251);
    }
    struct Case {
        const char* name;
        qint64 expectedSize;
        qint64 piece;  // the most bytes the reader hands out per call
    };
    // Announced sizes: unknown (-1), exact, too small, and three times too large with 1 MiB
    // pieces. In the too-small case, 10 bytes announced with 7-byte pieces takes 75042 calls, the
    // last handing out 1 byte. Every case must store the same 525288 bytes.
    const Case cases[] = {
        {"unknown.bin", -1, 4096},
        {"exact.bin", content.size(), 100000},
        {"understated.bin", 10, 7},
        {"overstated.bin", 3 * content.size(), 1 << 20},
    };
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    for (const Case& c : cases) {
        qsizetype at = 0;
        LNAttachment attachment;
        ASSERT_EQ(document.CreateAttachment(
                      LNString(c.name), c.expectedSize,
                      [&](char* buffer, std::int64_t size) -> std::int64_t {
                          // Hands out the smallest of the requested size, the case's piece and
                          // what remains. It returns 0 once all content is handed out, and the
                          // stored size shows the store takes that as the end.
                          const qsizetype n = std::min<qsizetype>(
                              {static_cast<qsizetype>(size), c.piece, content.size() - at});
                          std::memcpy(buffer, content.constData() + at, static_cast<size_t>(n));
                          at += n;
                          return n;
                      },
                      &attachment),
                  kNsfOk)
            << c.name;
        EXPECT_EQ(attachment.GetSize(), content.size()) << c.name;
        EXPECT_EQ(attachment.GetSha256(),
                  QString::fromLatin1(
                      QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()))
            << c.name;
    }
    // Three full reads and then -1: the store reports kNsfCannotReadFile and keeps none of it, so
    // only the four good attachments remain after Save.
    int calls = 0;
    EXPECT_EQ(document.CreateAttachment(LNString("broken.bin"), -1,
                                        [&](char* buffer, std::int64_t size) -> std::int64_t {
                                            if (++calls > 3) {
                                                return -1;
                                            }
                                            std::memset(buffer, 'x', static_cast<size_t>(size));
                                            return size;
                                        }),
              kNsfCannotReadFile);
    ASSERT_EQ(document.Save(0), kNsfOk);

    const QString path = PathOf(QStringLiteral("Output.nsf"));
    EXPECT_EQ(CountRows(path, "attachments"), 4);
    NsfReader reader;
    ASSERT_EQ(reader.Open(path), kNsfOk);
    QStringList written;
    ASSERT_EQ(
        reader.ExtractAttachments(document.GetNoteID(), PathOf(QStringLiteral("out")), &written),
        kNsfOk);
    ASSERT_EQ(written.size(), 4);
    for (const QString& file : written) {
        EXPECT_EQ(ReadAll(file), content) << file.toStdString();
    }
}

TEST_F(DocumentTest, KeepsTheIdentityGivenBeforeTheFirstSave) {
    LNDatabase database = NewDatabase();
    // The given unid mixes upper and lower case; it is stored upper-cased.
    const QString unid = QStringLiteral("0123456789abcdef0123456789ABCDEF");
    const QString created = QStringLiteral("1969-07-20T20:17:40.120Z");
    const QString modified = QStringLiteral("2009-03-07T14:05:09.250Z");

    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    const struct {
        QString unid, created, modified;
    } refused[] = {
        {QStringLiteral("0123456789ABCDEF"), {}, {}},                  // too short
        {QStringLiteral("0123456789ABCDEF0123456789ABCDEG"), {}, {}},  // not hex
        {unid, QStringLiteral("1969-07-20 20:17:40"), {}},             // not the store's form
        {unid, {}, QStringLiteral("2009-02-30T14:05:09.250Z")},        // no such day
    };
    for (const auto& c : refused) {
        EXPECT_EQ(document.SetIdentity(c.unid, c.created, c.modified), kNsfInvalidArgument)
            << c.unid.toStdString() << " " << c.created.toStdString();
    }
    // The created and modified times use the store's form, including milliseconds and the trailing
    // Z.
    ASSERT_EQ(document.SetIdentity(unid, created, modified), kNsfOk);
    ASSERT_EQ(document.Save(0), kNsfOk);
    EXPECT_EQ(document.SetIdentity(unid, {}, {}), kNsfInvalidArgument);  // saved already

    // A second document of that universal id is refused by Save and leaves nothing.
    LNDocument twin;
    ASSERT_EQ(database.CreateDocument(&twin), kNsfOk);
    // The twin's lower-case unid equals the saved one once upper-cased, so its Save fails and
    // writes nothing.
    ASSERT_EQ(twin.SetIdentity(unid.toLower(), {}, {}), kNsfOk);
    EXPECT_NE(twin.Save(0), kNsfOk);

    const NsfContents contents = ReadContents(PathOf(QStringLiteral("Output.nsf")));
    ASSERT_EQ(contents.documents.size(), 1u);
    EXPECT_EQ(contents.documents[0].unid, unid.toUpper());
    // Both times come back exactly as given, including a date before 1970.
    EXPECT_EQ(contents.documents[0].created, created);
    EXPECT_EQ(contents.documents[0].modified, modified);
}

}  // namespace
}  // namespace vp::test
