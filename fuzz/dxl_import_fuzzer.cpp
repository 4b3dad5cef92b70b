// Reads arbitrary bytes as a DXL file into a new database: the import either succeeds or
// says why not in a sentence; the database closes cleanly either way.
//
// Speed: the new database of each run is a byte copy of one made at the start (making it by
// the template copy costs several file syncs), in a scratch folder in memory.
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

#include "platform/dxl/dxl_importer.h"
#include "platform/notes/ln_database.h"
#include "platform/notes/ln_notes_session.h"
#include "platform/notes/nsf_template_builder.h"
#include "scratch_folder.h"

namespace {

vp::LNNotesSession g_session;
QString g_folder;
QByteArray g_emptyDatabase;  // the bytes of a new database made from the template

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

QString PathOf(const char* name) {
    return QDir(g_folder).filePath(QString::fromLatin1(name));
}

vp::LNString Narrow(const QString& path) {
    return vp::LNString(QFile::encodeName(path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = vp::fuzz::ScratchFolder("dxl-import-fuzzer");
    QDir().mkpath(PathOf("scratch"));
    Check(g_session.Initialize(vp::kNsfInterfaceVersion, 0, nullptr, vp::kSessionRegisterThread,
                               nullptr) == vp::kNsfOk);
    const QString templatePath = PathOf("template.nsf");
    const QByteArray definition = R"json({"title": "Fuzz",
      "forms": [{"name": "Memo", "fields": [{"name": "Subject", "type": "text"}]}],
      "folders": [{"name": "($Inbox)"}]})json";
    QString error;
    Check(vp::BuildTemplateStore(definition, templatePath, &error) == vp::kNsfOk);
    const QString emptyPath = PathOf("empty.nsf");
    vp::LNDatabase database;
    vp::LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(true);
    Check(g_session.CreateDatabaseCopyOrReplica(Narrow(templatePath), "", Narrow(emptyPath), "",
                                                options, &database, false) == vp::kNsfOk);
    QFile empty(emptyPath);
    Check(empty.open(QIODevice::ReadOnly));
    g_emptyDatabase = empty.readAll();
    Check(!g_emptyDatabase.isEmpty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString dxlPath = PathOf("input.dxl");
    {
        QFile file(dxlPath);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
              static_cast<qint64>(size));
    }
    const QString databasePath = PathOf("imported.nsf");
    {
        QFile file(databasePath);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(file.write(g_emptyDatabase) == g_emptyDatabase.size());
    }
    vp::LNDatabase database;
    Check(g_session.GetDatabase(Narrow(databasePath), &database) == vp::kNsfOk);
    Check(database.Open() == vp::kNsfOk);
    vp::dxl::DxlImportLimits limits;
    limits.maxValueBytes = 1 << 20;
    limits.maxAttachmentBytes = 1 << 20;
    const vp::dxl::DxlImportResult result =
        vp::dxl::ImportDxl(dxlPath, database, PathOf("scratch"), limits);
    Check(result.ok || !result.error.isEmpty());
    Check(database.Close() == vp::kNsfOk);
    return 0;
}
