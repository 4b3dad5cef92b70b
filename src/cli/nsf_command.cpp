// vellumport-cli nsf: what an NSF store holds, a document's attachments as files, and DXL
// export and import for Notes and Domino.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstring>

#include "app/data_folder.h"
#include "cli/cli_command.h"
#include "platform/dxl/dxl_exporter.h"
#include "platform/dxl/dxl_importer.h"
#include "platform/dxl/dxl_manifest.h"
#include "platform/notes/ln_notes_session.h"
#include "platform/notes/nsf_reader.h"

namespace vp::cli {

namespace {

// Quotes text for the terminal: control characters from mail never reach it raw.
QString Quoted(const QString& text) {
    // The result always starts and ends with a double quote, and inner quotes and backslashes are
    // escaped with a backslash, so a name that holds a quote cannot end the quoted text early.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\') {
            quoted += u'\\';
            quoted += c;
        } else if (unit == u'\n') {
            quoted += QStringLiteral("\\n");
        } else if (unit == u'\r') {
            quoted += QStringLiteral("\\r");
        } else if (unit == u'\t') {
            quoted += QStringLiteral("\\t");
        } else if (unit < 0x20 || (unit >= 0x7f && unit < 0xa0)) {
            quoted += QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0'));
        } else {
            quoted += c;
        }
    }
    return quoted + u'"';
}

// The switch names all four kinds. The return after it only runs for a value outside the enum,
// which is reported as raw.
QString KindName(NsfItemKind kind) {
    switch (kind) {
        case NsfItemKind::Text:
            return QStringLiteral("text");
        case NsfItemKind::TextList:
            return QStringLiteral("textList");
        case NsfItemKind::Time:
            return QStringLiteral("time");
        case NsfItemKind::Raw:
            return QStringLiteral("raw");
    }
    return QStringLiteral("raw");
}

// Every item gets name, type and flags. The shape of "value" depends on the kind, so a JSON reader
// has to check "type" before reading "value".
QJsonObject ItemAsJson(const NsfItemRecord& item) {
    QJsonObject object{{QStringLiteral("name"), item.name},
                       {QStringLiteral("type"), KindName(item.kind)},
                       {QStringLiteral("flags"), static_cast<qint64>(item.flags)}};
    switch (item.kind) {
        case NsfItemKind::Text:
            // QStringList::value(0) returns an empty string for an item with no texts, so a Text
            // item always has a string value.
            object.insert(QStringLiteral("value"), item.texts.value(0));
            break;
        case NsfItemKind::TextList:
            object.insert(QStringLiteral("value"), QJsonArray::fromStringList(item.texts));
            break;
        case NsfItemKind::Time:
            // One date-time, as the document writer makes them, is a plain string.
            if (item.texts.size() == 1) {
                // An item with no times or several times falls through to the array branch, so
                // zero times gives an empty array rather than a missing value.
                object.insert(QStringLiteral("value"), item.texts.front());
            } else {
                object.insert(QStringLiteral("value"), QJsonArray::fromStringList(item.texts));
            }
            break;
        case NsfItemKind::Raw:
            object.insert(QStringLiteral("rawType"), item.type);
            // Raw bytes are written as base64, and rawType keeps the item's numeric type so the
            // bytes can still be told apart.
            object.insert(QStringLiteral("value"), QString::fromLatin1(item.raw.toBase64()));
            break;
    }
    return object;
}

