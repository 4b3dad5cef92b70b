/*
 * Writes the documents of an NSF database, or of one of its folders, as a DXL file, together with
 * a manifest of folders and unread documents. ExportDxl opens the database with NsfReader, refuses
 * targets that already exist, and streams XML through Writer, a libxml2 text writer over a
 * QSaveFile. Each note goes to Exporter, which writes its items, turns a Body given as text or as
 * HTML pieces into rich text carrying the attachment references, and appends one $FILE item per
 * attachment, base64-encoded by Base64Lines. A failure or a stop from the progress callback
 * cancels the save file; the DXL is committed only after the manifest.
 */
#include "platform/dxl/dxl_exporter.h"

#include <libxml/xmlwriter.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <array>
#include <vector>

#include "platform/dxl/dxl_manifest.h"
#include "platform/dxl/dxl_text.h"
#include "platform/notes/nsf_reader.h"

namespace vp::dxl {

namespace {

// The raw item type of an HTML body: UTF-16 code units, little-endian, no byte-order mark.
constexpr int kHtmlItemType = 21;
// The flag the document writer gives the raw pieces of an HTML body.
constexpr std::uint32_t kHtmlPieceFlag = 8;
// The document writer keeps an HTML body below this many bytes in one item, and cuts a longer
// one into items of kHtmlPieceBytes.
constexpr qsizetype kHtmlWholeLimit = 0xFFFE;
constexpr qsizetype kHtmlPieceBytes = 0x8000;
// Base64 lines of 76 characters.
constexpr qsizetype kBase64LineBytes = 57;

// Pairs an item flag bit with the DXL attribute that stands for it.
struct FlagAttribute {
    std::uint32_t bit;
    const char* attribute;
};
// The item flags DXL carries as item attributes.
constexpr std::array<FlagAttribute, 8> kFlagAttributes{{{0x0001, "sign"},
                                                        {0x0002, "seal"},
                                                        {0x0004, "summary"},
                                                        {0x0020, "authors"},
                                                        {0x0040, "names"},
                                                        {0x0100, "placeholder"},
                                                        {0x0200, "protected"},
                                                        {0x0400, "readers"}}};

std::uint32_t CarriedFlags() {
    // The OR of every bit in kFlagAttributes; WriteItemStart counts any flag outside it in
    // itemsWithUncarriedFlags.
    std::uint32_t mask = 0;
    for (const FlagAttribute& flag : kFlagAttributes) {
        mask |= flag.bit;
    }
    return mask;
}

bool IsHtmlPiece(const NsfItemRecord& item, std::uint32_t flags) {
    // The flags must equal the first piece's exactly, so a piece with different flags ends the
    // run, and they must include the piece flag.
    return item.kind == NsfItemKind::Raw && item.type == kHtmlItemType && item.flags == flags &&
           (flags & kHtmlPieceFlag) != 0;
}

// Whether the pieces first..last (of total bytes) are cut as the document writer cuts an HTML
// body: fewer than 65,534 bytes in one piece, more in pieces of 32,768 bytes and the rest.
bool IsCutAsTheWriterCuts(const std::vector<NsfItemRecord>& items, std::size_t first,
                          std::size_t last, qsizetype total) {
    // UTF-16 needs an even byte count, and an empty body is never taken as cut by the writer.
    if (total % 2 != 0 || total == 0) {
        return false;
    }
    // Below the limit the writer uses a single item, so two or more pieces cannot come from it.
    if (total < kHtmlWholeLimit) {
        return first == last;
    }
    // E.g. 70,000 bytes as 32,768 + 32,768 + 4,464 passes; 65,534 bytes in one piece fails,
    // because at or above the limit the writer always cuts.
    for (std::size_t piece = first; piece < last; ++piece) {
        if (items[piece].raw.size() != kHtmlPieceBytes) {
            return false;
        }
    }
    const qsizetype rest = items[last].raw.size();
    // The last piece holds 1 to 32,768 bytes: it may be full but not empty.
    return rest > 0 && rest <= kHtmlPieceBytes;
}

// The file names of a document's attachments: a note holds each file name once, so a name
// that comes again gets " (2)", " (3)", ... before its extension. The attachmentref keeps the
// attachment's own name as its display name.
QStringList UniqueFileNames(const std::vector<NsfAttachmentRecord>& attachments) {
    QStringList names;
    QSet<QString> taken;
    // Every original name is reserved first, so a generated name never takes a name that a later
    // attachment holds as its own. E.g. "a.txt", "a.txt", "a (2).txt" gives "a.txt", "a (3).txt",
    // "a (2).txt".
    for (const NsfAttachmentRecord& attachment : attachments) {
        taken.insert(attachment.name);
    }
    QSet<QString> used;
    for (const NsfAttachmentRecord& attachment : attachments) {
        QString name = attachment.name;
        if (used.contains(name)) {
            // dot > 0 means a name like ".profile" has no extension and becomes ".profile (2)".
            const qsizetype dot = name.lastIndexOf(u'.');
            const QString base = dot > 0 ? name.left(dot) : name;
            const QString extension = dot > 0 ? name.mid(dot) : QString();
            for (int n = 2; used.contains(name) || taken.contains(name); ++n) {
                name = base + QStringLiteral(" (%1)").arg(n) + extension;
            }
        }
        used.insert(name);
        names << name;
    }
    return names;
}

// libxml output callback: a short write returns -1, which libxml treats as an error, so Check sees
// it.
int WriteToSaveFile(void* context, const char* buffer, int length) {
    auto* file = static_cast<QSaveFile*>(context);
    return file->write(buffer, length) == length ? length : -1;
}

// Closing is left to QSaveFile, through commit or cancelWriting, so the buffer's close callback
// does nothing.
int CloseNothing(void*) {
    return 0;
}

// xmlTextWriter with every text made XML-safe and every failure remembered.
class Writer {
public:
    // replaced points at the result's counter and is handed to XmlSafe with every text written.
    Writer(QSaveFile* file, std::int64_t* replaced) : replaced_(replaced) {
        xmlOutputBufferPtr output =
            xmlOutputBufferCreateIO(&WriteToSaveFile, &CloseNothing, file, nullptr);
        if (output != nullptr) {
            writer_ = xmlNewTextWriter(output);  // owns output from here
            if (writer_ == nullptr) {
                xmlOutputBufferClose(output);
            }
        }
        // If either creation failed, Failed reports it from the start.
        failed_ = writer_ == nullptr;
    }
    ~Writer() {
        if (writer_ != nullptr) {
            xmlFreeTextWriter(writer_);
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool Failed() const { return failed_; }

    void StartDocument() { Check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr)); }
    void EndDocument() {
        // The flush pushes libxml's buffered output into the QSaveFile before ExportDxl commits or
        // cancels it.
        Check(xmlTextWriterEndDocument(writer_));
        Check(xmlTextWriterFlush(writer_));
    }
    void Start(const char* name) { Check(xmlTextWriterStartElement(writer_, Name(name))); }
    void End() { Check(xmlTextWriterEndElement(writer_)); }
    void Attribute(const char* name, const QString& value) {
        const QByteArray utf8 = XmlSafe(value, replaced_).toUtf8();
        Check(xmlTextWriterWriteAttribute(writer_, Name(name), Name(utf8.constData())));
    }
    void Text(const QString& text) {
        if (text.isEmpty()) {
            return;
        }
        const QByteArray utf8 = XmlSafe(text, replaced_).toUtf8();
        // XmlSafe runs before libxml escapes the text, so characters XML cannot hold are dealt
        // with first.
        Check(xmlTextWriterWriteString(writer_, Name(utf8.constData())));
    }
    // Bytes that need no escaping (base64, line feeds between elements).
    void Raw(QByteArrayView bytes) {
        if (!bytes.isEmpty()) {
            // Written without any escaping, so only bytes built by this code come here.
            Check(xmlTextWriterWriteRawLen(writer_, Name(bytes.data()),
                                           static_cast<int>(bytes.size())));
        }
    }
    void Element(const char* name, const QString& text) {
        Start(name);
        Text(text);
        End();
    }

private:
    static const xmlChar* Name(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
    // libxml signals errors with negative results; failed_ never resets, so one check at the end
    // covers the whole document.
    void Check(int result) {
        if (result < 0) {
            failed_ = true;
        }
    }

    xmlTextWriterPtr writer_ = nullptr;
    std::int64_t* replaced_;
    bool failed_ = false;
};

// Base64 in lines, fed piece by piece; holds less than one line between pieces.
class Base64Lines {
public:
    explicit Base64Lines(Writer& writer) : writer_(writer) {}
    void Add(QByteArrayView piece) {
        pending_.append(piece);
        // Only whole 57-byte lines are encoded, so no '=' padding appears mid-stream. E.g. 100
        // pending bytes emit one 76-character line and keep 43 bytes.
        const qsizetype whole = pending_.size() / kBase64LineBytes * kBase64LineBytes;
        Emit(QByteArrayView(pending_).first(whole));
        pending_.remove(0, whole);
    }
    void Finish() {
        // The remainder, under 57 bytes, becomes the last and only padded line.
        Emit(pending_);
        pending_.clear();
    }

private:
    void Emit(QByteArrayView bytes) {
        if (bytes.isEmpty()) {
            return;
        }
        const QByteArray encoded = bytes.toByteArray().toBase64();
        QByteArray lines;
        // The reserve holds the base64 plus one line feed per 76 characters, with room for a final
        // line.
        lines.reserve(encoded.size() + encoded.size() / 76 + 2);
        for (qsizetype at = 0; at < encoded.size(); at += 76) {
            lines.append(
                QByteArrayView(encoded).sliced(at, std::min<qsizetype>(76, encoded.size() - at)));
            lines.append('\n');
        }
        writer_.Raw(lines);
    }

