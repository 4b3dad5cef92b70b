/*
 * Exercises NsfReader against a store that the NsfStoreTest fixture makes from the small template.
 * The first test saves one document with three attachments, all made from the same source file.
 * Their names are set up to collide with what already sits in the output folder, a plain file and
 * a symbolic link, and the test checks that extraction writes numbered copies instead. The second
 * test files two of three documents into the inbox, reads them back folder by folder and then
 * streams an attachment in pieces. It then edits a chunk directly with SQLite to show that the
 * reader detects changed content.
 */
#include "platform/notes/nsf_reader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "nsf_test_support.h"

namespace vp::test {
namespace {

using ExtractTest = NsfStoreTest;

TEST_F(ExtractTest, NeverReplacesOrFollowsWhatIsThere) {
    LNDatabase database = NewDatabase();
    const QString source = PathOf(QStringLiteral("src"));
    ASSERT_TRUE(QDir().mkpath(source));
    WriteFile(source + QStringLiteral("/a.txt"), QByteArrayLiteral("one"));
    LNDocument document;
    ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
    // With an empty attachment name the stored name comes from the source file, a.txt. Because
    // out/a.txt already exists, this copy is expected as a (2).txt.
    ASSERT_EQ(document.CreateAttachment(Narrow(source + QStringLiteral("/a.txt")), "", true),
              kNsfOk);
    // The leading ../../ does not take the copy out of the output folder: only a.txt is kept, and
    // with a.txt and a (2).txt both taken it becomes a (3).txt.
    ASSERT_EQ(
        document.CreateAttachment(Narrow(source + QStringLiteral("/a.txt")), "../../a.txt", true),
        kNsfOk);
    // This name meets the symbolic link that is made in out below, so writing to it must not go
    // through the link to target.
    ASSERT_EQ(document.CreateAttachment(Narrow(source + QStringLiteral("/a.txt")), "victim", true),
              kNsfOk);
    ASSERT_EQ(document.Save(0), kNsfOk);

    const QString out = PathOf(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // This file must keep its bytes: extraction may not replace it.
    WriteFile(out + QStringLiteral("/a.txt"), QByteArrayLiteral("already here"));
    const QString target = PathOf(QStringLiteral("target"));
    WriteFile(target, QByteArrayLiteral("keep"));
    // out/victim points at target, so writing through the link would replace the "keep" bytes.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(out + QStringLiteral("/victim")).constData()),
              0);

    NsfReader reader;
    // This is the file NewDatabase created under its default name, opened again, this time through
    // the reader.
    ASSERT_EQ(reader.Open(PathOf(QStringLiteral("Output.nsf"))), kNsfOk);
    QStringList written;
    ASSERT_EQ(reader.ExtractAttachments(document.GetNoteID(), out, &written), kNsfOk);
    // The copies come out in attachment order. Each takes the lowest free number from 2 up, and a
    // name without an extension gets its number at the end.
    EXPECT_EQ(written,
              (QStringList{out + QStringLiteral("/a (2).txt"), out + QStringLiteral("/a (3).txt"),
                           out + QStringLiteral("/victim (2)")}));
    EXPECT_EQ(ReadAll(out + QStringLiteral("/a.txt")), QByteArrayLiteral("already here"));
    EXPECT_EQ(ReadAll(target), QByteArrayLiteral("keep"));
    for (const QString& path : written) {
        EXPECT_EQ(ReadAll(path), QByteArrayLiteral("one"));
    }
    // An ID that names no note gives kNsfNoteNotFound instead of an empty result.
    EXPECT_EQ(reader.ExtractAttachments(999999, out, &written), kNsfNoteNotFound);
}

using StreamingReadTest = NsfStoreTest;

TEST_F(StreamingReadTest, ReadsOneFoldersDocumentsAndChecksAttachmentContent) {
    LNDatabase database = NewDatabase();
    LNViewFolder inbox;
    ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
    const QString source = PathOf(QStringLiteral("a.bin"));
    // Three chunks and a bit, so that the content comes in several pieces.
    const QByteArray content(3 * 256 * 1024 + 5, 'x');
    WriteFile(source, content);
    std::vector<std::int64_t> filed;
    for (int i = 0; i < 3; ++i) {
        LNDocument document;
        ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
        // Only the middle document carries the attachment, so it is the one the folder read below
        // must capture.
        if (i == 1) {
            ASSERT_EQ(document.CreateAttachment(Narrow(source), "a.bin", true), kNsfOk);
        }
        ASSERT_EQ(document.Save(0), kNsfOk);
        // Document 0 is saved but never filed. The inbox therefore holds only the IDs of documents
        // 1 and 2, in the order they were filed.
        if (i != 0) {
            ASSERT_EQ(inbox.FolderAddDocument(document), kNsfOk);
            filed.push_back(document.GetNoteID());
        }
    }
    const QString path = PathOf(QStringLiteral("Output.nsf"));
    NsfReader reader;
    ASSERT_EQ(reader.Open(path), kNsfOk);
    NsfContents overview;
    ASSERT_EQ(reader.ReadOverview(&overview), kNsfOk);
    // The overview lists folders and the IDs they hold, but no document records; those come only
    // from ReadDocuments.
    EXPECT_TRUE(overview.documents.empty());
    std::int64_t inboxId = 0;
    for (const NsfFolderRecord& folder : overview.folders) {
        if (folder.name == QStringLiteral("($Inbox)")) {
            inboxId = folder.noteId;
            // Each folder record lists its note IDs in filing order, the same as the filed vector.
            EXPECT_EQ(folder.documents, filed);
        }
    }
    // A zero here means no folder named ($Inbox) was in the overview.
    ASSERT_NE(inboxId, 0);

    std::vector<std::int64_t> seen;
    NsfAttachmentRecord attachment;
    // Passing the folder's note ID limits the visits to that folder's documents. The visitor keeps
    // the first attachment it sees, which can only be the middle document's.
    ASSERT_EQ(reader.ReadDocuments(
                  [&](const NsfNoteRecord& note) {
                      seen.push_back(note.noteId);
                      if (!note.attachments.empty()) {
                          attachment = note.attachments.front();
                      }
                      return kNsfOk;
                  },
                  inboxId),
              kNsfOk);
    EXPECT_EQ(seen, filed);
    // A status from the visitor ends the reading.
    int visits = 0;
    // Here no folder ID is given. The first visit returns a status other than kNsfOk,
    // ReadDocuments stops and passes that status back, and so visits stays at 1.
    EXPECT_EQ(reader.ReadDocuments([&](const NsfNoteRecord&) {
        ++visits;
        return kNsfCannotWriteFile;
    }),
              kNsfCannotWriteFile);
    EXPECT_EQ(visits, 1);

    QByteArray read;
    int pieces = 0;
    // The callback returns true to ask for the next piece; the pieces are joined here to rebuild
    // the whole content.
    ASSERT_EQ(reader.ReadAttachmentContent(attachment,
                                           [&](QByteArrayView piece) {
                                               read += piece;
                                               ++pieces;
                                               return true;
                                           }),
              kNsfOk);
    EXPECT_EQ(read, content);
    // The 786437 bytes arrive as three 262144-byte pieces and one 5-byte piece.
    EXPECT_EQ(pieces, 4);
    // The attachment record also carries a creation time read from the store.
    EXPECT_FALSE(attachment.created.isEmpty());

    // A changed chunk is found out.
    sqlite3* db = nullptr;
    // The store file is opened directly with SQLite, going round the reader, which is still open.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // The chunk with index 1 is replaced by 262144 zero bytes: the same length as a full chunk but
    // different bytes, so only a check on the content itself can notice.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE attachment_chunks SET data = zeroblob(262144) "
                           "WHERE chunk_index = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // The same attachment record, read again after the edit, now ends in kNsfCorrupt.
    EXPECT_EQ(reader.ReadAttachmentContent(attachment, [](QByteArrayView) { return true; }),
              kNsfCorrupt);
}

}  // namespace
}  // namespace vp::test
