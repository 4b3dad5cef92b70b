/*
 * Turns a JSON template definition into a new NSF store. BuildTemplateStore parses the JSON, opens
 * a scratch file beside the output and lays down the schema. Then, in one transaction, WriteDesign
 * checks each form, view and folder and stores it through InsertDesignNote: one row in notes, plus
 * one row in items per design item. The scratch file is renamed onto the output path only after
 * the commit succeeds; on any failure it is removed instead. Failures come back as a status, and
 * when errorText is given, as a reason, with NsfStatusText filling in when nothing more specific
 * was set.
 */
#include "platform/notes/nsf_template_builder.h"

#include <stdio.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "platform/notes/ln_database.h"
#include "platform/notes/ln_item.h"
#include "platform/notes/nsf_connection.h"

namespace vp {

namespace {

// A Text item stores only texts[0], and an empty list stores an empty string. A TextList item
// stores the whole list as a compact JSON array.
struct DesignItem {
    const char* name;
    NsfItemKind kind;
    QStringList texts;
};

// Compact output has no spaces or line breaks: {"A","B"} becomes the bytes ["A","B"].
QByteArray JsonArray(const QStringList& texts) {
    return QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
}

// Inserts one design note with its items; inside the caller's transaction.
NsfStatus InsertDesignNote(nsf::Connection& connection, const char* noteClass, const QString& name,
                           const std::vector<DesignItem>& items) {
    const QByteArray now = nsf::NowText();
    const QByteArray unid = nsf::NewUniversalId();
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray classBytes(noteClass);
    // ?4 is used twice, so created and modified get the same timestamp from the single binding
    // below.
    nsf::Statement note(connection.Handle(),
                        "INSERT INTO notes (unid, note_class, name, created, modified) "
                        "VALUES (?1, ?2, ?3, ?4, ?4)");
    note.BindText(1, unid);
    note.BindText(2, classBytes);
    note.BindText(3, nameBytes);
    note.BindText(4, now);
    // Any result other than SQLITE_DONE is mapped to an NsfStatus and returned at once. The
    // caller's rollback then removes whatever this note had already inserted.
    int rc = note.Step();
    if (rc != SQLITE_DONE) {
        return nsf::StatusFromSqlite(rc);
    }
    // This rowid links every item row to its note. It has to be read before any other insert on
    // this connection changes it.
    const std::int64_t noteId = sqlite3_last_insert_rowid(connection.Handle());
    // One prepared statement serves all items. Reset readies it for another step, and every
    // placeholder is bound again on each round.
    nsf::Statement insert(connection.Handle(),
                          "INSERT INTO items (note_id, seq, name, kind, type, flags, value) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)");
    // seq keeps the order given, starting at 0. For a form, $Title, $Fields and $FieldTypes get 0,
    // 1 and 2.
    std::int64_t seq = 0;
    for (const DesignItem& item : items) {
        const bool isList = item.kind == NsfItemKind::TextList;
        const QByteArray itemName(item.name);
        const QByteArray kind = isList ? QByteArrayLiteral("textList") : QByteArrayLiteral("text");
        const QByteArray value = isList ? JsonArray(item.texts) : item.texts.value(0).toUtf8();
        insert.Reset();
        insert.BindInt(1, noteId);
        insert.BindInt(2, seq++);
        insert.BindText(3, itemName);
        insert.BindText(4, kind);
        // The numeric type constant is stored beside the kind word in ?4; flags is always 0 for
        // design items.
        insert.BindInt(5, isList ? kNsfTypeTextList : kNsfTypeText);
        insert.BindText(6, value);
        rc = insert.Step();
        if (rc != SQLITE_DONE) {
            return nsf::StatusFromSqlite(rc);
        }
    }
    return kNsfOk;
}

// Each column adds one entry to both lists at the same index, with "" for a missing title or item,
// so the lists stay the same length. For example, [{"title":"Who","item":"From"}] gives
// $ColumnTitles ["Who"] and $ColumnItems ["From"]. A view or folder without columns still gets
// both items, empty.
void AddColumns(const QJsonObject& object, std::vector<DesignItem>* items) {
    QStringList titles;
    QStringList itemNames;
    for (const QJsonValue& column : object.value(QStringLiteral("columns")).toArray()) {
        titles << column.toObject().value(QStringLiteral("title")).toString();
        itemNames << column.toObject().value(QStringLiteral("item")).toString();
    }
    items->push_back({"$ColumnTitles", NsfItemKind::TextList, titles});
    items->push_back({"$ColumnItems", NsfItemKind::TextList, itemNames});
}

// Overwrites any reason already in errorText, then passes status through, so a failure can be
// written as return Fail(...).
NsfStatus Fail(NsfStatus status, const QString& reason, QString* errorText) {
    if (errorText != nullptr) {
        *errorText = reason;
    }
    return status;
}

// Forms are written first, then views, then folders. The first problem stops the writing and
// returns its status and reason; the caller does the rollback.
NsfStatus WriteDesign(nsf::Connection& connection, const QJsonObject& root, QString* errorText) {
    const QStringList fieldTypes = {QStringLiteral("text"), QStringLiteral("textList"),
                                    QStringLiteral("time"), QStringLiteral("richText")};
    // Views and folders share one namespace, so a folder named like a view is refused with
    // kNsfFolderExists.
    QSet<QString> viewFolderNames;
    // An empty name is refused for every kind. Duplicates are checked only among views and
    // folders, so two forms with the same name are not caught here.
    auto checkName = [&](const QString& kind, const QString& name, bool viewOrFolder) -> NsfStatus {
        if (name.isEmpty()) {
            return Fail(kNsfInvalidArgument, kind + QStringLiteral(" without a name"), errorText);
        }
        if (viewOrFolder && viewFolderNames.contains(name)) {
            return Fail(kNsfFolderExists, QStringLiteral("two views or folders named ") + name,
                        errorText);
        }
        if (viewOrFolder) {
            viewFolderNames.insert(name);
        }
        return kNsfOk;
    };
    for (const QJsonValue& value : root.value(QStringLiteral("forms")).toArray()) {
        const QJsonObject form = value.toObject();
        const QString name = form.value(QStringLiteral("name")).toString();
        if (NsfStatus status = checkName(QStringLiteral("a form"), name, false); status != kNsfOk) {
            return status;
        }
        QStringList names;
        QStringList types;
        for (const QJsonValue& field : form.value(QStringLiteral("fields")).toArray()) {
            const QString fieldName = field.toObject().value(QStringLiteral("name")).toString();
            const QString type = field.toObject().value(QStringLiteral("type")).toString();
            // A bad field stops the whole build. For example, type "number" for field Age in form
            // Memo fails with "form Memo: field 'Age' needs a name and one of the types text,
            // textList, time, richText".
            if (fieldName.isEmpty() || !fieldTypes.contains(type)) {
                return Fail(
                    kNsfInvalidArgument,
                    QStringLiteral("form %1: field '%2' needs a name and one of the types %3")
                        .arg(name, fieldName, fieldTypes.join(QStringLiteral(", "))),
                    errorText);
            }
            names << fieldName;
            types << type;
        }
        // Field names and field types are parallel lists: index k of each describes field k.
        const NsfStatus status = InsertDesignNote(connection, "form", name,
                                                  {{"$Title", NsfItemKind::Text, {name}},
                                                   {"$Fields", NsfItemKind::TextList, names},
                                                   {"$FieldTypes", NsfItemKind::TextList, types}});
        if (status != kNsfOk) {
            return Fail(status, QStringLiteral("form ") + name + QStringLiteral(" not stored"),
                        errorText);
        }
    }
    // One loop serves both classes. noteClass is also the note_class that gets stored and the kind
    // word used in messages.
    for (const char* noteClass : {"view", "folder"}) {
        const bool isView = qstrcmp(noteClass, "view") == 0;
        const QString key = isView ? QStringLiteral("views") : QStringLiteral("folders");
        for (const QJsonValue& value : root.value(key).toArray()) {
            const QJsonObject object = value.toObject();
            const QString name = object.value(QStringLiteral("name")).toString();
            if (NsfStatus status = checkName(QString::fromLatin1(noteClass), name, true);
                status != kNsfOk) {
                return status;
            }
            // This runs after the duplicate test, so a duplicate reports kNsfFolderExists even
            // when its name would also fail here.
            if (!IsValidFolderName(name)) {
                return Fail(kNsfBadFolderName, QStringLiteral("bad view or folder name ") + name,
                            errorText);
            }
            std::vector<DesignItem> items = {{"$Title", NsfItemKind::Text, {name}}};
            // Only views get $Selection, stored second. A view's items are therefore $Title,
            // $Selection, $ColumnTitles and $ColumnItems at seq 0 to 3; a folder's are $Title,
            // $ColumnTitles and $ColumnItems at 0 to 2. A missing selection stores an empty text.
            if (isView) {
                items.push_back({"$Selection",
                                 NsfItemKind::Text,
                                 {object.value(QStringLiteral("selection")).toString()}});
            }
            AddColumns(object, &items);
            const NsfStatus status = InsertDesignNote(connection, noteClass, name, items);
            if (status != kNsfOk) {
                return Fail(status, name + QStringLiteral(" not stored"), errorText);
            }
        }
    }
    return kNsfOk;
}

}  // namespace

NsfStatus BuildTemplateStore(const QByteArray& definition, const QString& outputPath,
                             QString* errorText) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(definition, &parseError);
    // Anything but a top-level object fails, including a JSON array that parsed without error. For
    // such input the parse part of the message can carry no real error.
    if (!document.isObject()) {
        return Fail(kNsfInvalidArgument,
                    QStringLiteral("the definition is not a JSON object: ") +
                        parseError.errorString() +
                        QStringLiteral(" at offset %1").arg(parseError.offset),
                    errorText);
    }
    const QJsonObject root = document.object();
    // A missing title becomes an empty string, which is passed on to CreateSchema.
    const QString title = root.value(QStringLiteral("title")).toString();

