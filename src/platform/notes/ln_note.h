#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/notes/ln_attachment.h"
#include "platform/notes/ln_datetime.h"
#include "platform/notes/ln_item.h"
#include "platform/notes/ln_string.h"
#include "platform/notes/ln_text.h"
#include "platform/notes/nsf_status.h"

namespace vp {

namespace nsf {
struct NoteImpl;
}

// Where a document came from: one message of a mailbox file, as the file was when the
// message was read. A later run tells by it what a database already holds.
struct NsfDocumentSource {
    QByteArray path;                // the source file's absolute path, narrow text
    std::int64_t size = 0;          // the file's length in bytes
    QByteArray modified;            // its modification time, ISO 8601 UTC with milliseconds
    std::int64_t messageIndex = 0;  // the message's 0-based index in the file
    QByteArray sha256;              // of the message's bytes, 64 lower-case hex digits
};

// Reads up to size bytes of an attachment's content into buffer: the count read, 0 at its
// end, -1 when the content cannot be read.
using LNContentReader = std::function<std::int64_t(char* buffer, std::int64_t size)>;

// A note of a database: a document, or a design note (form, view, folder). Copies refer to
// the same note. Items and attachments created on a note are stored by Save, all in one
// transaction; a note that is never saved leaves nothing in the file.
class LNNote {
public:
    LNNote();
    ~LNNote();
    LNNote(const LNNote&);
    LNNote& operator=(const LNNote&);

    bool IsNull() const;  // bound to no note
    // 0 until the note is saved for the first time.
    std::int64_t GetNoteID() const;
    // 32 hex digits; the same before and after Save.
    LNString GetUniversalID() const;
    // Gives a note that was never saved the identity it has in another database, for moving
    // documents between databases: its universal id (32 hex digits, stored in upper case) and,
    // when not empty, its created and modified times in the store's form
    // ("2026-03-01T09:05:07.123Z"). kNsfInvalidArgument for a malformed id or time or a note
    // saved already; Save fails when the database holds a note of that universal id.
    NsfStatus SetIdentity(const QString& unid, const QString& created, const QString& modified);

    // Item form: a text (one entry: text item; otherwise a text list) or a date-time list.
    // flags are stored as given; options are kItemAppend, kItemReplace or 0.
    NsfStatus CreateItem(const LNString& name, const LNText& value, std::uint32_t flags,
                         std::uint32_t options, LNItem* item = nullptr);
    NsfStatus CreateItem(const LNString& name, const LNDatetimes& value, std::uint32_t flags,
                         std::uint32_t options, LNItem* item = nullptr);
    // Raw form: length bytes from data under the caller's type number. Several items of one
    // name are kept in the order they were created.
    NsfStatus CreateItem(const LNString& name, std::uint16_t type, const void* data,
                         std::uint32_t length, std::uint32_t flags, std::uint32_t options,
                         LNItem* item = nullptr);

    // Copies the content of the file at path into the store now, in chunks, so a later change
    // to the file does not change the attachment. An empty attachmentName takes the file's
    // own name (its last path component). embed must be true: the store keeps content only,
    // never a link to an outside file. A file that cannot be read gives kNsfCannotReadFile
    // and leaves the note as it was.
    NsfStatus CreateAttachment(const LNString& path, const LNString& attachmentName,
                               bool embed = true, LNAttachment* attachment = nullptr);
    // The same for content that read hands out piece by piece (no file in between), hashed as
    // it goes. expectedSize (-1: unknown) only chooses how a large content is copied in. A
    // read that fails gives kNsfCannotReadFile and leaves the note as it was.
    NsfStatus CreateAttachment(const LNString& attachmentName, std::int64_t expectedSize,
                               const LNContentReader& read, LNAttachment* attachment = nullptr);

    // Stores the note with the items and attachments created since its last Save, in one
    // transaction. flags must be 0.
    NsfStatus Save(std::uint32_t flags = 0);
    // Releases this object's hold on the note; what was not saved is dropped once no copy
    // refers to the note any more.
    NsfStatus Close();

protected:
    friend class LNDatabase;
    NsfStatus AddItem(const LNString& name, NsfItemKind kind, std::uint16_t type, QByteArray value,
                      std::uint32_t flags, std::uint32_t options, LNItem* item);
    friend class LNViewFolder;
    std::shared_ptr<nsf::NoteImpl> impl_;
};

class LNDocument : public LNNote {
public:
    LNDocument() = default;

    // Records where the document came from; stored by the next Save, in its transaction.
    NsfStatus SetSource(const NsfDocumentSource& source);
    // Marks the document unread (or read again); stored by the next Save, in its
    // transaction. A document is read until marked.
    NsfStatus SetUnread(bool unread);
};

// A view or folder of a database. A copy designates the same view or folder.
class LNViewFolder : public LNNote {
public:
    LNViewFolder() = default;

    bool IsFolder() const;
    LNString GetName() const;

    // Files a saved document of the same database in this folder; filing it twice keeps one
    // entry. kNsfNotAFolder on a view, kNsfNoteNotSaved for an unsaved document.
    NsfStatus FolderAddDocument(const LNDocument& document);

    // The recorded sources of the documents filed in this folder that came from the file at
    // path, by message index. Documents saved before sources were recorded have none.
    NsfStatus GetDocumentSources(const LNString& path, std::vector<NsfDocumentSource>* sources);
    // The same, one record at a time, so that a folder of millions of documents is not held.
    NsfStatus ForEachDocumentSource(const LNString& path,
                                    const std::function<void(const NsfDocumentSource&)>& each);
};

}  // namespace vp
