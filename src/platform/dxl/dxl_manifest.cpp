#include "platform/dxl/dxl_manifest.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vp::dxl {

namespace {

// A manifest lists 32-digit ids: this is room for millions of documents.
constexpr qint64 kMaxManifestBytes = 512LL * 1024 * 1024;

}  // namespace

QString ManifestPathFor(const QString& dxlPath) {
    QString base = dxlPath;
    if (base.endsWith(QStringLiteral(".dxl"), Qt::CaseInsensitive)) {
        base.chop(4);
    }
    return base + QStringLiteral(".folders.json");
}

bool WriteManifest(const QString& path, const DxlManifest& manifest, QString* error) {
    QJsonArray folders;
    for (const DxlManifestFolder& folder : manifest.folders) {
        folders.append(
            QJsonObject{{QStringLiteral("name"), folder.name},
                        {QStringLiteral("unids"), QJsonArray::fromStringList(folder.unids)}});
    }
    const QJsonObject root{{QStringLiteral("dxl"), manifest.dxlFile},
                           {QStringLiteral("title"), manifest.title},
                           {QStringLiteral("folders"), folders}};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        *error = QStringLiteral("%1: cannot write the folder manifest: %2")
                     .arg(path, file.errorString());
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
    if (file.size() > kMaxManifestBytes) {
        *error = QStringLiteral("%1: the folder manifest is larger than %2 MB")
                     .arg(path)
                     .arg(kMaxManifestBytes / (1024 * 1024));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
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
    return true;
}

}  // namespace vp::dxl
