// vellumport-cli nsf export-dxl and import-dxl: converted mailboxes go out as DXL and come
// back into a new database with nothing lost.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <iostream>
#include <map>

#include "../platform/dxl/dxl_test_support.h"
#include "cli_runner.h"

namespace vp::test {
namespace {

// The third-party mailboxes of the shared test data, when this machine has them.
QString TestdataMboxFolder() {
    // A set but empty VP_TESTDATA_MBOX counts as unset and gives the fixed folder. A folder that
    // does not exist gives no error here; the caller's entryList simply finds no mailboxes.
    const QByteArray configured = qgetenv("VP_TESTDATA_MBOX");
    return configured.isEmpty() ? QStringLiteral("/work/shared/testdata/mbox")
                                : QString::fromLocal8Bit(configured);
}

// What `nsf dump --json` shows, with note ids replaced by universal ids: two databases that
// hold the same documents in the same folders compare equal.
QJsonObject DumpWithoutNoteIds(const QString& path) {
    // The exit code is checked with EXPECT, so a failed dump still returns. Output that is not
    // JSON parses to an empty object, and the comparison in the caller then fails.
    const CliRun run =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonObject root = QJsonDocument::fromJson(run.out).object();
    // Folders list their members by note id. This map lets them be rewritten as universal ids,
    // because an imported copy numbers its notes afresh.
    std::map<qint64, QString> unids;
    QJsonArray documents;
    for (const QJsonValue& value : root[QStringLiteral("documents")].toArray()) {
        QJsonObject document = value.toObject();
        // A repeated note id keeps the last document's unid.
        unids[document[QStringLiteral("noteId")].toInteger()] =
            document[QStringLiteral("unid")].toString();
        document.remove(QStringLiteral("noteId"));
        documents.append(document);
    }
    root[QStringLiteral("documents")] = documents;
    QJsonArray design;
    for (const QJsonValue& value : root[QStringLiteral("design")].toArray()) {
        QJsonObject note = value.toObject();
        // Design notes have no unid entry in the map. They are compared by whatever fields are
        // left once the note id is gone.
        note.remove(QStringLiteral("noteId"));
        design.append(note);
    }
    root[QStringLiteral("design")] = design;
    QJsonArray folders;
    for (const QJsonValue& value : root[QStringLiteral("folders")].toArray()) {
        QJsonObject folder = value.toObject();
        QJsonArray members;
        for (const QJsonValue& id : folder[QStringLiteral("documents")].toArray()) {
            // A member id that no document carries becomes an empty string, because operator[]
            // inserts a default value. Order is kept: members [12, 15] become [unid of 12, unid of
            // 15], so both databases must also list members in the same order.
            members.append(unids[id.toInteger()]);
        }
        folder[QStringLiteral("documents")] = members;
        folders.append(folder);
    }
    root[QStringLiteral("folders")] = folders;
    return root;
}

// Returns the first Output.nsf the iterator meets anywhere under folder, since convert --new may
// place it in a subfolder. Returns an empty string when there is none.
QString ConvertedDatabase(const QString& folder) {
    QDirIterator found(folder, {QStringLiteral("Output.nsf")}, QDir::Files,
                       QDirIterator::Subdirectories);
    return found.hasNext() ? found.next() : QString();
}

// Converts each mailbox set, exports the database to DXL, checks the DXL against the schema
// subset, imports it into a new database and requires the two dumps to be equal.
TEST(NsfDxlCommand, ConvertedMailboxesComeBackWhole) {
    struct MailboxSet {
        const char* name;
        QStringList files;
    };
    // The own fixtures always run. The third-party set is added only when the test data folder
    // holds at least one *.mbox file.
    std::vector<MailboxSet> sets{
        {"own fixtures",
         {Fixture("save/inbox.mbox"), Fixture("save/archive.imm"), Fixture("jobs/Inbox.mbox")}}};
    const QDir testdata(TestdataMboxFolder());
    QStringList thirdParty;
    for (const QString& name : testdata.entryList({QStringLiteral("*.mbox")}, QDir::Files)) {
        thirdParty << testdata.filePath(name);
    }
    if (thirdParty.isEmpty()) {
        // Only a note: the test still passes with the own fixtures alone.
        std::cout << "[ NOTE     ] no mailboxes in " << testdata.path().toStdString()
                  << " (VP_TESTDATA_MBOX): only the own fixtures go round\n";
    } else {
        sets.push_back({"third-party test data", thirdParty});
    }
    for (const MailboxSet& set : sets) {
        // Each mailbox set goes round twice: an empty QString means convert's default body, and
        // the second pass adds --html-body after the target folder.
        for (const QString& bodyOption : {QString(), QStringLiteral("--html-body")}) {
            SCOPED_TRACE(std::string(set.name) + " " + bodyOption.toStdString());
            // A fresh folder per pass, so that ConvertedDatabase finds only this pass's
            // Output.nsf.
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            QStringList convert{QStringLiteral("convert"), QStringLiteral("--new"), dir.path()};
            if (!bodyOption.isEmpty()) {
                convert << bodyOption;
            }
            const CliRun converted = RunCli(convert + set.files);
            ASSERT_EQ(converted.exitCode, 0) << converted.err.toStdString();
            const QString original = ConvertedDatabase(dir.path());
            ASSERT_FALSE(original.isEmpty());

            const QString dxlPath = dir.filePath(QStringLiteral("mail.dxl"));
            const CliRun exported =
                RunCli({QStringLiteral("nsf"), QStringLiteral("export-dxl"), original, dxlPath});
            ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
            // The export reports how many characters it had to replace. Zero means no text was
            // altered to fit into XML.
            EXPECT_TRUE(exported.out.contains("Characters XML cannot carry, replaced by U+FFFD: 0"))
                << exported.out.toStdString();
            // Next to mail.dxl the export must also write the folder manifest mail.folders.json.
            EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("mail.folders.json"))));
            // ValidateAgainstSubset returns an empty string when the file is valid, and otherwise
            // its message, which EXPECT_EQ prints.
            EXPECT_EQ(ValidateAgainstSubset(dxlPath), QString());

