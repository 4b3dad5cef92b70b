/*
 * Writes and reads the JSON folder manifest that sits beside a DXL file. The writer builds the
 * JSON text by hand, one fragment per call, through a QSaveFile, and uses flags to decide where
 * commas and closing brackets go. Calls must come in order: StartFolder, any AddDocument and
 * EndFolder for each folder, then any AddUnread, then Commit, which closes the open lists and only
 * then makes the file appear. ReadManifest checks the file's size and then parses the whole file
 * at once.
 */
#include "platform/dxl/dxl_manifest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vp::dxl {

namespace {

// A manifest lists 32-digit ids: this is room for millions of documents.
constexpr qint64 kMaxManifestBytes = 512LL * 1024 * 1024;

}  // namespace

// Only a ".dxl" ending, in any case, is replaced: "Export.DXL" gives "Export.folders.json", while
// "export.xml" gives "export.xml.folders.json".
QString ManifestPathFor(const QString& dxlPath) {
    QString base = dxlPath;
    if (base.endsWith(QStringLiteral(".dxl"), Qt::CaseInsensitive)) {
        base.chop(4);
    }
    return base + QStringLiteral(".folders.json");
}

namespace {

// Serializes the text as a one-element compact array and strips the brackets, which leaves a
// quoted and escaped JSON string: a"b becomes ["a\"b"] and then "a\"b".
QByteArray JsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

DxlManifestWriter::DxlManifestWriter(const QString& path, const QString& dxlFile,
                                     const QString& title)
    : file_(path) {
    // With the fallback off, open fails when no temporary file can be made, so the target is never
    // written in place.
    file_.setDirectWriteFallback(false);
    // When open fails, every later Write does nothing and Commit reports the error.
    if (file_.open(QIODevice::WriteOnly)) {
        Write("{\n    \"dxl\": " + JsonString(dxlFile) + ",\n    \"title\": " + JsonString(title) +
              ",\n    \"folders\": [");
    }
}

void DxlManifestWriter::Write(const QByteArray& bytes) {
    if (file_.isOpen()) {
        file_.write(bytes);
    }
}

// Clearing firstDocument_ makes each folder's id list begin without a comma.
void DxlManifestWriter::StartFolder(const QString& name) {
    Write(QByteArray(firstFolder_ ? "" : ",") +
          "\n        {\n            \"name\": " + JsonString(name) + ",\n            \"unids\": [");
    firstFolder_ = false;
    firstDocument_ = true;
}

void DxlManifestWriter::AddDocument(const QString& unid) {
    Write(QByteArray(firstDocument_ ? "" : ",") + "\n                " + JsonString(unid));
    firstDocument_ = false;
}

void DxlManifestWriter::EndFolder() {
    // An empty folder closes its list on the same line ("unids": []), while a filled one puts the
    // bracket on its own line.
    Write(firstDocument_ ? "]\n        }" : "\n            ]\n        }");
}

void DxlManifestWriter::AddUnread(const QString& unid) {
    if (!unreadStarted_) {
        // The first call closes the folders list, so AddUnread must follow the last EndFolder.
        // When no folder was written, the "[" is still on the header line and "]" follows it
        // directly.
        Write(firstFolder_ ? "],\n    \"unread\": [" : "\n    ],\n    \"unread\": [");
        unreadStarted_ = true;
    }
    Write(QByteArray(firstUnread_ ? "" : ",") + "\n        " + JsonString(unid));
    firstUnread_ = false;
}

bool DxlManifestWriter::Commit(QString* error) {
    if (unreadStarted_) {
        Write("\n    ]\n}\n");
    } else {
        // When no unread id was added, an empty "unread" list is still written, so a committed
        // file always has the key.
        Write(firstFolder_ ? "],\n    \"unread\": []\n}\n" : "\n    ],\n    \"unread\": []\n}\n");
    }
    // commit() moves the temporary file onto the path. error must not be null.
    if (!file_.isOpen() || !file_.commit()) {
        *error = QStringLiteral("%1: cannot write the folder manifest: %2")
                     .arg(file_.fileName(), file_.errorString());
        return false;
    }
    return true;
}

bool ReadManifest(const QString& path, DxlManifest* manifest, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("%1: cannot read the folder manifest: %2").arg(path, file.errorString());
        return false;
    }
    // The size is checked before readAll, so the cap bounds the memory used. The message gives the
    // cap in MB (512).
    if (file.size() > kMaxManifestBytes) {
        *error = QStringLiteral("%1: the folder manifest is larger than %2 MB")
                     .arg(path)
                     .arg(kMaxManifestBytes / (1024 * 1024));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // After a parse failure object() is empty, so folders is undefined and the check below catches
    // both cases.
    const QJsonValue folders = document.object().value(QStringLiteral("folders"));
    if (parseError.error != QJsonParseError::NoError || !folders.isArray()) {
        *error = QStringLiteral("%1: not a folder manifest (%2)")
                     .arg(path, parseError.error != QJsonParseError::NoError
                                    ? parseError.errorString()
                                    : QStringLiteral("no \"folders\" list"));
        return false;
    }
    *manifest = DxlManifest();
    manifest->dxlFile = document.object().value(QStringLiteral("dxl")).toString();
    manifest->title = document.object().value(QStringLiteral("title")).toString();
    for (const QJsonValue& value : folders.toArray()) {
        // An entry that is not an object becomes an empty object, has no name and fails below. A
        // unid that is not a string becomes an empty string.
        const QJsonObject object = value.toObject();
        DxlManifestFolder folder;
        folder.name = object.value(QStringLiteral("name")).toString();
        for (const QJsonValue& unid : object.value(QStringLiteral("unids")).toArray()) {
            folder.unids << unid.toString();
        }
        if (folder.name.isEmpty()) {
            *error = QStringLiteral("%1: a folder of the manifest has no name").arg(path);
            return false;
        }
        manifest->folders.push_back(std::move(folder));
    }
    // A missing "unread" gives an empty array, so no document is marked unread.
    for (const QJsonValue& unid : document.object().value(QStringLiteral("unread")).toArray()) {
        manifest->unread << unid.toString();
    }
    return true;
}

}  // namespace vp::dxl