// The root object has only title, design, folders and documents. Format version, database id,
// replica id, creation and modified times appear only in the text form built by AsText.
QByteArray AsJson(const NsfContents& contents) {
    QJsonArray design;
    for (const NsfNoteRecord& note : contents.design) {
        design.append(QJsonObject{{QStringLiteral("noteId"), qint64{note.noteId}},
                                  {QStringLiteral("class"), note.noteClass},
                                  {QStringLiteral("name"), note.name}});
    }
    QJsonArray folders;
    for (const NsfFolderRecord& folder : contents.folders) {
        QJsonArray documents;
        // Folder members are listed as note ids, the same numbers as the noteId of entries in the
        // documents array, so a reader can join folders to documents.
        for (const std::int64_t noteId : folder.documents) {
            documents.append(qint64{noteId});
        }
        folders.append(QJsonObject{{QStringLiteral("name"), folder.name},
                                   {QStringLiteral("documents"), documents}});
    }
    QJsonArray documents;
    for (const NsfNoteRecord& note : contents.documents) {
        QJsonArray items;
        for (const NsfItemRecord& item : note.items) {
            items.append(ItemAsJson(item));
        }
        QJsonArray attachments;
        for (const NsfAttachmentRecord& attachment : note.attachments) {
            attachments.append(QJsonObject{{QStringLiteral("name"), attachment.name},
                                           {QStringLiteral("size"), qint64{attachment.size}},
                                           {QStringLiteral("sha256"), attachment.sha256}});
        }
        documents.append(QJsonObject{{QStringLiteral("noteId"), qint64{note.noteId}},
                                     {QStringLiteral("unid"), note.unid},
                                     {QStringLiteral("unread"), note.unread},
                                     {QStringLiteral("items"), items},
                                     {QStringLiteral("attachments"), attachments}});
    }
    const QJsonObject root{{QStringLiteral("title"), contents.title},
                           {QStringLiteral("design"), design},
                           {QStringLiteral("folders"), folders},
                           {QStringLiteral("documents"), documents}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Text and text-list values go through Quoted, but time values are printed bare. For example, a
// list holding a and b prints as "a", "b", and a raw item prints only its byte count.
QString ItemValueAsText(const NsfItemRecord& item) {
    switch (item.kind) {
        case NsfItemKind::Text:
            return Quoted(item.texts.value(0));
        case NsfItemKind::TextList:
        case NsfItemKind::Time: {
            QStringList parts;
            for (const QString& text : item.texts) {
                parts << (item.kind == NsfItemKind::Time ? text : Quoted(text));
            }
            return parts.join(QStringLiteral(", "));
        }
        case NsfItemKind::Raw:
            return QStringLiteral("%1 bytes").arg(item.raw.size());
    }
    return {};
}

QString AsText(const QString& path, const NsfContents& contents) {
    QString text;
    text += QStringLiteral("File: ") + path + u'\n';
    text += QStringLiteral("Title: ") + Quoted(contents.title) + u'\n';
    // The header ids and the creation time are printed as they come and are not passed through
    // Quoted. Only the title and names are escaped.
    text += QStringLiteral("Format version: %1\n").arg(contents.formatVersion);
    text += QStringLiteral("Database id: ") + contents.databaseId + u'\n';
    text += QStringLiteral("Replica id: ") + contents.replicaId + u'\n';
    text += QStringLiteral("Created: ") + contents.created + u'\n';
    text += QStringLiteral("Design (%1 notes):\n").arg(contents.design.size());
    for (const NsfNoteRecord& note : contents.design) {
        text +=
            QStringLiteral("  %1 %2 %3\n").arg(note.noteId).arg(note.noteClass, Quoted(note.name));
    }
    text += QStringLiteral("Folders (%1):\n").arg(contents.folders.size());
    for (const NsfFolderRecord& folder : contents.folders) {
        QStringList ids;
        for (const std::int64_t noteId : folder.documents) {
            ids << QString::number(noteId);
        }
        text += QStringLiteral("  ") + Quoted(folder.name) + QStringLiteral(": ") +
                (ids.isEmpty() ? QStringLiteral("no documents") : ids.join(QStringLiteral(", "))) +
                u'\n';
    }
    text += QStringLiteral("Documents (%1):\n").arg(contents.documents.size());
    for (const NsfNoteRecord& note : contents.documents) {
        // The first arg fills %1 with the note id. The multi-argument arg then fills %2 to %4
        // together, and %4 is either ", unread" or empty.
        text += QStringLiteral("  Note %1, universal id %2, modified %3%4\n")
                    .arg(note.noteId)
                    .arg(note.unid, note.modified,
                         note.unread ? QStringLiteral(", unread") : QString());
        for (const NsfItemRecord& item : note.items) {
            const QString type = item.kind == NsfItemKind::Raw
                                     ? QStringLiteral("raw %1").arg(item.type)
                                     : KindName(item.kind);
            // The placeholders are filled in order: the name and type in one pass, then the flags
            // as %3, and last the rendered value as %4.
            text += QStringLiteral("    %1 [%2, flags %3]: %4\n")
                        .arg(Quoted(item.name), type)
                        .arg(item.flags)
                        .arg(ItemValueAsText(item));
        }
        for (const NsfAttachmentRecord& attachment : note.attachments) {
            text += QStringLiteral("    attachment %1: %2 bytes, sha256 %3\n")
                        .arg(Quoted(attachment.name))
                        .arg(attachment.size)
                        .arg(attachment.sha256);
        }
    }
    return text;
}

// Writes "vellumport-cli: PATH: reason" to the error stream and returns 1, the exit status every
// caller passes back.
int Failure(const QString& path, NsfStatus status) {
    Err(QStringLiteral("vellumport-cli: %1: %2\n").arg(path, NsfStatusText(status)));
    return 1;
}

int RunDump(const QStringList& args) {
    const JsonFileArgs parsed =
        ParseJsonAndFile(args, QStringLiteral("nsf dump"), QStringLiteral("FILE.nsf"));
    // A usage problem found by ParseJsonAndFile is returned with its own status, before any file
    // is opened.
    if (parsed.usageStatus != 0) {
        return parsed.usageStatus;
    }
    const bool json = parsed.json;
    const QString& path = parsed.path;
    NsfReader reader;
    NsfContents contents;
    NsfStatus status = reader.Open(path);
    if (status == kNsfOk) {
        // Contents are read only when Open succeeded. The single status variable ends up holding
        // whichever of the two steps failed.
        status = reader.ReadContents(&contents);
    }
    if (status != kNsfOk) {
        return Failure(path, status);
    }
    if (json) {
        const QByteArray bytes = AsJson(contents);
        // The JSON is already encoded bytes, so it goes straight to stdout with fwrite instead of
        // through the QString-based Out.
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    } else {
        Out(AsText(path, contents));
    }
    return 0;
}

int RunExtract(const QStringList& args) {
    // Exactly three positional arguments are needed. No options are accepted, so an argument
    // starting with a dash is taken as a path.
    if (args.size() != 3) {
        return UsageError(QStringLiteral("nsf extract: give FILE.nsf NOTEID DIR"));
    }
    const QString& path = args[0];
    bool isNumber = false;
    const qint64 noteId = args[1].toLongLong(&isNumber);
    // Anything that is not an integer above zero is refused: "abc", "0" and "-5" all give a usage
    // error before the store is opened.
    if (!isNumber || noteId <= 0) {
        return UsageError(
            QStringLiteral("nsf extract: NOTEID must be a note id, not '%1'").arg(args[1]));
    }
    NsfReader reader;
    NsfStatus status = reader.Open(path);
    if (status != kNsfOk) {
        return Failure(path, status);
    }
    QStringList written;
    status = reader.ExtractAttachments(noteId, args[2], &written);
    // Paths are printed even when extraction later fails, so the user sees which files were
    // already written before the error.
    for (const QString& file : written) {
        Out(file + u'\n');
    }
    if (status != kNsfOk) {
        // When the note is missing, the message names it, for example "mail.nsf: note 42: …"; any
        // other failure names only the store.
        return Failure(status == kNsfNoteNotFound
                           ? path + QStringLiteral(": note ") + QString::number(noteId)
                           : path,
                       status);
    }
    return 0;
}

int RunExportDxl(const QStringList& args) {
    QStringList files;
    QString folder;
    bool hasFolder = false;
    // Options may sit anywhere among the two paths. A lone "-" is kept as a file name, and a
    // repeated --folder keeps the last name given.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--folder")) {
            // A --folder at the end of the arguments, or with an empty name, is refused. So
            // whenever hasFolder is set, folder holds a non-empty name.
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                return UsageError(QStringLiteral("nsf export-dxl: --folder needs a folder name"));
            }
            folder = args[++i];
            hasFolder = true;
        } else if (args[i].startsWith(u'-') && args[i].size() > 1) {
            return UsageError(QStringLiteral("nsf export-dxl: unknown option '%1'").arg(args[i]));
        } else {
            files << args[i];
        }
    }
    // The count is checked after the options have been removed, so "a.nsf --folder Inbox out.dxl"
    // counts two files.
    if (files.size() != 2) {
        return UsageError(
            QStringLiteral("nsf export-dxl: give DATABASE.nsf OUT.dxl [--folder NAME]"));
    }
    const dxl::DxlExportResult result =
        dxl::ExportDxl(files[0], files[1], hasFolder ? folder : QString());
    if (!result.ok) {
        Err(QStringLiteral("vellumport-cli: %1\n").arg(result.error));
        return 1;
    }
    Out(QStringLiteral("%1: %2 documents, %3 attachments (%4 bytes)\n")
            .arg(files[1])
            .arg(result.documents)
            .arg(result.attachments)
            .arg(result.attachmentBytes));
    Out(QStringLiteral("%1: the folders and their documents\n").arg(result.manifestPath));
    // The count of replaced characters is always printed, even when it is zero. Left-out items are
    // reported only when there are some.
    Out(QStringLiteral("Characters XML cannot carry, replaced by U+FFFD: %1\n")
            .arg(result.replacedCharacters));
    if (result.itemsWithUncarriedFlags > 0) {
        Out(QStringLiteral("Items with flags DXL cannot carry (left out): %1\n")
                .arg(result.itemsWithUncarriedFlags));
    }
    return 0;
}

