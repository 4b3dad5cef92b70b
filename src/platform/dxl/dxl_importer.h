#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

#include "platform/notes/ln_database.h"

namespace vp::dxl {

struct DxlImportResult {
    bool ok = false;
    QString error;  // a sentence naming the file (and document) and the reason, when !ok
    std::int64_t documents = 0;
    std::int64_t attachments = 0;
    std::int64_t folders = 0;  // folders of the manifest filled
    // Items of kinds our store cannot hold (formulas, embedded objects, ...), left out.
    std::int64_t skippedItems = 0;
    bool manifestRead = false;
};

// What one value and one attachment of a DXL file may hold at most.
struct DxlImportLimits {
    qsizetype maxValueBytes = 64LL * 1024 * 1024;
    std::int64_t maxAttachmentBytes = 4LL * 1024 * 1024 * 1024;
};

// Reads the DXL file at dxlPath into the open database: its title, and each document with its
// items and attachments, under its own universal id and times. When the folder manifest
// beside the file exists (see dxl_manifest.h) its folders are made where missing and filled.
//
// Text items, text lists, date-times and date-time lists keep their types; numbers become
// text; a rich text item becomes a text item of its paragraphs' lines, or, when it holds
// pass-through HTML, the raw HTML body items the document writer makes; a "$FILE" item
// becomes an attachment.
//
// The file is read as a stream: no network access, no entity declarations (a file that
// declares entities is refused), no document type definition loaded, no value or attachment
// beyond the limits. An attachment's content goes through a scratch
// file in scratchFolder, never through memory whole.
DxlImportResult ImportDxl(const QString& dxlPath, LNDatabase& database,
                          const QString& scratchFolder,
                          const DxlImportLimits& limits = DxlImportLimits());

}  // namespace vp::dxl
