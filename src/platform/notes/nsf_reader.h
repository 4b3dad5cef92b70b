#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/notes/ln_item.h"
#include "platform/notes/ln_note.h"
#include "platform/notes/nsf_status.h"

namespace vp {

namespace nsf {
class Connection;
}

struct NsfItemRecord {
    QString name;
    NsfItemKind kind = NsfItemKind::Text;
    int type = 0;  // the store's type number, or a raw item's own
    std::uint32_t flags = 0;
    QStringList texts;  // text: one entry; text list: its entries; time: ISO 8601 texts
    QByteArray raw;     // raw items only
};

struct NsfAttachmentRecord {
    std::int64_t attachmentId = 0;
    QString name;
    std::int64_t size = 0;
    QString sha256;
    QString created;  // when the content was copied in
};

struct NsfNoteRecord {
    std::int64_t noteId = 0;
    QString unid;
    QString noteClass;  // "document", "form", "view" or "folder"
    QString name;       // design notes only
    QString created;
    QString modified;
    std::vector<NsfItemRecord> items;              // in the order they were created
    std::vector<NsfAttachmentRecord> attachments;  // in the order they were attached
    std::optional<NsfDocumentSource> source;       // documents saved with their source
    bool unread = false;                           // documents marked unread
};

struct NsfFolderRecord {
    std::int64_t noteId = 0;
    QString name;
    std::vector<std::int64_t> documents;  // note ids, ascending
};

struct NsfContents {
    QString title;
    int formatVersion = 0;
    QString databaseId;
    QString replicaId;
    QString created;
    std::vector<NsfNoteRecord> design;     // forms, views and folders by note id
    std::vector<NsfFolderRecord> folders;  // folders with their documents
    std::vector<NsfNoteRecord> documents;  // by note id
};

// Reads a store without changing it: for inspection tools and tests. Needs no session.
class NsfReader {
public:
    NsfReader();
    ~NsfReader();
    NsfReader(const NsfReader&) = delete;
    NsfReader& operator=(const NsfReader&) = delete;

    NsfStatus Open(const QString& path);

    // Everything but attachment contents.
    NsfStatus ReadContents(NsfContents* contents);

    // The database information, the design notes and the folders with their documents:
    // everything of ReadContents but the documents, which ReadDocuments streams.
    NsfStatus ReadOverview(NsfContents* contents);
    // Calls visit with each document in note id order, one at a time, so that a database of
    // any size can be read; only documents filed in the folder of note id folderId when it is
    // not 0. A status other than kNsfOk from visit ends the reading and is returned.
    NsfStatus ReadDocuments(const std::function<NsfStatus(const NsfNoteRecord&)>& visit,
                            std::int64_t folderId = 0);
    // Calls visit with the universal id of each document filed in the folder of note id
    // folderId, in note id order, without reading the documents.
    // How many documents ReadDocuments visits for folderId.
    NsfStatus CountDocuments(std::int64_t folderId, std::int64_t* count);
    NsfStatus ReadFolderUnids(std::int64_t folderId,
                              const std::function<NsfStatus(const QString&)>& visit);
    // Calls visit with the universal id of each document marked unread, in note id order;
    // only documents filed in the folder of note id folderId when it is not 0.
    NsfStatus ReadUnreadUnids(const std::function<NsfStatus(const QString&)>& visit,
                              std::int64_t folderId = 0);
    // Hands the content of an attachment to sink piece by piece (at most one stored chunk
    // at a time) and checks it against its stored size and SHA-256 (kNsfCorrupt when it
    // differs). sink returns false to stop: the result is then kNsfCannotWriteFile.
    NsfStatus ReadAttachmentContent(const NsfAttachmentRecord& attachment,
                                    const std::function<bool(QByteArrayView)>& sink);

    // Writes the attachments of one document into folder (made if missing) under safe
    // names that never replace an existing file; written receives the paths in order. The
    // content is checked against its stored size and SHA-256 while it is written.
    NsfStatus ExtractAttachments(std::int64_t noteId, const QString& folder, QStringList* written);

private:
    NsfStatus ReadNote(NsfNoteRecord* note);
    NsfStatus ReadNotes(const char* sql, std::int64_t parameter,
                        const std::function<NsfStatus(NsfNoteRecord&)>& visit);
    NsfStatus WriteAttachment(const NsfAttachmentRecord& attachment, int fd);

    std::unique_ptr<nsf::Connection> connection_;
};

}  // namespace vp
