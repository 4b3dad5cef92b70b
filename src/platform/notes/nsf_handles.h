#pragma once

// Internal to the NSF store: what LNDatabase and LNNote objects share between copies.

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/notes/ln_item.h"
#include "platform/notes/ln_note.h"
#include "platform/notes/nsf_connection.h"
#include "platform/notes/nsf_status.h"

namespace vp::nsf {

struct DatabaseImpl {
    explicit DatabaseImpl(QByteArray filePath) : path(std::move(filePath)) {}
    ~DatabaseImpl();
    DatabaseImpl(const DatabaseImpl&) = delete;
    DatabaseImpl& operator=(const DatabaseImpl&) = delete;

    QByteArray path;                         // absolute, narrow
    std::unique_ptr<Connection> connection;  // while open
    int closeError = 0;  // the system's error number of a Close that failed
};

enum class NoteClass { Document, Form, View, Folder };

const char* NoteClassName(NoteClass noteClass);

struct PendingItem {
    QByteArray name;
    NsfItemKind kind;
    std::uint16_t type;
    std::uint32_t flags;
    QByteArray value;
};

struct NoteImpl {
    NoteImpl(std::shared_ptr<DatabaseImpl> db, NoteClass cls)
        : database(std::move(db)), noteClass(cls) {}
    ~NoteImpl();
    NoteImpl(const NoteImpl&) = delete;
    NoteImpl& operator=(const NoteImpl&) = delete;

    std::shared_ptr<DatabaseImpl> database;
    NoteClass noteClass;
    std::int64_t noteId = 0;  // 0 until first saved
    QByteArray unid;
    QByteArray created;   // empty: the time of the first Save
    QByteArray modified;  // empty: the time of the first Save
    QByteArray name;      // design notes only
    std::vector<PendingItem> items;
    std::vector<QByteArray> replacedNames;        // stored items of these names go at Save
    std::vector<std::int64_t> stagedAttachments;  // copied in, not yet linked to the note
    std::optional<NsfDocumentSource> source;      // documents: stored at the next Save
    std::optional<bool> unread;                   // documents: stored at the next Save
};

// kNsfOk when a session is initialised and the calling thread is registered.
NsfStatus CheckCaller();

// The absolute narrow path of a database path as the caller gave it.
QByteArray ResolveDatabasePath(const QByteArray& path);

// Removes every row a Save of a new note added for noteId (0: none), in the open
// transaction; false when a statement failed.
bool DeleteNewNote(Connection& connection, std::int64_t noteId);

// Deletes staged attachments that no note will take; best effort.
void DropStagedAttachments(Connection& connection, const std::vector<std::int64_t>& ids);

}  // namespace vp::nsf