// Removes a database this command made and could not finish, with SQLite's files beside it.
void RemoveDatabaseFile(const QString& path) {
    // The empty suffix removes the database itself, and the other suffixes remove SQLite's
    // write-ahead log, shared-memory and rollback journal files. A file that does not exist is
    // simply skipped, because the result of remove is ignored.
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile::remove(path + suffix);
    }
}

int RunImportDxl(const QStringList& args) {
    // Options are rejected before the argument count is checked, so "-x a b" reports the unknown
    // option rather than a count error.
    for (const QString& arg : args) {
        if (arg.startsWith(u'-') && arg.size() > 1) {
            return UsageError(QStringLiteral("nsf import-dxl: unknown option '%1'").arg(arg));
        }
    }
    if (args.size() != 2) {
        return UsageError(QStringLiteral("nsf import-dxl: give IN.dxl DATABASE.nsf"));
    }
    const QString& dxlPath = args[0];
    const QString& databasePath = args[1];
    // The input file is checked before any database is created, so a missing DXL file leaves
    // nothing behind on disk.
    if (!QFileInfo(dxlPath).isFile()) {
        Err(QStringLiteral("vellumport-cli: %1: no such file\n").arg(dxlPath));
        return 1;
    }
    // The new database is a copy of sample.nsf from the data folder. With copy-design-only set it
    // starts with the template's design and none of its documents.
    const QString templatePath = DataFolder() + QStringLiteral("/sample.nsf");
    LNNotesSession session;
    NsfStatus status = session.Initialize();
    LNDatabase database;
    if (status == kNsfOk) {
        LNCreateDatabaseOptions options;
        options.SetCopyDesignOnly(true);
        status = session.CreateDatabaseCopyOrReplica(
            LNString(QFile::encodeName(templatePath)), LNString(),
            LNString(QFile::encodeName(databasePath)), LNString(), options, &database);
    }
    if (status == kNsfOk) {
        // The database is opened only if the session started and the copy was made. The first
        // failure stops the later steps and is reported against the database path.
        status = database.Open();
    }
    if (status != kNsfOk) {
        return Failure(databasePath, status);
    }
    // Absolute path of the folder that will hold the new database. The scratch folder is made
    // inside it and removed when scratch goes out of scope.
    const QString folder = QFileInfo(QFileInfo(databasePath).absolutePath()).absoluteFilePath();
    // QTemporaryDir replaces the trailing XXXXXX with unique characters, so two imports into the
    // same folder do not share a scratch folder.
    QTemporaryDir scratch(folder + QStringLiteral("/.vellumport-dxl-XXXXXX"));
    dxl::DxlImportResult result;
    if (scratch.isValid()) {
        result = dxl::ImportDxl(dxlPath, database, scratch.path());
    } else {
        result.error = QStringLiteral("%1: cannot make a scratch folder: %2")
                           .arg(folder, scratch.errorString());
    }
    // The close commits what the import left in hand and finishes the file: a close that
    // fails is a failed import, not a partial one.
    const NsfStatus closed = database.Close();
    // A failed close only replaces the result when the import itself succeeded, so an earlier
    // import error is the one reported.
    if (result.ok && closed != kNsfOk) {
        // A nonzero system error is shown through strerror, for example "No space left on device".
        // Otherwise the NSF status text describes the failure.
        const int error = database.GetSystemError(closed);
        result.ok = false;
        result.error = QStringLiteral("cannot write %1: %2")
                           .arg(databasePath, error != 0
                                                  ? QString::fromLocal8Bit(std::strerror(error))
                                                  : NsfStatusText(closed));
    }
    if (!result.ok) {
        // Every failure after the database was created, including a failed close, removes the
        // half-made database and its side files before reporting.
        RemoveDatabaseFile(databasePath);
        Err(QStringLiteral("vellumport-cli: %1\n").arg(result.error));
        return 1;
    }
    Out(QStringLiteral("%1: %2 documents, %3 attachments\n")
            .arg(databasePath)
            .arg(result.documents)
            .arg(result.attachments));
    // Folders are filed only when the manifest beside the DXL file was read. Without it the
    // documents are imported but not filed into any folder.
    if (result.manifestRead) {
        Out(QStringLiteral("Folders filed from %1: %2\n")
                .arg(dxl::ManifestPathFor(dxlPath))
                .arg(result.folders));
    } else {
        Out(QStringLiteral("No folder manifest beside %1: no documents filed\n").arg(dxlPath));
    }
    if (result.skippedItems > 0) {
        Out(QStringLiteral("Items of kinds the database cannot hold (left out): %1\n")
                .arg(result.skippedItems));
    }
    return 0;
}

