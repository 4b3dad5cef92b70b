// Batches of saves, the sources recorded with documents, and stores of the previous format.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>

#include "nsf_test_support.h"

namespace vp::test {
namespace {

using BatchTest = NsfStoreTest;

// Creates a document with a one-entry Subject, optionally records a source, saves it and files it
// in folder. Each step's status is folded into one with |=, so the tests compare a single result
// with kNsfOk.
NsfStatus SaveMemo(LNDatabase& database, LNViewFolder& folder, const QString& subject,
                   const NsfDocumentSource* source = nullptr) {
    LNDocument document;
    NsfStatus status = database.CreateDocument(&document);
    LNText text;
    LNString narrow;
    LNStringTranslate(subject, 0, &narrow);
    text.SetValue(narrow, true);
    status |= document.CreateItem("Subject", text, 4, kItemReplace);
    if (source != nullptr) {
        status |= document.SetSource(*source);
    }
    status |= document.Save(0);
    status |= folder.FolderAddDocument(document);
    return status;
}

// Builds a current store, then rewrites it with sqlite into the first format. The check is that
// ReadContents reads it unchanged, and that only opening it through LNDatabase and saving lifts it
// to format 3.
TEST_F(BatchTest, AStoreOfTheFirstFormatIsReadAsItIsAndUpgradedWhenOpenedForWriting) {
    const QString path = PathOf(QStringLiteral("old.nsf"));
    {
        LNDatabase database = NewDatabase(QStringLiteral("old.nsf"));
        LNViewFolder inbox;
        ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
        ASSERT_EQ(SaveMemo(database, inbox, QStringLiteral("before")), kNsfOk);
        ASSERT_EQ(database.Close(), kNsfOk);
    }
    // What a program of the first format left: no table of sources, version 1.
    {
        // The store is edited directly with sqlite while no LNDatabase holds it open.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "DROP TABLE document_sources; DROP TABLE unread_documents; "
                               "PRAGMA user_version = 1; "
                               "UPDATE database_info SET format_version = 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Read before any LNDatabase opens the file, so this shows the reader takes version 1 as it
    // is.
    const NsfContents old = ReadContents(path);
    EXPECT_EQ(old.formatVersion, 1);
    ASSERT_EQ(old.documents.size(), 1u);
    EXPECT_FALSE(old.documents[0].source.has_value());

    LNDatabase database;
    ASSERT_EQ(session.GetDatabase(Narrow(path), &database), kNsfOk);
    ASSERT_EQ(database.Open(), kNsfOk);
    LNViewFolder inbox;
    ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
    // Fields in order: path, size, modified, messageIndex, sha256. The digest is 64 characters,
    // the length of a hex SHA-256, and the asserts below confirm where size and messageIndex land.
    const NsfDocumentSource source{"/mail/a.mbox", 1234, "2026-03-01T09:05:07.123Z", 7,
                                   QByteArray(64, 'a')};
    ASSERT_EQ(SaveMemo(database, inbox, QStringLiteral("after"), &source), kNsfOk);
    std::vector<NsfDocumentSource> found;
    // Sources are looked up by the path they were recorded with; only the document saved after the
    // upgrade has one.
    ASSERT_EQ(inbox.GetDocumentSources("/mail/a.mbox", &found), kNsfOk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].messageIndex, 7);
    EXPECT_EQ(found[0].size, 1234);
    ASSERT_EQ(database.Close(), kNsfOk);

    const NsfContents upgraded = ReadContents(path);
    // Closing after the write leaves the file at format 3, skipping nothing between 1 and 3.
    EXPECT_EQ(upgraded.formatVersion, 3);
    ASSERT_EQ(upgraded.documents.size(), 2u);
    EXPECT_FALSE(upgraded.documents[0].source.has_value()) << "the old document stays as it was";
    ASSERT_TRUE(upgraded.documents[1].source.has_value());
    EXPECT_EQ(upgraded.documents[1].source->modified, source.modified);
    EXPECT_EQ(upgraded.documents[1].source->sha256, source.sha256);
}

// Same scheme one step later: a format 2 store keeps its sources table and loses only
// unread_documents.
TEST_F(BatchTest, AStoreOfTheSecondFormatGainsUnreadMarksWhenOpenedForWriting) {
    const QString path = PathOf(QStringLiteral("v2.nsf"));
    const NsfDocumentSource source{"/mail/a.mbox", 1234, "2026-03-01T09:05:07.123Z", 0,
                                   QByteArray(64, 'a')};
    {
        LNDatabase database = NewDatabase(QStringLiteral("v2.nsf"));
        LNViewFolder inbox;
        ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
        ASSERT_EQ(SaveMemo(database, inbox, QStringLiteral("before"), &source), kNsfOk);
        ASSERT_EQ(database.Close(), kNsfOk);
    }
    // What a program of the second format left: sources, no unread marks, version 2.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "DROP TABLE unread_documents; PRAGMA user_version = 2; "
                               "UPDATE database_info SET format_version = 2;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const NsfContents old = ReadContents(path);
    EXPECT_EQ(old.formatVersion, 2);
    ASSERT_EQ(old.documents.size(), 1u);
    // Without the unread table the old document reads as not unread.
    EXPECT_FALSE(old.documents[0].unread);
    ASSERT_TRUE(old.documents[0].source.has_value());

    LNDatabase database;
    ASSERT_EQ(session.GetDatabase(Narrow(path), &database), kNsfOk);
    ASSERT_EQ(database.Open(), kNsfOk);
    LNViewFolder inbox;
    ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
    // The unread document is saved first, so it lands at documents[1] and the read one at
    // documents[2].
    for (const bool unread : {true, false}) {
        LNDocument document;
        ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
        ASSERT_EQ(document.SetUnread(unread), kNsfOk);
        ASSERT_EQ(document.Save(0), kNsfOk);
        ASSERT_EQ(inbox.FolderAddDocument(document), kNsfOk);
    }
    ASSERT_EQ(database.Close(), kNsfOk);

    const NsfContents upgraded = ReadContents(path);
    EXPECT_EQ(upgraded.formatVersion, 3);
    ASSERT_EQ(upgraded.documents.size(), 3u);
    EXPECT_FALSE(upgraded.documents[0].unread) << "the old document reads as read";
    ASSERT_TRUE(upgraded.documents[0].source.has_value()) << "and keeps its source";
    EXPECT_TRUE(upgraded.documents[1].unread);
    EXPECT_FALSE(upgraded.documents[2].unread);
}

TEST_F(BatchTest, AnUnreadMarkIsSavedWithItsDocumentAndCanBeTakenBack) {
    LNDatabase database = NewDatabase();
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    ASSERT_EQ(document.SetUnread(true), kNsfOk);
    ASSERT_EQ(document.Save(0), kNsfOk);
    // "Output.nsf" is the file NewDatabase() creates when given no name.
    EXPECT_TRUE(ReadContents(PathOf(QStringLiteral("Output.nsf"))).documents.at(0).unread);
    ASSERT_EQ(document.SetUnread(false), kNsfOk);
    ASSERT_EQ(document.Save(0), kNsfOk);
    ASSERT_EQ(database.Close(), kNsfOk);
    EXPECT_FALSE(ReadContents(PathOf(QStringLiteral("Output.nsf"))).documents.at(0).unread);
}

// Opens the file read-only with its own connection, runs sql and returns column 0 of the first
// row. It returns -1 when preparing fails or no row comes back, so a query error never passes for
// a count of 0.
std::int64_t CountOf(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::int64_t count = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

// A new document whose save fails midway, inside a batch, leaves none of its rows while the
// documents before and after it in the same batch are kept. The store refuses its unread
// mark here (a trigger), after its note, items, source and attachment were written.
TEST_F(BatchTest, ADocumentThatFailsInABatchLeavesNothingAndTheBatchGoesOn) {
    const QString path = PathOf(QStringLiteral("Output.nsf"));
    // Creating and closing the store first lets sqlite add the trigger to a file nobody holds.
    NewDatabase().Close();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // The trigger aborts every insert into unread_documents, so any save that writes an unread
        // mark fails at that step.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse_unread BEFORE INSERT ON unread_documents "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    LNDatabase database;
    ASSERT_EQ(session.GetDatabase(Narrow(path), &database, ""), kNsfOk);
    // Opened exclusively; the batch is begun before any save so all three documents below share
    // it.
    ASSERT_EQ(database.Open(kDatabaseOpenExclusive), kNsfOk);
    ASSERT_EQ(database.BeginBatch(), kNsfOk);
    LNViewFolder inbox;
    ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
    NsfDocumentSource source{Narrow(PathOf(QStringLiteral("in.mbox"))).Bytes(), 10,
                             "2026-01-01T00:00:00.000Z", 0, QByteArray(64, 'a')};
    ASSERT_EQ(SaveMemo(database, inbox, QStringLiteral("before"), &source), kNsfOk);
    const QString file = PathOf(QStringLiteral("a.bin"));
    WriteFile(file, QByteArray(1000, 'x'));
    {
        LNDocument failing;
        ASSERT_EQ(database.CreateDocument(&failing), kNsfOk);
        LNText subject;
        subject << "refused";
        ASSERT_EQ(failing.CreateItem("Subject", subject, 4, kItemReplace), kNsfOk);
        // The attachment gives the failing save rows in attachments and attachment_chunks that
        // must also be undone.
        ASSERT_EQ(failing.CreateAttachment(Narrow(file), "", true), kNsfOk);
        source.messageIndex = 1;
        ASSERT_EQ(failing.SetSource(source), kNsfOk);
        ASSERT_EQ(failing.SetUnread(true), kNsfOk);
        EXPECT_NE(failing.Save(0), kNsfOk);
        // After the refused save the document has no note id, so nothing of it stays addressable.
        EXPECT_EQ(failing.GetNoteID(), 0);
    }
    // One failed document does not cost the batch; the earlier save is still pending and the next
    // one joins it.
    EXPECT_FALSE(database.IsBatchLost());
    source.messageIndex = 2;
    ASSERT_EQ(SaveMemo(database, inbox, QStringLiteral("after"), &source), kNsfOk);
    // Only the two successful saves count toward the batch.
    EXPECT_EQ(database.GetBatchDocumentCount(), 2);
    ASSERT_EQ(database.CommitBatch(), kNsfOk);
    ASSERT_EQ(database.Close(), kNsfOk);

    const NsfContents contents = ReadContents(path);
    ASSERT_EQ(contents.documents.size(), 2u);
    QStringList subjects;
    for (const NsfNoteRecord& document : contents.documents) {
        ASSERT_EQ(document.items.size(), 1u);
        subjects << document.items[0].texts.value(0);
    }
    EXPECT_EQ(subjects, QStringList({QStringLiteral("before"), QStringLiteral("after")}));
    // Row counts that prove the rollback. There are no items without a note, and only the two
    // survivors' Subject items remain. There are two sources and none with index 1. No unread
    // marks exist, and no attachment rows, since only the failing document had one.
    const struct {
        const char* sql;
        std::int64_t count;
    } rows[] = {
        {"SELECT count(*) FROM items WHERE note_id NOT IN (SELECT note_id FROM notes)", 0},
        {"SELECT count(*) FROM items i JOIN notes n USING (note_id) "
         "WHERE n.note_class = 'document'",
         2},
        {"SELECT count(*) FROM document_sources", 2},
        {"SELECT count(*) FROM document_sources WHERE message_index = 1", 0},
        {"SELECT count(*) FROM unread_documents", 0},
        {"SELECT count(*) FROM attachments", 0},
        {"SELECT count(*) FROM attachment_chunks", 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CountOf(path, row.sql), row.count) << row.sql;
    }
}

TEST_F(BatchTest, ABatchReachesTheFileAtCommitAndALargeAttachmentCommitsItFirst) {
    LNDatabase database = NewDatabase();
    // Closed and reopened so the batch runs on an exclusive open.
    ASSERT_EQ(database.Close(), kNsfOk);
    ASSERT_EQ(database.Open(kDatabaseOpenExclusive), kNsfOk);
    ASSERT_EQ(database.BeginBatch(), kNsfOk);
    LNViewFolder inbox;
    ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(SaveMemo(database, inbox, QStringLiteral("m%1").arg(i)), kNsfOk);
    }
    EXPECT_EQ(database.GetBatchDocumentCount(), 3);
    ASSERT_EQ(database.CommitBatch(), kNsfOk);
    // Committing empties the batch count.
    EXPECT_EQ(database.GetBatchDocumentCount(), 0);

    ASSERT_EQ(SaveMemo(database, inbox, QStringLiteral("m3")), kNsfOk);
    EXPECT_EQ(database.GetBatchDocumentCount(), 1);
    const QString large = PathOf(QStringLiteral("large.bin"));
    // 17 MiB filled with i*7 % 251 (i = 40 gives 280 % 251 = 29), so the hash check below covers
    // every byte.
    QByteArray content(17 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 % 251);
    }
    WriteFile(large, content);
    LNDocument withAttachment;
    ASSERT_EQ(database.CreateDocument(&withAttachment), kNsfOk);
    ASSERT_EQ(withAttachment.CreateAttachment(Narrow(large), "", true), kNsfOk);
    // Adding the large attachment commits the pending batch before the document is saved, so the
    // count drops from 1 to 0 here.
    EXPECT_EQ(database.GetBatchDocumentCount(), 0) << "the batch in hand was committed first";
    ASSERT_EQ(withAttachment.Save(0), kNsfOk);
    ASSERT_EQ(inbox.FolderAddDocument(withAttachment), kNsfOk);
    EXPECT_EQ(database.GetBatchDocumentCount(), 1);
    EXPECT_FALSE(database.IsBatchLost());
    ASSERT_EQ(database.Close(), kNsfOk);  // commits the rest

    const NsfContents contents = ReadContents(PathOf(QStringLiteral("Output.nsf")));
    // Five documents: m0 to m2, m3, and the attachment document last at index 4.
    ASSERT_EQ(contents.documents.size(), 5u);
    ASSERT_EQ(contents.documents[4].attachments.size(), 1u);
    EXPECT_EQ(
        contents.documents[4].attachments[0].sha256,
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    // Summed over every folder, all five documents are filed, including the one saved after the
    // early commit.
    std::size_t filed = 0;
    for (const NsfFolderRecord& folder : contents.folders) {
        filed += folder.documents.size();
    }
    EXPECT_EQ(filed, 5u);
}

}  // namespace
}  // namespace vp::test
