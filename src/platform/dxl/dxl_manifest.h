#pragma once

#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <vector>

namespace vp::dxl {

// Folder membership and unread marks cannot travel inside DXL documents: the export writes
// them beside the DXL file as JSON, {"dxl": file name, "title": database title, "folders":
// [{"name", "unids"}], "unread": [unids]}, folders in the order the database made them,
// documents by universal id. A manifest without "unread" marks no document unread.
struct DxlManifestFolder {
    QString name;
    QStringList unids;
};

struct DxlManifest {
    QString dxlFile;  // the DXL file's name, without its folder
    QString title;
    std::vector<DxlManifestFolder> folders;
    QStringList unread;  // the documents marked unread
};

// The manifest beside a DXL file: "export.dxl" -> "export.folders.json".
QString ManifestPathFor(const QString& dxlPath);

// Writes a manifest as it goes, one universal id at a time, so that a manifest of any size
// needs no memory of its own. The file appears only with Commit.
class DxlManifestWriter {
public:
    DxlManifestWriter(const QString& path, const QString& dxlFile, const QString& title);
    void StartFolder(const QString& name);
    void AddDocument(const QString& unid);
    void EndFolder();
    // After the last folder: one unread document at a time.
    void AddUnread(const QString& unid);
    // False with a sentence in *error when the file could not be written.
    bool Commit(QString* error);

private:
    void Write(const QByteArray& bytes);

    QSaveFile file_;
    bool firstFolder_ = true;
    bool firstDocument_ = true;
    bool unreadStarted_ = false;
    bool firstUnread_ = true;
};

// False with a sentence in *error when the file cannot be read or is not a manifest.
bool ReadManifest(const QString& path, DxlManifest* manifest, QString* error);

}  // namespace vp::dxl