            const QString copy = dir.filePath(QStringLiteral("Back.nsf"));
            const CliRun imported =
                RunCli({QStringLiteral("nsf"), QStringLiteral("import-dxl"), dxlPath, copy});
            ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
            EXPECT_TRUE(imported.out.contains("Folders filed from")) << imported.out.toStdString();

            const QJsonObject before = DumpWithoutNoteIds(original);
            // Without this check, two empty dumps would compare equal and the round trip would
            // prove nothing.
            EXPECT_FALSE(before[QStringLiteral("documents")].toArray().isEmpty());
            EXPECT_EQ(DumpWithoutNoteIds(copy), before);
        }
    }
}

// Gmail labels and read marks: dump shows "unread" for every document, the manifest lists the
// unread documents and every folder of every document, and import-dxl keeps both.
TEST(NsfDxlCommand, UnreadMarksAndLabelFoldersTravelInTheManifest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // --gmail-labels turns the labels in takeout.mbox into folders. The second mailbox brings
    // plain read and deleted marks.
    const CliRun converted = RunCli(
        {QStringLiteral("convert"), QStringLiteral("--gmail-labels"), QStringLiteral("--new"),
         dir.path(), Fixture("marks/takeout.mbox"), Fixture("marks/thunderbird.mbox")});
    ASSERT_EQ(converted.exitCode, 0) << converted.err.toStdString();
    EXPECT_TRUE(converted.err.contains("takeout.mbox carries Gmail labels."))
        << converted.err.toStdString();
    EXPECT_TRUE(converted.err.contains(
        "1 message of thunderbird.mbox was marked deleted and went to ($Trash)."));
    // Not asserted here. An empty path makes the dump below fail instead.
    const QString original = ConvertedDatabase(dir.path());

    const CliRun dump =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), original});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(dump.out).object();
    QStringList unreadUnids;
    // Keyed by Subject. A document with no Subject item is stored under the empty string, and a
    // repeated subject keeps the last mark, so the expected map relies on every subject being
    // distinct.
    std::map<QString, bool> unreadBySubject;
    for (const QJsonValue& value : root[QStringLiteral("documents")].toArray()) {
        const QJsonObject document = value.toObject();
        // An ASSERT inside the loop ends the test at the first document whose unread field is not
        // a boolean.
        ASSERT_TRUE(document[QStringLiteral("unread")].isBool()) << "every document says";
        QString subject;
        for (const QJsonValue& item : document[QStringLiteral("items")].toArray()) {
            if (item[QStringLiteral("name")].toString() == QStringLiteral("Subject")) {
                subject = item[QStringLiteral("value")].toString();
            }
        }
        unreadBySubject[subject] = document[QStringLiteral("unread")].toBool();
        if (document[QStringLiteral("unread")].toBool()) {
            unreadUnids << document[QStringLiteral("unid")].toString();
        }
    }
    // Compared as whole maps, so a missing or extra subject fails just as a wrong mark does.
    const std::map<QString, bool> expectedUnread{
        {QStringLiteral("Quarterly figures"), false},
        {QStringLiteral("Re: Contract"), false},
        {QStringLiteral("Menu for Friday"), true},  // the label Unread
        {QStringLiteral("You have won"), false},
        {QStringLiteral("Read one"), false},
        {QStringLiteral("Unread one"), true},
        {QStringLiteral("Deleted one"), false},
        {QStringLiteral("Undelivered Mail Returned to Sender"), false},
    };
    EXPECT_EQ(unreadBySubject, expectedUnread);

    const QString dxlPath = dir.filePath(QStringLiteral("mail.dxl"));
    const CliRun exported =
        RunCli({QStringLiteral("nsf"), QStringLiteral("export-dxl"), original, dxlPath});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    QFile manifestFile(dir.filePath(QStringLiteral("mail.folders.json")));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    QStringList manifestUnread;
    for (const QJsonValue& unid : manifest[QStringLiteral("unread")].toArray()) {
        manifestUnread << unid.toString();
    }
    // Compared as ordered lists: the manifest must list unread unids in the order dump lists their
    // documents.
    EXPECT_EQ(manifestUnread, unreadUnids);
    std::map<QString, qsizetype> folderSizes;
    for (const QJsonValue& folder : manifest[QStringLiteral("folders")].toArray()) {
        // Only the number of unids per folder is kept. A repeated folder name keeps the last size.
        folderSizes[folder[QStringLiteral("name")].toString()] =
            folder[QStringLiteral("unids")].toArray().size();
    }
    // The names must arrive exactly as written, including the comma in "Work, Clients", the single
    // backslash in Work\Clients and the non-ASCII é, which is why they are read with fromUtf8.
    const std::pair<const char*, qsizetype> expectedFolders[] = {
        {"takeout.mbox", 4},     {"thunderbird.mbox", 3}, {"($Inbox)", 2},
        {"($JunkMail)", 1},      {"($Trash)", 2},         {"Important", 1},
        {"Category Updates", 1}, {"Work, Clients", 1},    {"Sent", 1},
        {"Starred", 1},          {"Caf\u00e9", 1},        {"Work\\Clients", 1}};
    for (const auto& [name, size] : expectedFolders) {
        // A folder missing from the manifest reads as size 0 through operator[] and so fails.
        // Folders not in this table are not checked.
        EXPECT_EQ(folderSizes[QString::fromUtf8(name)], size) << name;
    }

    const QString copy = dir.filePath(QStringLiteral("Back.nsf"));
    const CliRun imported =
        RunCli({QStringLiteral("nsf"), QStringLiteral("import-dxl"), dxlPath, copy});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // Unread marks and folder membership are part of the dump, so equality here also proves that
    // import-dxl kept both.
    EXPECT_EQ(DumpWithoutNoteIds(copy), DumpWithoutNoteIds(original));
}