    // encodeName gives the path in the file system's encoding, which ::rename needs. The scratch
    // name is the output name plus ".building", so memo.ntf becomes memo.ntf.building.
    const QByteArray output = QFile::encodeName(outputPath);
    const QByteArray scratch = output + ".building";
    // Removes a scratch file left from an earlier failed run, so the build starts from no file at
    // all.
    QFile::remove(QFile::decodeName(scratch));
    NsfStatus status;
    {
        // The enclosing braces end the connection's life before the rename, so the store is closed
        // when it is moved or removed.
        std::unique_ptr<nsf::Connection> connection;
        status = nsf::Connection::Open(scratch, nsf::Connection::Mode::Create, &connection);
        if (status == kNsfOk) {
            status = nsf::CreateSchema(*connection, title);
        }
        // When Open or CreateSchema fails, the else branch below sets the generic sentence, unless
        // a reason was already given.
        if (status == kNsfOk) {
            status = connection->Begin();
            if (status == kNsfOk) {
                status = WriteDesign(*connection, root, errorText);
                if (status == kNsfOk) {
                    status = connection->Commit();
                }
                // Rollback runs both when WriteDesign fails and when Commit itself fails. Its own
                // result is not checked, because the scratch file is deleted afterwards anyway.
                if (status != kNsfOk) {
                    connection->Rollback();
                }
            }
        } else if (errorText != nullptr && errorText->isEmpty()) {
            *errorText = NsfStatusText(status);
        }
    }
    // The move is attempted only when everything before it succeeded. On POSIX systems it replaces
    // an existing output file in one step.
    if (status == kNsfOk && ::rename(scratch.constData(), output.constData()) != 0) {
        status =
            Fail(kNsfCannotCreate, QStringLiteral("cannot move the store into place"), errorText);
    }
    // On any failure, including a failed move, the scratch file is deleted. errorText then holds
    // at least the generic sentence for the status.
    if (status != kNsfOk) {
        QFile::remove(QFile::decodeName(scratch));
        if (errorText != nullptr && errorText->isEmpty()) {
            *errorText = NsfStatusText(status);
        }
    }
    return status;
}

}  // namespace vp
