#pragma once

#include <QString>
#include <cstdint>

namespace vp {

// Every operation of the NSF store returns one of these: 0 is success, anything else names
// what went wrong. NsfStatusText turns any value, known or not, into a sentence.
using NsfStatus = std::uint32_t;

enum NsfStatusCode : NsfStatus {
    kNsfOk = 0,
    kNsfNotInitialized = 0x0101,  // no session has been initialised
    kNsfThreadNotRegistered,      // the calling thread did not call InitThread
    kNsfThreadNotInitialized,     // TermThread without a matching InitThread
    kNsfAlreadyInitialized,       // Initialize twice without Term
    kNsfInvalidArgument,          // a value the operation cannot take
    kNsfRemoteServer,             // a server name was given; every database is local
    kNsfNoDatabase,               // the database object is bound to no database
    kNsfDatabaseNotOpen,          // the database was not opened (Open) or was closed
    kNsfFileNotFound,             // the file does not exist
    kNsfFileExists,               // the target file exists already; it is never replaced
    kNsfNotAStore,                // the file is not an NSF store (folder, text, other SQLite)
    kNsfUnsupportedVersion,       // an NSF store of a format version this library cannot read
    kNsfCannotCreate,             // the file could not be created
    kNsfCannotOpen,               // the file exists but could not be opened
    kNsfCannotReadFile,           // a file to attach could not be read
    kNsfViewFolderNotFound,       // no view or folder of that name
    kNsfFolderExists,             // a view or folder of that name exists already
    kNsfBadFolderName,            // a name a folder cannot carry
    kNsfNotAFolder,               // documents can be filed in folders only, not in views
    kNsfNoNote,                   // the note object is bound to no note
    kNsfNoteNotSaved,             // the document has not been saved yet
    kNsfNoteNotFound,             // no note of that id
    kNsfOtherDatabase,            // the document belongs to another database
    kNsfReadOnly,                 // the file or its folder cannot be written
    kNsfDiskFull,                 // no space left
    kNsfBusy,                     // another program holds the store locked
    kNsfCorrupt,                  // the store's file is damaged
    kNsfIoError,                  // the disk reported an error
    kNsfStorageError,             // any other failure of the storage layer
    kNsfCannotWriteFile,          // a file could not be written (attachment extraction)
};

// A readable sentence for any status, e.g. "The file is not an NSF store.".
QString NsfStatusText(NsfStatus status);

}  // namespace vp