int RunNsf(const QStringList& args) {
    // args.value(0) gives an empty string when no action was given, which leads to the message
    // listing the four actions. Each action receives the arguments that follow its name.
    const QString action = args.value(0);
    if (action == QStringLiteral("dump")) {
        return RunDump(args.mid(1));
    }
    if (action == QStringLiteral("extract")) {
        return RunExtract(args.mid(1));
    }
    if (action == QStringLiteral("export-dxl")) {
        return RunExportDxl(args.mid(1));
    }
    if (action == QStringLiteral("import-dxl")) {
        return RunImportDxl(args.mid(1));
    }
    return UsageError(action.isEmpty()
                          ? QStringLiteral("nsf: give dump, extract, export-dxl or import-dxl")
                          : QStringLiteral("nsf: unknown action '%1'").arg(action));
}

// The nsf command's name, its usage lines, its help text and RunNsf as its handler are passed to
// CliRegistration in a single object defined at namespace scope.
const CliRegistration registration({
    QStringLiteral("nsf"),
    QStringLiteral("nsf dump [--json] FILE.nsf | nsf extract FILE.nsf NOTEID DIR\n"
                   "  vellumport-cli nsf export-dxl DATABASE.nsf OUT.dxl [--folder NAME]\n"
                   "  vellumport-cli nsf import-dxl IN.dxl DATABASE.nsf"),
    QStringLiteral(
        "dump prints what the NSF store FILE.nsf holds: its title, its design notes, its\n"
        "folders with the note ids of their documents, and every document with its items in\n"
        "order and its attachments. --json prints {\"title\", \"design\": [{\"noteId\", "
        "\"class\",\n"
        "\"name\"}], \"folders\": [{\"name\", \"documents\"}], \"documents\": [{\"noteId\", "
        "\"unid\",\n"
        "\"unread\", \"items\": [{\"name\", \"type\", \"flags\", \"value\"}], \"attachments\": "
        "[{\"name\",\n"
        "\"size\", \"sha256\"}]}]}; type is text, textList, time or raw (with \"rawType\" and a "
        "base64\n"
        "value); unread is true for a document nobody has read.\n"
        "extract writes the attachments of document NOTEID into DIR under safe names, never\n"
        "replacing a file, and prints the path of each.\n"
        "export-dxl writes the documents of DATABASE.nsf (with --folder, those of folder NAME)\n"
        "as DXL for a Notes or Domino server's DXL importer, and beside OUT.dxl the folder\n"
        "manifest OUT.folders.json (folder names to document universal ids, and the\n"
        "universal ids of the unread documents); it prints how many characters XML cannot\n"
        "carry were replaced. Neither file may exist already.\n"
        "import-dxl makes the new database DATABASE.nsf from the DXL file IN.dxl: documents,\n"
        "items, attachments, and the folders and unread marks of IN.folders.json when it is\n"
        "there.\n"
        "Exit status 1 when FILE.nsf is not a store, or the note or a file cannot be read or\n"
        "written, or the DXL file is refused (not well-formed, declares entities, too large)."),
    &RunNsf,
});

}  // namespace

}  // namespace vp::cli
