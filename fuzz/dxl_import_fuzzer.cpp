// Reads arbitrary bytes as a DXL file into a new database: the import either succeeds or
// says why not in a sentence; the database closes cleanly either way.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

#include "platform/dxl/dxl_importer.h"
#include "platform/notes/ln_database.h"
#include "platform/notes/ln_notes_session.h"
#include "platform/notes/nsf_template_builder.h"

namespace {

vp::LNNotesSession g_session;
QString g_folder;
QString g_template;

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
    g_folder = QDir::temp().filePath(
        QStringLiteral("vp-dxl-import-fuzzer-%1").arg(static_cast<qint64>(::getpid())));
    QDir().mkpath(g_folder);
    QDir().mkpath(PathOf("scratch"));
    Check(g_session.Initialize(vp::kNsfInterfaceVersion, 0, nullptr, vp::kSessionRegisterThread,
                               nullptr) == vp::kNsfOk);
    g_template = PathOf("template.nsf");
    const QByteArray definition = R"json({"title": "Fuzz",
      "forms": [{"name": "Memo", "fields": [{"name": "Subject", "type": "text"}]}],
      "folders": [{"name": "($Inbox)"}]})json";
    QString error;
    Check(vp::BuildTemplateStore(definition, g_template, &error) == vp::kNsfOk);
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
    QFile::remove(databasePath);
    vp::LNDatabase database;
    vp::LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(true);
    Check(g_session.CreateDatabaseCopyOrReplica(Narrow(g_template), "", Narrow(databasePath), "",
                                                options, &database, false) == vp::kNsfOk);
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