TEST(NsfDxlCommand, UsageAndRefusals) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The DOCTYPE declares an external entity that names a local file. import-dxl must refuse the
    // file instead of expanding it.
    const QString hostile = dir.filePath(QStringLiteral("hostile.dxl"));
    WriteFile(hostile, QByteArrayLiteral("<!DOCTYPE database [<!ENTITY x SYSTEM "
                                         "'file:///etc/passwd'>]><database>&x;</database>"));
    const QString existing = dir.filePath(QStringLiteral("Existing.nsf"));
    // A non-database file with known bytes. It is checked at the end to prove that neither command
    // writes over an existing file.
    WriteFile(existing, QByteArrayLiteral("keep"));
    const QString target = dir.filePath(QStringLiteral("New.nsf"));
    // Each case gives the arguments after "nsf", the expected exit status and a piece of standard
    // error. Status 2 is wrong usage and 1 is a refusal at run time.
    const struct {
        QStringList args;
        int exitCode;
        const char* error;
    } cases[] = {
        {{QStringLiteral("export-dxl"), existing}, 2, "give DATABASE.nsf OUT.dxl"},
        {{QStringLiteral("export-dxl"), existing, QStringLiteral("o.dxl"),
          QStringLiteral("--folder")},
         2,
         "--folder needs a folder name"},
        {{QStringLiteral("export-dxl"), QStringLiteral("--xml"), existing, QStringLiteral("o.dxl")},
         2,
         "unknown option '--xml'"},
        {{QStringLiteral("export-dxl"), existing, dir.filePath(QStringLiteral("o.dxl"))},
         1,
         "Existing.nsf: "},
        {{QStringLiteral("import-dxl"), hostile}, 2, "give IN.dxl DATABASE.nsf"},
        {{QStringLiteral("import-dxl"), dir.filePath(QStringLiteral("none.dxl")), target},
         1,
         "none.dxl: no such file"},
        {{QStringLiteral("import-dxl"), hostile, existing}, 1, "Existing.nsf: "},
        {{QStringLiteral("import-dxl"), hostile, target}, 1, "declares the entity \"x\""},
    };
    // Every case runs even when an earlier one fails, because the checks are EXPECTs.
    for (const auto& c : cases) {
        const CliRun run = RunCli(QStringList{QStringLiteral("nsf")} + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.error))
            << c.args.join(u' ').toStdString() << ": " << run.err.toStdString();
    }
    // The export read the file and the import refused it as a target, yet its bytes are unchanged.
    EXPECT_EQ(ReadAll(existing), QByteArrayLiteral("keep"));
    // A refused import leaves no database and no scratch folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("Existing.nsf"), QStringLiteral("hostile.dxl")}));

    // The usage lines must appear in the general --help text.
    const CliRun help = RunCli({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains("nsf export-dxl DATABASE.nsf OUT.dxl [--folder NAME]"));
    EXPECT_TRUE(help.out.contains("nsf import-dxl IN.dxl DATABASE.nsf"));
}

}  // namespace
}  // namespace vp::test
