#include <QCryptographicHash>

#include "dxl_test_support.h"
#include "platform/dxl/dxl_importer.h"

namespace vp::test {
namespace {

using dxl::DxlImportLimits;
using dxl::DxlImportResult;
using dxl::ImportDxl;

class DxlImportTest : public NsfStoreTest {
protected:
    DxlImportResult Import(const QString& dxlPath, const DxlImportLimits& limits = {}) {
        LNDatabase database = NewDatabase(QStringLiteral("Imported.nsf"));
        const QString scratch = PathOf(QStringLiteral("scratch"));
        EXPECT_TRUE(QDir().mkpath(scratch));
        const DxlImportResult result = ImportDxl(dxlPath, database, scratch, limits);
        EXPECT_EQ(database.Close(), kNsfOk);
        return result;
    }
};

// A mail document in the shape a Domino server exports: a DOCTYPE naming the Domino DTD (which
// is never loaded), database information, noteinfo times with zones, names and readers items,
// a number, a formula, rich text with paragraph definitions, fonts and a line break, and an
// attachment whose icon carries a picture and a caption.
TEST_F(DxlImportTest, ReadsADominoMailDocument) {
    const DxlImportResult result =
        Import(QStringLiteral(VP_FIXTURES_DIR "/dxl/memo-from-domino.dxl"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.documents, 1);
    EXPECT_EQ(result.attachments, 1);
    EXPECT_EQ(result.skippedItems, 1);  // the readers formula
    EXPECT_FALSE(result.manifestRead);

    const NsfContents contents = ReadContents(PathOf(QStringLiteral("Imported.nsf")));
    EXPECT_EQ(contents.title, QStringLiteral("Jane Doe Mail"));
    ASSERT_EQ(contents.documents.size(), 1u);
    const NsfNoteRecord& note = contents.documents[0];
    EXPECT_EQ(note.created, QStringLiteral("2001-05-22T14:36:36.810Z"));
    EXPECT_EQ(note.modified, QStringLiteral("2001-05-22T14:37:09.780Z"));
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash("Prices: 10 EUR, 20 EUR.\n", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(Describe(note),
              (QStringList{
                  QStringLiteral("unid 431A199A6FCC9C0985256A54005041A1"),
                  QStringLiteral("Form kind 0 type 1 flags 4: Memo"),
                  QStringLiteral("From kind 0 type 1 flags 68: CN=Harry Hill/O=Acme"),
                  QStringLiteral("SendTo kind 1 type 2 flags 68: CN=Jane Doe/O=Acme | "
                                 "sales@acme.example"),
                  QStringLiteral("Subject kind 0 type 1 flags 4: Prices & dates for Zoë"),
                  QStringLiteral("PostedDate kind 2 type 3 flags 4: 2001-05-22T10:36:36.81"),
                  QStringLiteral("DeliveredDate kind 2 type 3 flags 0: 1965-03-15"),
                  QStringLiteral("$Size kind 0 type 1 flags 0: 4711"),
                  QStringLiteral("Body kind 0 type 1 flags 0: Dear Jane,\nthe prices are "
                                 "attached.\nHarry"),
                  QStringLiteral("attachment prices.txt 24 ") + sha,
              }));
}

void WriteDxl(const QString& path, const QByteArray& body) {
    WriteFile(path, QByteArrayLiteral("<?xml version='1.0'?>\n") + body);
}

TEST_F(DxlImportTest, RefusesHostileAndBrokenFilesWithAClearError) {
    const QByteArray document = "<document><noteinfo unid='0123456789ABCDEF0123456789ABCDEF'/>";
    const QByteArray base64Of2000(QByteArray(2000, 'a').toBase64());
    const struct {
        const char* name;
        QByteArray xml;
        DxlImportLimits limits;
        const char* error;
    } cases[] = {
        {"entity expansion",
         "<!DOCTYPE database [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;'>"
         "<!ENTITY c '&b;&b;&b;&b;&b;'>]><database title='&c;'/>",
         {},
         "declares the entity \"a\""},
        {"external entity",
         "<!DOCTYPE database [<!ENTITY secret SYSTEM 'file:///etc/passwd'>]>"
         "<database>" +
             document +
             "<item name='S'><text>&secret;</text></item></document>"
             "</database>",
         {},
         "declares the entity \"secret\""},
        {"parameter entity from the network",
         "<!DOCTYPE database [<!ENTITY % remote SYSTEM 'http://192.0.2.1/x.dtd'> %remote;]>"
         "<database/>",
         {},
         "declares the entity \"remote\""},
        {"undeclared entity", "<database title='&nothing;'/>", {}, "not well-formed XML"},
        {"not well-formed", "<database><document></database>", {}, "not well-formed XML"},
        {"attachment over the limit",
         "<database>" + document +
             "<item name='$FILE'><object><file hosttype='msdos' "
             "name='big.bin'><created><datetime>20010101</datetime></created><modified><datetime>"
             "20010101</datetime></modified><filedata>" +
             base64Of2000 + "</filedata></file></object></item></document></database>",
         {64 * 1024, 1000},
         "an attachment is larger than 1000 bytes"},
        {"value over the limit",
         "<database>" + document + "<item name='Subject'><text>" + QByteArray(200, 'x') +
             "</text></item></document></database>",
         {100, 1000},
         "a value is longer than 100 bytes"},
        {"broken base64",
         "<database>" + document +
             "<item name='$FILE'><object><file hosttype='msdos' "
             "name='a.bin'><created><datetime>20010101</datetime></created><modified><datetime>"
             "20010101</datetime></modified><filedata>@@@@</filedata></file></object></item>"
             "</document></database>",
         {},
         "the attachment data is not base64"},
        {"compressed attachment",
         "<database>" + document +
             "<item name='$FILE'><object><file hosttype='msdos' "
             "compression='huff' name='a.bin'/></object></item></document></database>",
         {},
         "\"a.bin\" is compressed (huff)"},
        {"bad date-time",
         "<database>" + document +
             "<item name='When'><datetime>yesterday</datetime></item>"
             "</document></database>",
         {},
         "item \"When\": \"yesterday\" is not a date-time"},
    };
    int index = 0;
    for (const auto& c : cases) {
        const QString path = PathOf(QStringLiteral("case%1.dxl").arg(index++));
        WriteDxl(path, c.xml);
        const DxlImportResult result = Import(path, c.limits);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_TRUE(result.error.startsWith(path)) << c.name << ": " << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.error)))
            << c.name << ": " << result.error.toStdString();
        EXPECT_EQ(result.documents, 0) << c.name;
        QFile::remove(PathOf(QStringLiteral("Imported.nsf")));
    }
    // Nothing of the scratch files stays behind.
    EXPECT_TRUE(QDir(PathOf(QStringLiteral("scratch"))).isEmpty());
}

TEST_F(DxlImportTest, LoadsNoDocumentTypeDefinition) {
    // A DTD that would give every document a Subject by default, were it read.
    const QString dtd = PathOf(QStringLiteral("defaults.dtd"));
    WriteFile(dtd, QByteArrayLiteral("<!ATTLIST database title CDATA 'from the DTD'>"));
    const QString path = PathOf(QStringLiteral("external.dxl"));
    WriteDxl(path, QByteArrayLiteral("<!DOCTYPE database SYSTEM '") + QFile::encodeName(dtd) +
                       QByteArrayLiteral("'><database><document/></database>"));
    const DxlImportResult result = Import(path);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.documents, 1);
    EXPECT_NE(ReadContents(PathOf(QStringLiteral("Imported.nsf"))).title,
              QStringLiteral("from the DTD"));
}

}  // namespace
}  // namespace vp::test
