// The template built from resources/templates/mail_template.json during the build.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "nsf_test_support.h"

namespace vp::test {
namespace {

// Searches linearly for the first design note of the given class and name. The pointer refers into
// contents and is valid only as long as contents lives; nullptr means there was no match.
const NsfNoteRecord* FindDesign(const NsfContents& contents, const QString& noteClass,
                                const QString& name) {
    for (const NsfNoteRecord& note : contents.design) {
        if (note.noteClass == noteClass && note.name == name) {
            return &note;
        }
    }
    return nullptr;
}

TEST(SampleTemplate, SitsBesideTheExecutablesWithTheMailDesign) {
    // VP_BIN_DIR is a compile-time string, joined here to the file name by literal concatenation.
    const QString besidePrograms = QStringLiteral(VP_BIN_DIR "/sample.nsf");
    const QString besideTests = QStringLiteral(VP_BIN_DIR "/../tests/sample.nsf");
    ASSERT_TRUE(QFileInfo::exists(besidePrograms));
    ASSERT_TRUE(QFileInfo::exists(besideTests));
    // The two copies must be byte-for-byte the same; if either file is missing, both sides read as
    // empty.
    EXPECT_EQ(ReadAll(besidePrograms), ReadAll(besideTests));

    const NsfContents contents = ReadContents(besidePrograms);
    // The template holds design only, no documents.
    EXPECT_TRUE(contents.documents.empty());
    const NsfNoteRecord* memo =
        FindDesign(contents, QStringLiteral("form"), QStringLiteral("Memo"));
    ASSERT_NE(memo, nullptr);
    QStringList fields;
    for (const NsfItemRecord& item : memo->items) {
        // If several items are called $Fields the last one wins. If there is none, fields stays
        // empty and every check below fails by name.
        if (item.name == QStringLiteral("$Fields")) {
            fields = item.texts;
        }
    }
    for (const char* field : {"Form", "SendTo", "From", "CopyTo", "BlindCopyTo", "Subject",
                              "PostedDate", "Type", "Body"}) {
        EXPECT_TRUE(fields.contains(QString::fromLatin1(field))) << field;
    }
    EXPECT_NE(FindDesign(contents, QStringLiteral("folder"), QStringLiteral("($Inbox)")), nullptr);
    EXPECT_NE(FindDesign(contents, QStringLiteral("view"), QStringLiteral("($All)")), nullptr);
}

TEST(SampleTemplate, NewDatabaseFromItIsReadyForMail) {
    QTemporaryDir dir;
    LNNotesSession session;
    // Here the session starts with default arguments, not with the fixture's thread registration.
    ASSERT_EQ(session.Initialize(), kNsfOk);
    LNDatabase database;
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(true);
    ASSERT_EQ(session.CreateDatabaseCopyOrReplica(
                  VP_BIN_DIR "/sample.nsf", "", Narrow(dir.filePath(QStringLiteral("Output.nsf"))),
                  "", options, &database, false),
              kNsfOk);
    ASSERT_EQ(database.Open(), kNsfOk);
    LNViewFolder inbox;
    EXPECT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
    EXPECT_TRUE(inbox.IsFolder());
    LNViewFolder mailbox;
    // Lookup is by exact name: "Inbox" is not "($Inbox)", so it is not found and can then be
    // created as a folder of its own.
    EXPECT_EQ(database.GetViewFolder("Inbox", &mailbox), kNsfViewFolderNotFound);
    EXPECT_EQ(database.CreateFolder("Inbox", &mailbox), kNsfOk);
    // The session is ended before the file's bytes are read.
    session.Term(0);
    // Made with 16 KiB pages: a quarter of the log's writes for the same documents.
    const QByteArray header = ReadAll(dir.filePath(QStringLiteral("Output.nsf"))).left(18);
    ASSERT_EQ(header.size(), 18);
    // For example, bytes 0x40 and 0x00 give (64 << 8) | 0 = 16384.
    EXPECT_EQ((static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]),
              16384);
}

TEST(TemplateBuilder, RefusesBrokenDefinitions) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("t.nsf"));
    // One case for each kind of refusal: malformed JSON, an empty form name, an unknown field
    // type, a view and a folder with the same name, and a folder name with a leading space.
    const struct {
        const char* definition;
        NsfStatus expected;
    } cases[] = {
        {"{not json", kNsfInvalidArgument},
        {R"({"forms": [{"name": ""}]})", kNsfInvalidArgument},
        {R"({"forms": [{"name": "Memo", "fields": [{"name": "A", "type": "blob"}]}]})",
         kNsfInvalidArgument},
        {R"({"views": [{"name": "X"}], "folders": [{"name": "X"}]})", kNsfFolderExists},
        {R"({"folders": [{"name": " padded"}]})", kNsfBadFolderName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        QString error;
        // Every case writes to the same output path.
        EXPECT_EQ(BuildTemplateStore(QByteArray(c.definition), output, &error), c.expected);
        EXPECT_FALSE(error.isEmpty());
        // A refused definition must leave nothing behind in the folder, not even hidden files.
        // Checking after each case also catches a leftover from an earlier one.
        EXPECT_TRUE(
            QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

}  // namespace
}  // namespace vp::test