    Writer& writer_;
    QByteArray pending_;
};

class Exporter {
public:
    Exporter(NsfReader& reader, Writer& writer, DxlExportResult& result)
        : reader_(reader), writer_(writer), result_(result) {}

    NsfStatus WriteDocument(const NsfNoteRecord& note);

private:
    // ignored lists bits the caller sets on purpose, which are left out of the uncarried-flag
    // count.
    void WriteItemStart(const QString& name, std::uint32_t flags, std::uint32_t ignored = 0);
    void WriteValueItem(const NsfItemRecord& item);
    void WriteRichText(const QString& name, std::uint32_t flags, std::uint32_t ignored,
                       const QStringList& paragraphs, bool html, const NsfNoteRecord* refs);
    NsfStatus WriteFileItem(const NsfAttachmentRecord& attachment, const QString& fileName);

    NsfReader& reader_;
    Writer& writer_;
    DxlExportResult& result_;
    QStringList fileNames_;  // of the document's attachments, in order
};

void Exporter::WriteItemStart(const QString& name, std::uint32_t flags, std::uint32_t ignored) {
    writer_.Start("item");
    writer_.Attribute("name", name);
    for (const FlagAttribute& flag : kFlagAttributes) {
        if ((flags & flag.bit) != 0) {
            writer_.Attribute(flag.attribute, QStringLiteral("true"));
        }
    }
    // E.g. flags 0x0004 | 0x0008 with nothing ignored are counted, since 0x0008 is not carried; an
    // HTML body passes kHtmlPieceFlag as ignored.
    if ((flags & ~(CarriedFlags() | ignored)) != 0) {
        ++result_.itemsWithUncarriedFlags;
    }
}

void Exporter::WriteValueItem(const NsfItemRecord& item) {
    WriteItemStart(item.name, item.flags);
    switch (item.kind) {
        case NsfItemKind::Text:
            // value(0) yields an empty string for an item without values, giving an empty text
            // element.
            writer_.Element("text", item.texts.value(0));
            break;
        case NsfItemKind::TextList:
            writer_.Start("textlist");
            for (const QString& text : item.texts) {
                writer_.Element("text", text);
            }
            writer_.End();
            break;
        case NsfItemKind::Time:
            // One value writes a single datetime; any other count, zero included, writes a list.
            if (item.texts.size() == 1) {
                writer_.Element("datetime", ItemTimeToDxl(item.texts.front()));
            } else {
                writer_.Start("datetimelist");
                for (const QString& text : item.texts) {
                    writer_.Element("datetime", ItemTimeToDxl(text));
                }
                writer_.End();
            }
            break;
        case NsfItemKind::Raw: {
            writer_.Start("rawitemdata");
            writer_.Attribute("type", QString::number(item.type));
            Base64Lines base64(writer_);
            writer_.Raw("\n");
            base64.Add(item.raw);
            base64.Finish();
            writer_.End();
            break;
        }
    }
    writer_.End();
    writer_.Raw("\n");
}

void Exporter::WriteRichText(const QString& name, std::uint32_t flags, std::uint32_t ignored,
                             const QStringList& paragraphs, bool html, const NsfNoteRecord* refs) {
    WriteItemStart(name, flags, ignored);
    writer_.Start("richtext");
    // Each paragraph is one par; an HTML paragraph sits in a run marked html so its markup stays
    // text.
    for (const QString& paragraph : paragraphs) {
        writer_.Start("par");
        if (html) {
            writer_.Start("run");
            writer_.Attribute("html", QStringLiteral("true"));
            writer_.Text(paragraph);
            writer_.End();
        } else {
            writer_.Text(paragraph);
        }
        writer_.End();
    }
    if (refs != nullptr) {
        // Indexes match fileNames_, since both follow note.attachments in order. name is the
        // renamed file and displayname the attachment's own name.
        for (std::size_t i = 0; i < refs->attachments.size(); ++i) {
            writer_.Start("par");
            writer_.Start("attachmentref");
            writer_.Attribute("name", fileNames_[i]);
            writer_.Attribute("displayname", refs->attachments[i].name);
            writer_.End();
            writer_.End();
        }
    }
    // Closes richtext, then item.
    writer_.End();
    writer_.End();
    writer_.Raw("\n");
}

NsfStatus Exporter::WriteFileItem(const NsfAttachmentRecord& attachment, const QString& fileName) {
    // 0x0004 is the summary bit, so each $FILE item gets summary="true".
    WriteItemStart(QStringLiteral("$FILE"), 0x0004);
    writer_.Start("object");
    writer_.Start("file");
    writer_.Attribute("hosttype", QStringLiteral("msdos"));
    writer_.Attribute("compression", QStringLiteral("none"));
    writer_.Attribute("flags", QStringLiteral("storedindoc"));
    writer_.Attribute("encoding", QStringLiteral("none"));
    writer_.Attribute("name", fileName);
    // The record's created time serves as both created and modified.
    const QString created = NoteTimeToDxl(attachment.created);
    writer_.Start("created");
    writer_.Element("datetime", created);
    writer_.End();
    writer_.Start("modified");
    writer_.Element("datetime", created);
    writer_.End();
    writer_.Start("filedata");
    writer_.Raw("\n");
    Base64Lines base64(writer_);
    // Each piece read is encoded at once; the callback returns false once the writer has failed.
    const NsfStatus status = reader_.ReadAttachmentContent(attachment, [&](QByteArrayView piece) {
        base64.Add(piece);
        return !writer_.Failed();
    });
    // The base64 tail and the closing elements are written even after a failed read, so the
    // elements stay balanced; the status goes back to the caller.
    base64.Finish();
    writer_.End();
    writer_.End();
    writer_.End();
    writer_.End();
    writer_.Raw("\n");
    // Counted before the status is looked at, so an attachment whose read failed still adds its
    // size.
    ++result_.attachments;
    result_.attachmentBytes += attachment.size;
    return status;
}

NsfStatus Exporter::WriteDocument(const NsfNoteRecord& note) {
    // Must run before any WriteRichText, which indexes fileNames_ by attachment position.
    fileNames_ = UniqueFileNames(note.attachments);
    writer_.Start("document");
    for (const NsfItemRecord& item : note.items) {
        // The first Text item named Form supplies the attribute, which must come before any child
        // of document.
        if (item.name == QStringLiteral("Form") && item.kind == NsfItemKind::Text) {
            writer_.Attribute("form", item.texts.value(0));
            break;
        }
    }
    writer_.Raw("\n");
    writer_.Start("noteinfo");
    // The note id is written in hexadecimal.
    writer_.Attribute("noteid", QString::number(note.noteId, 16));
    writer_.Attribute("unid", note.unid);
    writer_.Attribute("sequence", QStringLiteral("1"));
    writer_.Start("created");
    writer_.Element("datetime", NoteTimeToDxl(note.created));
    writer_.End();
    writer_.Start("modified");
    writer_.Element("datetime", NoteTimeToDxl(note.modified));
    writer_.End();
    writer_.End();
    writer_.Raw("\n");

    // The attachment references go only into the first Body written as rich text; a note without
    // attachments starts as done.
    bool refsWritten = note.attachments.empty();
    const auto& items = note.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const NsfItemRecord& item = items[i];
        const bool isBody = item.name == QStringLiteral("Body");
        if (isBody && item.kind == NsfItemKind::Text) {
            WriteRichText(item.name, item.flags, 0, Paragraphs(item.texts.value(0)), false,
                          refsWritten ? nullptr : &note);
            refsWritten = true;
            continue;
        }
        // A run of consecutive Body pieces with identical flags is read as one HTML body.
        if (isBody && IsHtmlPiece(item, item.flags)) {
            // The pieces of one HTML body, in order, are one rich text item.
            std::size_t last = i;
            QByteArray utf16 = item.raw;
            while (last + 1 < items.size() && items[last + 1].name == item.name &&
                   IsHtmlPiece(items[last + 1], item.flags)) {
                utf16 += items[++last].raw;
            }
            // The pieces are joined only when they match the writer's cutting, so importing them
            // again cuts the same way.
            if (IsCutAsTheWriterCuts(items, i, last, utf16.size())) {
                const QString html = QString::fromUtf16(
                    reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
                WriteRichText(item.name, item.flags, kHtmlPieceFlag, Paragraphs(html), true,
                              refsWritten ? nullptr : &note);
                refsWritten = true;
            } else {
                // Pieces the import could not cut again the same way stay raw.
                for (std::size_t piece = i; piece <= last; ++piece) {
                    WriteValueItem(items[piece]);
                }
            }
            // Jumps to the last piece consumed; the loop's increment moves past it.
            i = last;
            continue;
        }
        WriteValueItem(item);
    }
    // No Body took the references, so an empty Body holding only them is written, keeping every
    // attachment referenced.
    if (!refsWritten) {
        WriteRichText(QStringLiteral("Body"), 0, 0, {}, false, &note);
    }
    for (std::size_t i = 0; i < note.attachments.size(); ++i) {
        // The first failed attachment returns at once, leaving the document element open;
        // ExportDxl then cancels the file.
        if (const NsfStatus status = WriteFileItem(note.attachments[i], fileNames_[i]);
            status != kNsfOk) {
            return status;
        }
    }
    writer_.End();
    writer_.Raw("\n");
    ++result_.documents;
    // Failed also covers any libxml error earlier in this document.
    return writer_.Failed() ? kNsfCannotWriteFile : kNsfOk;
}

}  // namespace

QString DxlStoppedText(std::int64_t done, std::int64_t total, const QString& dxlPath) {
    return QStringLiteral("Stopped by the user after %1 of %2 documents: %3 was not written.")
        .arg(QString::number(done), QString::number(total), dxlPath);
}

DxlExportResult ExportDxl(const QString& databasePath, const QString& dxlPath,
                          const QString& folder, const DxlExportProgress& progress) {
    DxlExportResult result;
    // Returns a copy of result, so counts gathered before the failure go back with the error.
    auto fail = [&result](const QString& error) {
        result.ok = false;
        result.error = error;
        return result;
    };
    NsfReader reader;
    NsfContents overview;
    NsfStatus status = reader.Open(databasePath);
    if (status == kNsfOk) {
        status = reader.ReadOverview(&overview);
    }
    if (status != kNsfOk) {
        return fail(QStringLiteral("%1: %2").arg(databasePath, NsfStatusText(status)));
    }
    std::int64_t folderId = 0;
    // An empty folder exports the whole database with folderId 0; for a named folder the last
    // record of that name wins.
    if (!folder.isEmpty()) {
        for (const NsfFolderRecord& record : overview.folders) {
            if (record.name == folder) {
                folderId = record.noteId;
            }
        }
        if (folderId == 0) {
            return fail(QStringLiteral("%1: the database has no folder named \"%2\"")
                            .arg(databasePath, folder));
        }
    }
    const QString manifestPath = ManifestPathFor(dxlPath);
    for (const QString& target : {dxlPath, manifestPath}) {
        // The symlink test also catches a dangling link, which exists() reports as absent.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            return fail(
                QStringLiteral("%1: the file exists already; it is never replaced").arg(target));
        }
    }

