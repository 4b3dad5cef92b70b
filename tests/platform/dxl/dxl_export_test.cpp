/*
 * Tests DXL export of an NSF store. A fixture builds a source database full of edge cases, and
 * ExportDxl turns it into a DXL file. The tests check the result's counts, validate the XML
 * against a subset schema and probe its shape with XPath through libxml2, then import it into a
 * fresh database and compare documents and folder membership with the source. One test exports a
 * single folder and reads its JSON manifest. Another checks that refused exports leave files that
 * already exist unchanged and create no new ones.
 */
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "dxl_test_support.h"
#include "platform/dxl/dxl_exporter.h"
#include "platform/dxl/dxl_importer.h"
#include "platform/dxl/dxl_manifest.h"

namespace vp::test {
namespace {

using dxl::DxlExportResult;
using dxl::ExportDxl;

// The text goes over as UTF-8 bytes, so names with non-ASCII characters keep their characters.
LNString Utf8(const QString& text) {
    return LNString(text.toUtf8());
}

// All entries go into one multi-value text item. Each call appends a new item, so calling twice
// with the same name gives two items.
void AddText(LNDocument& document, const char* name, const QStringList& entries,
             std::uint32_t flags = 4) {
    LNText value;
    for (const QString& entry : entries) {
        value << Utf8(entry);
    }
    ASSERT_EQ(document.CreateItem(name, value, flags, kItemAppend), kNsfOk) << name;
}

// SetDate takes month, day, year in that order. An hour below zero leaves a date with no time.
// Otherwise the fixed minutes, seconds and hundredths (17, 40, 12) are what the PostedDate XPath
// later expects after the hour, as in 20 giving "T201740,12".
LNDatetime Datetime(int year, int month, int day, int hour = -1) {
    LNDatetime value;
    value.SetDate(month, day, year);
    if (hour >= 0) {
        value.SetTime(hour, 17, 40, 12);
    }
    return value;
}

// A store with the cases an export must carry: non-ASCII, control characters, empty values,
// dates before 1970, a text body with CR LF lines, an HTML body long enough to be cut into
// pieces with a surrogate pair across a cut, attachments (binary, empty, two of one name), a
// document with attachments and no body, and folders with nested names.
class DxlTest : public NsfStoreTest {
protected:
    void SetUp() override {
        NsfStoreTest::SetUp();
        // The base SetUp's ASSERTs only leave that function, so a fatal failure is checked here
        // before the store is built on top of it.
        if (HasFatalFailure()) {
            return;
        }
        LNDatabase database = NewDatabase(QStringLiteral("Source.nsf"));
        ASSERT_EQ(database.SetTitle(Utf8(QStringLiteral("Mail of Zoë"))), kNsfOk);
        LNViewFolder inbox;
        LNViewFolder archive;
        ASSERT_EQ(database.GetViewFolder("($Inbox)", &inbox), kNsfOk);
        ASSERT_EQ(database.CreateFolder("Archive\\2009", &archive), kNsfOk);

        const QString binary = PathOf(QStringLiteral("résumé.pdf"));
        QByteArray bytes;
        // 300,000 bytes of a repeating pattern. The file is attached twice, once to the text note
        // and once to the bare one, which gives the 600,000 attachment bytes the export test
        // expects; the empty file adds nothing.
        for (int i = 0; i < 300000; ++i) {
            bytes.append(static_cast<char>(i * 7 % 256));
        }
        WriteFile(binary, bytes);
        const QString empty = PathOf(QStringLiteral("empty.txt"));
        WriteFile(empty, QByteArray());

        LNDocument text;
        ASSERT_EQ(database.CreateDocument(&text), kNsfOk);
        AddText(text, "Form", {QStringLiteral("Memo")});
        AddText(text, "SendTo", {QStringLiteral("Zoë Ångström <zoe@example.org>")});
        // CopyTo holds one empty value, and Categories has an empty entry in the middle; both are
        // cases the export must carry.
        AddText(text, "CopyTo", {QString()});
        AddText(text, "Categories", {QStringLiteral("a"), QString(), QStringLiteral("日本")}, 0);
        // Two control characters, U+0001 and ESC, which the export test expects to be counted as
        // replaced and to come back as U+FFFD.
        AddText(text, "Subject", {QStringLiteral("\x01Re: \x1b[31mred & <blue>")});
        LNDatetimes posted;
        posted.SetValue(Datetime(1969, 7, 20, 20));
        ASSERT_EQ(text.CreateItem("PostedDate", posted, 4, kItemAppend), kNsfOk);
        LNDatetimes dates;
        dates.SetValue(Datetime(1901, 1, 1));
        dates.Append(Datetime(2038, 1, 19, 3));
        ASSERT_EQ(text.CreateItem("Reminders", dates, 0, kItemAppend), kNsfOk);
        AddText(text, "Body",
                {QStringLiteral("Dear Zoë,\r\n\r\n  indented <b>&amp;</b>\ttab\nlast\n")});
        ASSERT_EQ(text.CreateAttachment(Narrow(binary), Utf8(QStringLiteral("résumé.pdf")), true),
                  kNsfOk);
        ASSERT_EQ(text.CreateAttachment(Narrow(empty), "empty.txt", true), kNsfOk);
        ASSERT_EQ(text.Save(0), kNsfOk);
        // The text note is filed in both folders, so the single-folder export takes it while the
        // import leaves its Inbox membership behind.
        ASSERT_EQ(inbox.FolderAddDocument(text), kNsfOk);
        ASSERT_EQ(archive.FolderAddDocument(text), kNsfOk);

        LNDocument html;
        ASSERT_EQ(database.CreateDocument(&html), kNsfOk);
        AddText(html, "Form", {QStringLiteral("Memo")});
        // 16,383 code units, then a pair across the 32,768-byte cut, then more lines.
        QString body = QStringLiteral("<p>") + QString(16380, u'x') + QStringLiteral("\U0001F600");
        for (int line = 0; line < 2000; ++line) {
            body += QStringLiteral("\n<p>line %1 &amp; é</p>").arg(line);
        }
        // The raw UTF-16 units reinterpreted as bytes, in the platform's byte order.
        const QByteArray utf16(reinterpret_cast<const char*>(body.utf16()), body.size() * 2);
        // Each piece of at most 0x8000 bytes is appended as its own Body item, which makes the
        // body several items and puts the cut inside the surrogate pair.
        for (qsizetype at = 0; at < utf16.size(); at += 0x8000) {
            const QByteArray piece = utf16.mid(at, 0x8000);
            ASSERT_EQ(html.CreateItem("Body", 21, piece.constData(),
                                      static_cast<std::uint32_t>(piece.size()), 8, kItemAppend),
                      kNsfOk);
        }
        AddText(html, "Type", {QStringLiteral("Memo")});
        ASSERT_EQ(html.CreateAttachment(Narrow(empty), "note.txt", true), kNsfOk);
        ASSERT_EQ(html.Save(0), kNsfOk);
        ASSERT_EQ(inbox.FolderAddDocument(html), kNsfOk);

        LNDocument bare;
        ASSERT_EQ(database.CreateDocument(&bare), kNsfOk);
        AddText(bare, "Form", {QStringLiteral("Memo")});
        // Both attachments are named data.bin, and the export test expects the second to be filed
        // as "data (2).bin".
        ASSERT_EQ(bare.CreateAttachment(Narrow(binary), "data.bin", true), kNsfOk);
        ASSERT_EQ(bare.CreateAttachment(Narrow(empty), "data.bin", true), kNsfOk);
        ASSERT_EQ(bare.Save(0), kNsfOk);
        ASSERT_EQ(archive.FolderAddDocument(bare), kNsfOk);

        // One document in no folder at all.
        LNDocument loose;
        // A note saved with no items at all, which still counts among the 4 exported documents.
        ASSERT_EQ(database.CreateDocument(&loose), kNsfOk);
        ASSERT_EQ(loose.Save(0), kNsfOk);
        // The database is closed before any export reads the file.
        ASSERT_EQ(database.Close(), kNsfOk);
        source = PathOf(QStringLiteral("Source.nsf"));
    }

