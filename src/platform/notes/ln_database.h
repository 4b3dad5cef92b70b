#pragma once

#include <cstdint>
#include <memory>

#include "platform/notes/ln_note.h"
#include "platform/notes/ln_string.h"
#include "platform/notes/nsf_status.h"

namespace vp {

namespace nsf {
struct DatabaseImpl;
}

// A database: one store file. Copies of an LNDatabase refer to the same database.
//
// Folder names: a folder name is 1 to 255 characters of valid Unicode text without control
// characters, without leading or trailing spaces, and may use '\' to nest folders, each part
// between the '\' again non-empty and not starting or ending with a space ("Archive\2009").
// Names are compared exactly (case matters); views and folders share one set of names.
class LNDatabase {
public:
    LNDatabase();
    ~LNDatabase();
    LNDatabase(const LNDatabase&);
    LNDatabase& operator=(const LNDatabase&);

    bool IsNull() const;  // bound to no database
    bool IsOpen() const;
    LNString GetFilePath() const;

    // The database is open between Open and Close. Open on an open database does nothing;
    // Close on one that is not open returns kNsfDatabaseNotOpen. Close makes unsaved
    // documents of this database unusable.
    NsfStatus Open(std::uint32_t options = 0);
    NsfStatus Close();

    NsfStatus SetTitle(const LNString& title);
    NsfStatus GetTitle(LNString* title) const;

    // Binds folder to the view or folder of that name; kNsfViewFolderNotFound when there
    // is none, and folder is left as it was.
    NsfStatus GetViewFolder(const LNString& name, LNViewFolder* folder);
    // Makes a new, empty folder of that name and binds folder to it. kNsfFolderExists when
    // a view or folder has that name, kNsfBadFolderName for a name a folder cannot carry.
    NsfStatus CreateFolder(const LNString& name, LNViewFolder* folder);
    // Binds document to a new document of this database; nothing is stored until Save.
    NsfStatus CreateDocument(LNDocument* document);

private:
    friend class LNNotesSession;
    std::shared_ptr<nsf::DatabaseImpl> impl_;
};

// True when name can be given to a folder (see LNDatabase).
bool IsValidFolderName(const QString& name);

}  // namespace vp
