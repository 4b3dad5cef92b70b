#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace vp::dxl {

struct DxlExportResult {
    bool ok = false;
    QString error;  // a sentence naming the file and the reason, when !ok
    std::int64_t documents = 0;
    std::int64_t attachments = 0;
    std::int64_t attachmentBytes = 0;
    // Characters that XML 1.0 cannot carry, replaced by U+FFFD.
    std::int64_t replacedCharacters = 0;
    // Items with flags that DXL has no attribute for; those flags are not written.
    std::int64_t itemsWithUncarriedFlags = 0;
    QString manifestPath;  // the folder manifest written beside the DXL file
    bool stopped = false;  // progress asked to stop: nothing was written
};

// Called before the first document and after each one with the documents written and the
// documents to write; returning false stops the export, which then leaves nothing behind.
using DxlExportProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Writes the documents of the store at databasePath (all of them, or only those filed in
// the folder named folder when it is not empty) into a new DXL file at dxlPath, and the
// folder manifest beside it (see dxl_manifest.h; with a folder, that folder alone).
//
// The file holds a database element with the title and replica id, then one document
// element per document: its noteinfo (note id, universal id, created and modified times)
// and its items in order, each in its DXL type. The Body is rich text: a text body as one
// paragraph per line; an HTML body (the raw items of type 21, UTF-16) as pass-through HTML
// runs, one paragraph per line; each attachment as a "$FILE" item with its content in
// base64 and an attachmentref to it at the end of the Body.
//
// Reading and writing are streamed: one document's items at a time, attachments in the
// store's chunks. An existing file at dxlPath or at the manifest's path is never replaced;
// nothing is left behind when the export fails.
DxlExportResult ExportDxl(const QString& databasePath, const QString& dxlPath,
                          const QString& folder = QString(),
                          const DxlExportProgress& progress = {});

// "Stopped by the user after N of M documents: <file> was not written."
QString DxlStoppedText(std::int64_t done, std::int64_t total, const QString& dxlPath);

}  // namespace vp::dxl
