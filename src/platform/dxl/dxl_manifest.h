#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vp::dxl {

// Folder membership cannot travel inside DXL documents: the export writes it beside the DXL
// file as JSON, {"dxl": file name, "title": database title, "folders": [{"name", "unids"}]},
// folders in the order the database made them, documents by universal id.
struct DxlManifestFolder {
    QString name;
    QStringList unids;
};

struct DxlManifest {
    QString dxlFile;  // the DXL file's name, without its folder
    QString title;
    std::vector<DxlManifestFolder> folders;
};

// The manifest beside a DXL file: "export.dxl" -> "export.folders.json".
QString ManifestPathFor(const QString& dxlPath);

// Both give false with a sentence in *error when the file cannot be written or read, or is
// not a manifest.
bool WriteManifest(const QString& path, const DxlManifest& manifest, QString* error);
bool ReadManifest(const QString& path, DxlManifest* manifest, QString* error);

}  // namespace vp::dxl
