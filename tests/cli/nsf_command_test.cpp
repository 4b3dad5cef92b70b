/*
 * Runs the command-line tool's nsf subcommands against a store built fresh for each test and
 * checks what they print, write and return. The fixture copies only the design of the sample store
 * into a temporary folder, adds one document, files it in ($Inbox), then closes the store and ends
 * the session before any test starts the CLI. One test checks the whole JSON dump, one checks that
 * the text dump escapes control characters, one checks that extract strips folder parts from
 * attachment names, and a table-driven test checks exit codes and the first error line.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "cli_runner.h"
#include "platform/notes/ln_database.h"
#include "platform/notes/ln_notes_session.h"

namespace vp::test {
namespace {

// QFile::encodeName gives the local 8-bit form of the path, which the store calls take as an
// LNString.
LNString NarrowPath(const QString& path) {
    return LNString(QFile::encodeName(path));
}

// A store made from the built template with one filed document: text, list, time, two raw
// body pieces and two attachments, one with a name that tries to leave the folder.
class NsfCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The session must be initialized before any store call here; it is ended with Term at the
        // end of SetUp.
        ASSERT_EQ(session.Initialize(), kNsfOk);
        store = dir.filePath(QStringLiteral("Output.nsf"));
        LNDatabase database;
        LNCreateDatabaseOptions options;
        // Copying the design only brings over forms and folders such as Memo and ($Inbox) but no
        // documents, which is why the JSON dump expects exactly one document.
        options.SetCopyDesignOnly(true);
        ASSERT_EQ(session.CreateDatabaseCopyOrReplica(VP_BIN_DIR "/sample.nsf", "",
                                                      NarrowPath(store), "", options, &database),
                  kNsfOk);
        ASSERT_EQ(database.Open(), kNsfOk);
        ASSERT_EQ(database.SetTitle("MyDatabase"), kNsfOk);
        LNDocument document;
        ASSERT_EQ(database.CreateDocument(&document), kNsfOk);
        LNText form;
        form << "Memo";
        // The flags argument 4 comes back unchanged as "flags": 4 in both dumps.
        ASSERT_EQ(document.CreateItem("Form", form, 4, kItemReplace), kNsfOk);
        LNText subject;
        // The ESC byte starts a terminal colour sequence; the JSON dump must keep it in the string
        // value, while the text dump must escape it.
        subject << "Hello \x1b[31mred";
        ASSERT_EQ(document.CreateItem("Subject", subject, 4, kItemReplace), kNsfOk);
        LNText list;
        list << "a"
             << "b";
        // Passing 0 for both flags and options makes the dump report flags 0 for this list item.
        ASSERT_EQ(document.CreateItem("Categories", list, 0, 0), kNsfOk);
        LNDatetime when;
        // SetDate takes month, day, year in that order, as the ISO text expected in the JSON test
        // shows.
        when.SetDate(3, 7, 2009);
        when.SetTime(14, 5, 9, 0);
        LNDatetimes posted;
        posted.SetValue(when);
        ASSERT_EQ(document.CreateItem("PostedDate", posted, 4, kItemReplace), kNsfOk);
        // Each append adds a separate Body item of raw type 21 with flags 8; the lengths 3 and 4
        // match the strings without a terminator, so the text dump shows the first piece as 3
        // bytes.
        ASSERT_EQ(document.CreateItem("Body", 21, "<p>", 3, 8, kItemAppend), kNsfOk);
        ASSERT_EQ(document.CreateItem("Body", 21, "</p>", 4, 8, kItemAppend), kNsfOk);
        const QString file = dir.filePath(QStringLiteral("report.txt"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        ASSERT_EQ(document.CreateAttachment(NarrowPath(file), "", true), kNsfOk);
        // The same file is attached a second time under a name with ../.. segments; the dump must
        // show that name as stored, and extract must not follow it.
        ASSERT_EQ(document.CreateAttachment(NarrowPath(file), "../../evil.txt", true), kNsfOk);
        ASSERT_EQ(document.Save(0), kNsfOk);
        LNViewFolder inbox;
        ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
        ASSERT_EQ(inbox.FolderAddDocument(document), kNsfOk);
        // Kept for the folder membership check and as the note argument to extract.
        noteId = document.GetNoteID();
        // Closing the store and ending the session leave the file for the separate CLI process
        // each test starts.
        ASSERT_EQ(database.Close(), kNsfOk);
        session.Term(0);
    }

    QTemporaryDir dir;
    LNNotesSession session;
    QString store;
    std::int64_t noteId = 0;
    // Also used to derive the expected attachment size and SHA-256 digest.
    const QByteArray content = QByteArrayLiteral("figures\n");
};

TEST_F(NsfCommandTest, JsonDumpShowsTheWholeStore) {
    const CliRun run =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), store});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // QJsonObject::keys returns keys sorted, so this list is alphabetical, not in the order the
    // dump writes them.
    EXPECT_EQ(root.keys(), (QStringList{QStringLiteral("design"), QStringLiteral("documents"),
                                        QStringLiteral("folders"), QStringLiteral("title")}));
    EXPECT_EQ(root[QStringLiteral("title")].toString(), QStringLiteral("MyDatabase"));

    bool memo = false;
    for (const QJsonValue& note : root[QStringLiteral("design")].toArray()) {
        // Every design note must carry a positive note ID, not just the Memo form.
        EXPECT_GT(note[QStringLiteral("noteId")].toInteger(), 0);
        memo = memo || (note[QStringLiteral("class")].toString() == QStringLiteral("form") &&
                        note[QStringLiteral("name")].toString() == QStringLiteral("Memo"));
    }
    EXPECT_TRUE(memo);
    bool filed = false;
    for (const QJsonValue& folder : root[QStringLiteral("folders")].toArray()) {
        if (folder[QStringLiteral("name")].toString() == QStringLiteral("($Inbox)")) {
            // The folder must list exactly the one filed note; qint64 keeps the comparison in the
            // same integer type that toInteger reads.
            filed = folder[QStringLiteral("documents")].toArray() == QJsonArray{qint64{noteId}};
        }
    }
    EXPECT_TRUE(filed);

    const QJsonArray documents = root[QStringLiteral("documents")].toArray();
    ASSERT_EQ(documents.size(), 1);
    const QJsonObject document = documents[0].toObject();
    EXPECT_EQ(document[QStringLiteral("noteId")].toInteger(), noteId);
    // Only the length of the UNID is fixed, since its value differs on every run.
    EXPECT_EQ(document[QStringLiteral("unid")].toString().size(), 32);
    const QJsonArray items = document[QStringLiteral("items")].toArray();
    // Items are expected in the order SetUp created them; raw items add a rawType field and carry
    // an encoded value instead of text.
    const QJsonArray expected = {
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Form")},
                    {QStringLiteral("type"), QStringLiteral("text")},
                    {QStringLiteral("flags"), 4},
                    {QStringLiteral("value"), QStringLiteral("Memo")}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Subject")},
                    {QStringLiteral("type"), QStringLiteral("text")},
                    {QStringLiteral("flags"), 4},
                    {QStringLiteral("value"), QStringLiteral("Hello \x1b[31mred")}},
        QJsonObject{
            {QStringLiteral("name"), QStringLiteral("Categories")},
            {QStringLiteral("type"), QStringLiteral("textList")},
            {QStringLiteral("flags"), 0},
            {QStringLiteral("value"), QJsonArray{QStringLiteral("a"), QStringLiteral("b")}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("PostedDate")},
                    {QStringLiteral("type"), QStringLiteral("time")},
                    {QStringLiteral("flags"), 4},
                    {QStringLiteral("value"), QStringLiteral("2009-03-07T14:05:09")}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Body")},
                    {QStringLiteral("type"), QStringLiteral("raw")},
                    {QStringLiteral("rawType"), 21},
                    {QStringLiteral("flags"), 8},
                    {QStringLiteral("value"), QStringLiteral("PHA+")}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Body")},
                    {QStringLiteral("type"), QStringLiteral("raw")},
                    {QStringLiteral("rawType"), 21},
                    {QStringLiteral("flags"), 8},
                    {QStringLiteral("value"), QStringLiteral("PC9wPg==")}},
    };
    EXPECT_EQ(items, expected);
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    const QJsonArray attachments = document[QStringLiteral("attachments")].toArray();
    // The dump reports attachment names exactly as stored, including the ../../ prefix; only
    // extract rewrites names.
    EXPECT_EQ(attachments,
              (QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("report.txt")},
                                      {QStringLiteral("size"), content.size()},
                                      {QStringLiteral("sha256"), sha}},
                          QJsonObject{{QStringLiteral("name"), QStringLiteral("../../evil.txt")},
                                      {QStringLiteral("size"), content.size()},
                                      {QStringLiteral("sha256"), sha}}}));
}

TEST_F(NsfCommandTest, TextDumpKeepsControlCharactersOffTheTerminal) {
    const CliRun run = RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), store});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = QString::fromUtf8(run.out);
    // Checks the raw bytes, so an unescaped ESC anywhere in stdout fails the test, not just in the
    // Subject line.
    EXPECT_FALSE(run.out.contains('\x1b'));
    EXPECT_TRUE(
        text.contains(QStringLiteral("\"Subject\" [text, flags 4]: \"Hello \\u001b[31mred\"")))
        << run.out.toStdString();
    // Raw items are summarised by byte count rather than printed.
    EXPECT_TRUE(text.contains(QStringLiteral("\"Body\" [raw 21, flags 8]: 3 bytes")));
    EXPECT_TRUE(text.contains(QStringLiteral("Title: \"MyDatabase\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"($Inbox)\": %1").arg(noteId)));
}

TEST_F(NsfCommandTest, ExtractWritesAttachmentsUnderSafeNames) {
    const QString out = dir.filePath(QStringLiteral("out"));
    const CliRun run = RunCli(
        {QStringLiteral("nsf"), QStringLiteral("extract"), store, QString::number(noteId), out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Each written path is printed on its own line in attachment order, and ../../evil.txt lands
    // as out/evil.txt with its folder parts dropped.
    EXPECT_EQ(QString::fromUtf8(run.out),
              out + QStringLiteral("/report.txt\n") + out + QStringLiteral("/evil.txt\n"));
    // QDir::Name sorts the listing, so evil.txt comes before report.txt; exactly two files means
    // nothing else was written into out.
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("evil.txt"), QStringLiteral("report.txt")}));
    // Resolves to the parent of the temporary folder, where the unsanitised name would have
    // escaped to.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("../evil.txt"))));
    QFile extracted(out + QStringLiteral("/evil.txt"));
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    // The renamed attachment must still hold the original bytes.
    EXPECT_EQ(extracted.readAll(), content);
}

TEST_F(NsfCommandTest, FailuresAndUsage) {
    // A plain text file that exists but is not a store, to trigger an open failure rather than a
    // missing-file one.
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a store\n");
    file.close();
    // Exit code 1 is expected when a named file or note cannot be read, and 2 for bad usage;
    // errStart is the required start of stderr.
    const struct {
        QStringList args;
        int exitCode;
        QString errStart;
    } cases[] = {
        {{QStringLiteral("dump"), text}, 1, QStringLiteral("vellumport-cli: ") + text + u':'},
        // Under --json the error is one JSON object.
        {{QStringLiteral("dump"), QStringLiteral("--json"), dir.path()},
         1,
         QStringLiteral("{\"command\":\"nsf\",\"errors\":[\"") + dir.path() + u':'},
        {{QStringLiteral("dump"), dir.filePath(QStringLiteral("missing.nsf"))},
         1,
         QStringLiteral("vellumport-cli: ") + dir.filePath(QStringLiteral("missing.nsf")) + u':'},
        {{QStringLiteral("extract"), text, QStringLiteral("1"), dir.path()},
         1,
         QStringLiteral("vellumport-cli: ") + text + u':'},
        {{QStringLiteral("extract"), store, QStringLiteral("99999"), dir.path()},
         1,
         QStringLiteral("vellumport-cli: ") + store + QStringLiteral(": note 99999:")},
        {{QStringLiteral("extract"), store, QStringLiteral("x1"), dir.path()},
         2,
         QStringLiteral("vellumport-cli: nsf extract:")},
        {{QStringLiteral("dump")}, 2, QStringLiteral("vellumport-cli: nsf dump:")},
        {{QStringLiteral("dump"), QStringLiteral("--xml"), store},
         2,
         QStringLiteral("vellumport-cli: nsf dump:")},
        {{QStringLiteral("copy")}, 2, QStringLiteral("vellumport-cli: nsf:")},
    };
    for (const auto& c : cases) {
        // Every case runs under the nsf command, so only the subcommand and its arguments are
        // listed in the table.
        const CliRun run = RunCli(QStringList{QStringLiteral("nsf")} + c.args);
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Stdout stays empty on every failure, including the JSON case, whose error object goes to
        // stderr.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(QString::fromUtf8(run.err).startsWith(c.errStart)) << run.err.toStdString();
        if (c.exitCode == 1) {
            // Read failures must give exactly one line, naming the file and the reason.
            EXPECT_EQ(run.err.count('\n'), 1) << "one line naming the file and the reason";
        }
    }
}

}  // namespace
}  // namespace vp::test
