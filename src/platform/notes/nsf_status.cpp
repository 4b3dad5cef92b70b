/*
 * Turns any NsfStatus into a sentence a person can read, such as the fallback text
 * BuildTemplateStore puts into its error text. A switch gives each named code of NsfStatusCode a
 * fixed text. Any value without a case of its own falls to the default, which shows the number, so
 * a status can be displayed without checking it first.
 */
#include "platform/notes/nsf_status.h"

namespace vp {

// A code added to NsfStatusCode without a matching case here still compiles but reads as unknown,
// because the default catches it.
QString NsfStatusText(NsfStatus status) {
    switch (status) {
        // kNsfOk is 0 and stands apart from the failure codes, which count up from 0x0101 in
        // declaration order.
        case kNsfOk:
            return QStringLiteral("The operation succeeded.");
        case kNsfNotInitialized:
            return QStringLiteral("The Notes session has not been initialised.");
        case kNsfThreadNotRegistered:
            return QStringLiteral(
                "The calling thread has not been registered with the Notes session (InitThread).");
        case kNsfThreadNotInitialized:
            return QStringLiteral("The calling thread has no registration to end.");
        case kNsfAlreadyInitialized:
            return QStringLiteral("The Notes session is already initialised.");
        case kNsfInvalidArgument:
            return QStringLiteral("An argument has a value the operation cannot take.");
        case kNsfRemoteServer:
            return QStringLiteral(
                "Only local databases are supported; the server name must be empty.");
        case kNsfNoDatabase:
            return QStringLiteral("The database object does not refer to a database.");
        case kNsfDatabaseNotOpen:
            return QStringLiteral("The database is not open.");
        case kNsfFileNotFound:
            return QStringLiteral("The file does not exist.");
        case kNsfFileExists:
            // Worded after the rule the enum states for kNsfFileExists: an existing target is
            // never replaced.
            return QStringLiteral("The target file exists already and is left as it is.");
        case kNsfNotAStore:
            return QStringLiteral("The file is not an NSF store.");
        case kNsfUnsupportedVersion:
            return QStringLiteral("The NSF store has a format version this program cannot read.");
        case kNsfCannotCreate:
            return QStringLiteral("The file could not be created.");
        case kNsfCannotOpen:
            return QStringLiteral("The file could not be opened.");
        case kNsfCannotReadFile:
            return QStringLiteral("The file to attach could not be read.");
        case kNsfViewFolderNotFound:
            return QStringLiteral("The database has no view or folder of that name.");
        case kNsfFolderExists:
            return QStringLiteral("A view or folder of that name exists already.");
        case kNsfBadFolderName:
            return QStringLiteral("The name cannot be used for a folder.");
        case kNsfNotAFolder:
            return QStringLiteral("Documents can be filed in folders only, not in views.");
        case kNsfNoNote:
            return QStringLiteral("The note object does not refer to a note.");
        case kNsfNoteNotSaved:
            return QStringLiteral("The document has not been saved yet.");
        case kNsfNoteNotFound:
            return QStringLiteral("The database has no note of that id.");
        case kNsfOtherDatabase:
            return QStringLiteral("The document belongs to another database.");
        case kNsfReadOnly:
            return QStringLiteral("The database or its folder cannot be written.");
        case kNsfDiskFull:
            return QStringLiteral("There is no space left on the disk.");
        case kNsfBusy:
            return QStringLiteral("The database is in use by another program.");
        case kNsfCorrupt:
            return QStringLiteral("The database file is damaged.");
        case kNsfIoError:
            return QStringLiteral(
                "The disk reported an error while reading or writing the database.");
        case kNsfStorageError:
            return QStringLiteral("The storage layer reported an unexpected error.");
        case kNsfCannotWriteFile:
            return QStringLiteral("The file could not be written.");
        default:
            // QString::arg prints the value in decimal. For example, 0x0200 is named by no code
            // and gives "Unknown status 512.", and 1 gives "Unknown status 1.".
            return QStringLiteral("Unknown status %1.").arg(status);
    }
}

}  // namespace vp