    QSaveFile file(dxlPath);
    // Without the direct-write fallback, dxlPath appears only at commit, so a cancelled export
    // leaves nothing under that name.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(
            QStringLiteral("%1: cannot create the file: %2").arg(dxlPath, file.errorString()));
    }
    std::int64_t stoppedTotal = 0;
    {
        Writer writer(&file, &result.replacedCharacters);
        writer.StartDocument();
        writer.Start("database");
        writer.Attribute("xmlns", QString::fromLatin1(kDxlNamespace));
        writer.Attribute("version", QStringLiteral("9.0"));
        writer.Attribute("title", overview.title);
        writer.Attribute("replicaid", DxlReplicaId(overview.replicaId));
        writer.Raw("\n");
        Exporter exporter(reader, writer, result);
        std::int64_t total = 0;
        // Documents are counted only when a progress callback is given; otherwise total stays 0.
        if (progress) {
            status = reader.CountDocuments(folderId, &total);
            if (status == kNsfOk && !progress(0, total)) {
                result.stopped = true;
            }
        }
        if (status == kNsfOk && !result.stopped) {
            status = reader.ReadDocuments(
                [&](const NsfNoteRecord& note) {
                    NsfStatus written = exporter.WriteDocument(note);
                    if (written == kNsfOk && progress && !progress(result.documents, total)) {
                        result.stopped = true;
                        // Any non-OK status ends ReadDocuments; result.stopped tells a stop apart
                        // from a real invalid argument.
                        written = kNsfInvalidArgument;  // ends the walk; the export is dropped
                    }
                    return written;
                },
                folderId);
        }
        stoppedTotal = total;
        // The database element is closed even after a failure or a stop.
        writer.End();
        writer.EndDocument();
        // A reader error takes precedence over a writer failure in the message.
        if (status == kNsfOk && writer.Failed()) {
            status = kNsfCannotWriteFile;
        }
    }
    if (result.stopped) {
        file.cancelWriting();
        // done counts the documents fully written before the stop.
        return fail(DxlStoppedText(result.documents, stoppedTotal, dxlPath));
    }
    if (status != kNsfOk) {
        file.cancelWriting();
        return fail(
            status == kNsfCannotWriteFile
                ? QStringLiteral("%1: cannot write the file: %2").arg(dxlPath, file.errorString())
                : QStringLiteral("%1: %2").arg(databasePath, NsfStatusText(status)));
    }

    // The manifest is built only after every document was written, and for a folder export covers
    // only that folder.
    DxlManifestWriter manifest(manifestPath, QFileInfo(dxlPath).fileName(), overview.title);
    for (const NsfFolderRecord& record : overview.folders) {
        if (folderId != 0 && record.noteId != folderId) {
            continue;
        }
        manifest.StartFolder(record.name);
        status = reader.ReadFolderUnids(record.noteId, [&manifest](const QString& unid) {
            manifest.AddDocument(unid);
            return kNsfOk;
        });
        manifest.EndFolder();
        if (status != kNsfOk) {
            file.cancelWriting();
            return fail(QStringLiteral("%1: %2").arg(databasePath, NsfStatusText(status)));
        }
    }
    status = reader.ReadUnreadUnids(
        [&manifest](const QString& unid) {
            manifest.AddUnread(unid);
            return kNsfOk;
        },
        folderId);
    if (status != kNsfOk) {
        file.cancelWriting();
        return fail(QStringLiteral("%1: %2").arg(databasePath, NsfStatusText(status)));
    }
    QString error;
    // The manifest is committed first; if the DXL commit then fails, the manifest is removed, so
    // neither file is left alone.
    if (!manifest.Commit(&error)) {
        file.cancelWriting();
        return fail(error);
    }
    if (!file.commit()) {
        QFile::remove(manifestPath);
        return fail(
            QStringLiteral("%1: cannot write the file: %2").arg(dxlPath, file.errorString()));
    }
    result.ok = true;
    result.manifestPath = manifestPath;
    return result;
}

}  // namespace vp::dxl