    // Imports into a new database with its own scratch folder, expects the scratch folder to be
    // empty afterwards, and closes the database before reading it back. Failures are EXPECTs, so
    // the contents are returned regardless.
    NsfContents ImportInto(const QString& dxlPath, const QString& name) {
        LNDatabase database = NewDatabase(name);
        const QString scratch = PathOf(name + QStringLiteral(".scratch"));
        EXPECT_TRUE(QDir().mkpath(scratch));
        const dxl::DxlImportResult result = dxl::ImportDxl(dxlPath, database, scratch);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(database.Close(), kNsfOk);
        EXPECT_TRUE(QDir(scratch).isEmpty()) << "scratch files left";
        return ReadContents(PathOf(name));
    }

    QString source;
};

// Evaluates an XPath expression over the DXL file (prefix d for the DXL namespace) as a number.
double XPathNumber(const QString& path, const char* expression) {
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network. A file that cannot be
    // parsed, or an expression that cannot be evaluated, gives -1, which none of the count checks
    // can match.
    xmlDocPtr document = xmlReadFile(QFile::encodeName(path).constData(), nullptr, XML_PARSE_NONET);
    if (document == nullptr) {
        return -1;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    xmlXPathRegisterNs(context, reinterpret_cast<const xmlChar*>("d"),
                       reinterpret_cast<const xmlChar*>("http://www.lotus.com/dxl"));
    xmlXPathObjectPtr value =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context);
    const double number = value != nullptr ? xmlXPathCastToNumber(value) : -1;
    xmlXPathFreeObject(value);
    xmlXPathFreeContext(context);
    xmlFreeDoc(document);
    return number;
}

TEST_F(DxlTest, ExportValidatesAndImportsBackWhole) {
    const QString dxlPath = PathOf(QStringLiteral("export.dxl"));
    const DxlExportResult result = ExportDxl(source, dxlPath);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // 4 documents: text, html, bare and loose. 5 attachments: two on text, one on html and two on
    // bare.
    EXPECT_EQ(result.documents, 4);
    EXPECT_EQ(result.attachments, 5);
    EXPECT_EQ(result.attachmentBytes, 600000);
    EXPECT_EQ(result.replacedCharacters, 2);  // the subject's two control characters
    EXPECT_EQ(result.itemsWithUncarriedFlags, 0);
    EXPECT_EQ(result.manifestPath, PathOf(QStringLiteral("export.folders.json")));
    EXPECT_EQ(ValidateAgainstSubset(dxlPath), QString());

    // The shapes a Notes mail document shows: rich text bodies, pass-through HTML, one
    // "$FILE" item and one attachmentref per attachment, date-times without a zone.
    EXPECT_EQ(XPathNumber(dxlPath, "count(//d:item[@name='$FILE']/d:object/d:file)"), 5);
    EXPECT_EQ(XPathNumber(dxlPath, "count(//d:item[@name='Body']/d:richtext)"), 3);
    EXPECT_EQ(XPathNumber(dxlPath, "count(//d:attachmentref)"), 5);
    // A note holds a file name once: the second "data.bin" is filed under another name and
    // shows its own.
    EXPECT_EQ(XPathNumber(dxlPath, "count(//d:file[@name='data (2).bin'])"), 1);
    EXPECT_EQ(XPathNumber(dxlPath,
                          "count(//d:attachmentref[@name='data (2).bin']"
                          "[@displayname='data.bin'])"),
              1);
    // The HTML body has 2,001 lines: the opening one plus the 2,000 added in the loop.
    EXPECT_EQ(XPathNumber(dxlPath, "count(//d:run[@html='true'])"), 2001);
    EXPECT_EQ(XPathNumber(dxlPath,
                          "count(//d:item[@name='Body']/d:richtext/d:par[not(d:run)]"
                          "[not(d:attachmentref)])"),
              5);
    EXPECT_EQ(XPathNumber(dxlPath,
                          "count(//d:item[@name='PostedDate']"
                          "/d:datetime[.='19690720T201740,12'])"),
              1);
    EXPECT_EQ(XPathNumber(dxlPath, "count(/d:database[@title='Mail of Zoë'])"), 1);

    const NsfContents before = ReadContents(source);
    const NsfContents after = ImportInto(dxlPath, QStringLiteral("Back.nsf"));
    EXPECT_EQ(after.title, before.title);
    ASSERT_EQ(after.documents.size(), before.documents.size());
    // Documents are compared by index, so the import must keep their order. The expected subject
    // has its two control characters swapped for U+FFFD. Creation times are compared only on their
    // first 22 characters.
    for (std::size_t i = 0; i < before.documents.size(); ++i) {
        QStringList expected = Describe(before.documents[i]);
        expected.replaceInStrings(QStringLiteral("\x01Re: \x1b"),
                                  QStringLiteral("\uFFFDRe: \uFFFD"));
        EXPECT_EQ(Describe(after.documents[i]), expected) << "document " << i;
        EXPECT_EQ(after.documents[i].created.left(22), before.documents[i].created.left(22));
    }
    EXPECT_EQ(FoldersByUnid(after), FoldersByUnid(before));
}

TEST_F(DxlTest, ExportsOneFolderWithItsManifest) {
    const QString dxlPath = PathOf(QStringLiteral("archive.dxl"));
    const DxlExportResult result = ExportDxl(source, dxlPath, QStringLiteral("Archive\\2009"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // 2 documents: the text note and the bare note, the two filed in the archive folder.
    EXPECT_EQ(result.documents, 2);
    EXPECT_EQ(ValidateAgainstSubset(dxlPath), QString());

    const NsfContents before = ReadContents(source);
    dxl::DxlManifest manifest;
    QString error;
    ASSERT_TRUE(dxl::ReadManifest(result.manifestPath, &manifest, &error)) << error.toStdString();
    ASSERT_EQ(manifest.folders.size(), 1u);
    EXPECT_EQ(manifest.folders[0].name, QStringLiteral("Archive\\2009"));
    QStringList unids = manifest.folders[0].unids;
    // Sorted so that the manifest's order does not matter in the comparison with FoldersByUnid.
    unids.sort();
    EXPECT_EQ(unids, FoldersByUnid(before).at(QStringLiteral("Archive\\2009")));
    // The manifest names the DXL file by its file name, not its full path.
    EXPECT_EQ(manifest.dxlFile, QStringLiteral("archive.dxl"));

    const NsfContents after = ImportInto(dxlPath, QStringLiteral("Archive.nsf"));
    ASSERT_EQ(after.documents.size(), 2u);
    EXPECT_EQ(FoldersByUnid(after).at(QStringLiteral("Archive\\2009")), unids);
    // Only the exported folder's membership comes back, so the Inbox of the new database is empty
    // even though the text note was in it in the source.
    EXPECT_TRUE(FoldersByUnid(after).at(QStringLiteral("($Inbox)")).isEmpty());
}

TEST_F(DxlTest, RefusesWhatItCannotDoAndLeavesNothing) {
    const QString taken = PathOf(QStringLiteral("taken.dxl"));
    WriteFile(taken, QByteArrayLiteral("keep"));
    const QString takenManifest = PathOf(QStringLiteral("manifest.dxl"));
    WriteFile(PathOf(QStringLiteral("manifest.folders.json")), QByteArrayLiteral("keep"));
    // Each case must fail with its error text: the DXL file already exists; the manifest file
    // derived from the DXL name already exists; the folder name differs from the real one in case
    // only; the database does not exist; the output folder does not exist.
    const struct {
        QString database;
        QString dxl;
        QString folder;
        QString error;
    } cases[] = {
        {source, taken, {}, QStringLiteral("taken.dxl: the file exists already")},
        {source, takenManifest, {}, QStringLiteral("manifest.folders.json: the file exists")},
        {source, PathOf(QStringLiteral("x.dxl")), QStringLiteral("archive\\2009"),
         QStringLiteral("no folder named \"archive\\2009\"")},
        {PathOf(QStringLiteral("missing.nsf")),
         PathOf(QStringLiteral("y.dxl")),
         {},
         QStringLiteral("missing.nsf: ")},
        {source,
         PathOf(QStringLiteral("no/such/folder/z.dxl")),
         {},
         QStringLiteral("z.dxl: cannot create the file")},
    };
    for (const auto& c : cases) {
        const DxlExportResult result = ExportDxl(c.database, c.dxl, c.folder);
        EXPECT_FALSE(result.ok) << c.dxl.toStdString();
        EXPECT_TRUE(result.error.contains(c.error))
            << result.error.toStdString() << " / " << c.error.toStdString();
    }
    // After all the refusals, the files that existed before are unchanged and none of the refused
    // outputs were created.
    EXPECT_EQ(ReadAll(taken), QByteArrayLiteral("keep"));
    EXPECT_EQ(ReadAll(PathOf(QStringLiteral("manifest.folders.json"))), QByteArrayLiteral("keep"));
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("x.dxl"))));
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("y.dxl"))));
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("manifest.dxl"))));
}

}  // namespace
}  // namespace vp::test
