#include "platform/dxl/dxl_importer.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/dxl/dxl_manifest.h"
#include "platform/dxl/dxl_text.h"
#include "platform/notes/ln_datetime.h"
#include "platform/notes/ln_note.h"
#include "platform/notes/ln_text.h"

namespace vp::dxl {

namespace {

constexpr qsizetype kReadBytes = 64 * 1024;
// Base64 text is decoded in blocks of this many characters.
constexpr qsizetype kBase64Block = 64 * 1024;

// How the document writer stores an HTML body: raw items of type 21 holding UTF-16LE code
// units, flag 8; bodies of fewer than 65,534 bytes in one item, longer ones in items of
// 32,768 bytes, the last holding the rest.
constexpr std::uint16_t kHtmlItemType = 21;
constexpr std::uint32_t kHtmlPieceFlag = 8;
constexpr qsizetype kHtmlWholeLimit = 0xFFFE;
constexpr qsizetype kHtmlPieceBytes = 0x8000;

struct FlagAttribute {
    const char* attribute;
    std::uint32_t bit;
};
constexpr FlagAttribute kFlagAttributes[] = {
    {"sign", 0x0001},  {"seal", 0x0002},        {"summary", 0x0004},   {"authors", 0x0020},
    {"names", 0x0040}, {"placeholder", 0x0100}, {"protected", 0x0200}, {"readers", 0x0400}};

enum class ValueKind { None, Text, TextList, Time, TimeList, Number, NumberList, RichText, Raw };

struct PendingItem {
    QString name;
    std::uint32_t flags = 0;
    ValueKind kind = ValueKind::None;
    QStringList values;
    QStringList paragraphs;
    bool html = false;
    int rawType = 0;
    QByteArray raw;
};

struct PendingAttachment {
    QString name;
    QString scratchPath;
};

struct PendingDocument {
    QString form;
    QString unid;
    QString created;
    QString modified;
    std::vector<PendingItem> items;
    std::vector<PendingAttachment> attachments;
    std::map<QString, QString> displayNames;  // attachment file name -> the name the icon shows
};

QString Utf8(const xmlChar* text) {
    return text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(text));
}

// Streaming base64 decoder into a file; white space is skipped.
class Base64File {
public:
    explicit Base64File(std::int64_t maxBytes) : maxBytes_(maxBytes) {}
    bool Open(const QString& path) {
        file_.setFileName(path);
        opened_ = file_.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        return opened_;
    }
    // False with a reason on malformed base64, a write failure or too much content.
    bool Add(const char* text, int length, QString* error) {
        for (int i = 0; i < length; ++i) {
            const char c = text[i];
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                continue;
            }
            pending_.append(c);
        }
        if (pending_.size() >= kBase64Block) {
            const qsizetype whole = pending_.size() / 4 * 4;
            if (!Decode(QByteArrayView(pending_).first(whole), error)) {
                return false;
            }
            pending_.remove(0, whole);
        }
        return true;
    }
    bool Finish(QString* error) {
        if (pending_.size() % 4 != 0) {
            *error = QStringLiteral("the attachment data is not complete base64");
            return false;
        }
        const bool ok = Decode(pending_, error);
        pending_.clear();
        file_.close();
        return ok;
    }
    void Discard() {
        file_.close();
        if (opened_) {
            file_.remove();
        }
    }
    std::int64_t Size() const { return size_; }
    QString Path() const { return file_.fileName(); }

private:
    bool Decode(QByteArrayView base64, QString* error) {
        if (base64.isEmpty()) {
            return true;
        }
        if (ended_) {
            *error = QStringLiteral("the attachment data has base64 after its end");
            return false;
        }
        const auto decoded = QByteArray::fromBase64Encoding(
            base64.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            *error = QStringLiteral("the attachment data is not base64");
            return false;
        }
        ended_ = base64.endsWith('=');
        size_ += decoded.decoded.size();
        if (size_ > maxBytes_) {
            *error = QStringLiteral("an attachment is larger than %1 bytes").arg(maxBytes_);
            return false;
        }
        if (file_.write(decoded.decoded) != decoded.decoded.size()) {
            *error = QStringLiteral("cannot write the scratch file %1: %2")
                         .arg(file_.fileName(), file_.errorString());
            return false;
        }
        return true;
    }

    std::int64_t maxBytes_;
    bool opened_ = false;  // only a file this object made is ever removed
    QFile file_;
    QByteArray pending_;
    std::int64_t size_ = 0;
    bool ended_ = false;
};

class Importer {
public:
    Importer(LNDatabase& database, const QString& dxlPath, const QString& scratchFolder,
             const DxlImportLimits& limits, DxlImportResult& result)
        : database_(database),
          dxlPath_(dxlPath),
          scratchFolder_(scratchFolder),
          limits_(limits),
          result_(result) {}

    bool LoadManifest();
    bool Parse();

private:
    static void OnStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*,
                        int, const xmlChar**, int attributeCount, int, const xmlChar** attributes);
    static void OnEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*);
    static void OnCharacters(void* context, const xmlChar* text, int length);
    static void OnEntityDeclaration(void* context, const xmlChar* name, int, const xmlChar*,
                                    const xmlChar*, xmlChar*);
    static void OnError(void* context, xmlErrorPtr error);

    void Start(const xmlChar* name, int attributeCount, const xmlChar** attributes);
    void End();  // of the element on top of the stack
    void Characters(const char* text, int length);
    void Fail(const QString& reason);
    QString Attribute(const char* name) const;
    QString Parent(int depth = 1) const;

    void EndValue(ValueKind single, ValueKind list);
    void EndItem();
    bool SaveDocument();
    bool AddItem(LNDocument& document, const PendingItem& item, QString* error);
    QString DocumentName() const;

    LNDatabase& database_;
    QString dxlPath_;
    QString scratchFolder_;
    DxlImportLimits limits_;
    DxlImportResult& result_;
    xmlParserCtxtPtr parser_ = nullptr;
    bool failed_ = false;

    std::vector<QString> stack_;
    std::map<QString, QString> attributes_;  // of the element being started
    std::optional<PendingDocument> document_;
    std::optional<PendingItem> item_;
    bool itemUnsupported_ = false;
    bool collecting_ = false;
    QByteArray text_;
    // Rich text
    bool paragraphHasRef_ = false;
    int refDepth_ = 0;
    // Attachments
    QString fileName_;
    std::optional<Base64File> fileData_;
    int attachmentCounter_ = 0;

    // Manifest: folders by name in order, and which folders each document goes into.
    std::vector<LNViewFolder> folders_;
    std::map<QString, std::vector<std::size_t>> foldersOfUnid_;
    std::set<QString> unread_;  // universal ids, upper case
};

QString Importer::DocumentName() const {
    if (document_ && !document_->unid.isEmpty()) {
        return QStringLiteral("document %1").arg(document_->unid);
    }
    return QStringLiteral("document %1").arg(result_.documents + 1);
}

void Importer::Fail(const QString& reason) {
    if (failed_) {
        return;
    }
    failed_ = true;
    const int line = parser_ != nullptr ? xmlSAX2GetLineNumber(parser_) : 0;
    result_.error = line > 0 ? QStringLiteral("%1: line %2: %3").arg(dxlPath_).arg(line).arg(reason)
                             : QStringLiteral("%1: %2").arg(dxlPath_, reason);
    if (parser_ != nullptr) {
        xmlStopParser(parser_);
    }
}

QString Importer::Attribute(const char* name) const {
    const auto found = attributes_.find(QString::fromLatin1(name));
    return found == attributes_.end() ? QString() : found->second;
}

QString Importer::Parent(int depth) const {
    const auto size = static_cast<int>(stack_.size());
    return size > depth ? stack_[static_cast<std::size_t>(size - 1 - depth)] : QString();
}

void Importer::OnStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int,
                       const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    auto* importer = static_cast<Importer*>(context);
    if (!importer->failed_) {
        importer->Start(localName, attributeCount, attributes);
    }
}

void Importer::OnEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* importer = static_cast<Importer*>(context);
    if (!importer->failed_) {
        importer->End();
    }
}

void Importer::OnCharacters(void* context, const xmlChar* text, int length) {
    auto* importer = static_cast<Importer*>(context);
    if (!importer->failed_) {
        importer->Characters(reinterpret_cast<const char*>(text), length);
    }
}

void Importer::OnEntityDeclaration(void* context, const xmlChar* name, int, const xmlChar*,
                                   const xmlChar*, xmlChar*) {
    auto* importer = static_cast<Importer*>(context);
    importer->Fail(QStringLiteral("the file declares the entity \"%1\"; DXL with entity "
                                  "declarations is refused")
                       .arg(Utf8(name)));
}

void Importer::OnError(void* context, xmlErrorPtr error) {
    auto* importer = static_cast<Importer*>(context);
    if (error == nullptr || error->level < XML_ERR_ERROR) {
        return;
    }
    importer->Fail(
        QStringLiteral("not well-formed XML: %1").arg(QString::fromUtf8(error->message).trimmed()));
}

void Importer::Start(const xmlChar* name, int attributeCount, const xmlChar** attributes) {
    attributes_.clear();
    // Five pointers per attribute: local name, prefix, URI, value start, value end.
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + i * 5;
        attributes_[Utf8(attribute[0])] = QString::fromUtf8(
            reinterpret_cast<const char*>(attribute[3]), attribute[4] - attribute[3]);
    }
    const QString element = Utf8(name);
    stack_.push_back(element);
    if (refDepth_ > 0) {
        ++refDepth_;
        return;
    }
    if (element == QStringLiteral("database") && stack_.size() == 1) {
        const QString title = Attribute("title");
        if (!title.isEmpty()) {
            LNString translated;
            LNStringTranslate(title, 0, &translated);
            database_.SetTitle(translated);
        }
    } else if (element == QStringLiteral("document")) {
        document_.emplace();
        document_->form = Attribute("form");
    } else if (!document_) {
        return;
    } else if (element == QStringLiteral("noteinfo")) {
        document_->unid = Attribute("unid");
    } else if (element == QStringLiteral("datetime") && !item_) {
        collecting_ = true;  // noteinfo's created or modified
        text_.clear();
    } else if (element == QStringLiteral("item") && Parent() == QStringLiteral("document")) {
        item_.emplace();
        itemUnsupported_ = false;
        item_->name = Attribute("name");
        for (const FlagAttribute& flag : kFlagAttributes) {
            if (Attribute(flag.attribute) == QStringLiteral("true")) {
                item_->flags |= flag.bit;
            }
        }
    } else if (!item_) {
        return;
    } else if (element == QStringLiteral("text") || element == QStringLiteral("datetime") ||
               element == QStringLiteral("number")) {
        collecting_ = true;
        text_.clear();
    } else if (element == QStringLiteral("textlist")) {
        item_->kind = ValueKind::TextList;
    } else if (element == QStringLiteral("datetimelist")) {
        item_->kind = ValueKind::TimeList;
    } else if (element == QStringLiteral("numberlist")) {
        item_->kind = ValueKind::NumberList;
    } else if (element == QStringLiteral("richtext")) {
        item_->kind = ValueKind::RichText;
    } else if (element == QStringLiteral("par")) {
        paragraphHasRef_ = false;
        collecting_ = true;
        text_.clear();
    } else if (element == QStringLiteral("run")) {
        if (Attribute("html") == QStringLiteral("true")) {
            item_->html = true;
        }
    } else if (element == QStringLiteral("break")) {
        text_.append('\n');
    } else if (element == QStringLiteral("attachmentref")) {
        paragraphHasRef_ = true;
        if (!Attribute("name").isEmpty() && !Attribute("displayname").isEmpty()) {
            document_->displayNames[Attribute("name")] = Attribute("displayname");
        }
        refDepth_ = 1;  // its caption is no text of the paragraph
    } else if (element == QStringLiteral("rawitemdata")) {
        item_->kind = ValueKind::Raw;
        item_->rawType = Attribute("type").toInt();
        collecting_ = true;
        text_.clear();
    } else if (element == QStringLiteral("object")) {
        item_->kind = ValueKind::None;
    } else if (element == QStringLiteral("file") && Parent() == QStringLiteral("object")) {
        fileName_ = Attribute("name");
        if (Attribute("compression") != QStringLiteral("none") &&
            !Attribute("compression").isEmpty()) {
            Fail(QStringLiteral("%1: the attachment \"%2\" is compressed (%3); only "
                                "uncompressed attachments can be read")
                     .arg(DocumentName(), fileName_, Attribute("compression")));
        }
    } else if (element == QStringLiteral("filedata")) {
        fileData_.emplace(limits_.maxAttachmentBytes);
        // A name no file in the scratch folder has yet.
        QString path;
        do {
            path = QStringLiteral("%1/attachment-%2").arg(scratchFolder_).arg(++attachmentCounter_);
        } while (QFileInfo::exists(path) && attachmentCounter_ < 1000000);
        if (!fileData_->Open(path)) {
            Fail(QStringLiteral("cannot create the scratch file %1").arg(path));
        }
    } else if (Parent() == QStringLiteral("item")) {
        itemUnsupported_ = true;  // a value type the store cannot hold
    }
}

void Importer::Characters(const char* text, int length) {
    if (refDepth_ > 0) {
        return;
    }
    if (fileData_) {
        QString error;
        if (!fileData_->Add(text, length, &error)) {
            Fail(QStringLiteral("%1: %2").arg(DocumentName(), error));
        }
        return;
    }
    if (!collecting_) {
        return;
    }
    if (text_.size() + length > limits_.maxValueBytes) {
        Fail(QStringLiteral("%1: a value is longer than %2 bytes")
                 .arg(DocumentName())
                 .arg(limits_.maxValueBytes));
        return;
    }
    text_.append(text, length);
}

void Importer::EndValue(ValueKind single, ValueKind list) {
    QString value = QString::fromUtf8(text_);
    collecting_ = false;
    if (single == ValueKind::Time) {
        const QString time = ItemTimeFromDxl(value);
        if (time.isEmpty()) {
            Fail(QStringLiteral("%1: item \"%2\": \"%3\" is not a date-time")
                     .arg(DocumentName(), item_->name, value.trimmed()));
            return;
        }
        value = time;
    } else if (single == ValueKind::Number) {
        value = value.trimmed();
    }
    if (item_->kind != list) {
        item_->kind = single;
    }
    item_->values << value;
}

void Importer::End() {
    const QString element = stack_.back();
    stack_.pop_back();
    if (refDepth_ > 0) {
        --refDepth_;
        return;
    }
    if (!document_) {
        return;
    }
    if (element == QStringLiteral("document")) {
        if (SaveDocument()) {
            ++result_.documents;
        }
        document_.reset();
    } else if (element == QStringLiteral("datetime") && !item_) {
        collecting_ = false;
        const QString time = NoteTimeFromDxl(QString::fromUtf8(text_));
        if (Parent(0) == QStringLiteral("created")) {
            document_->created = time;
        } else if (Parent(0) == QStringLiteral("modified")) {
            document_->modified = time;
        }
    } else if (!item_) {
        return;
    } else if (element == QStringLiteral("item")) {
        EndItem();
    } else if (element == QStringLiteral("text") || element == QStringLiteral("datetime") ||
               element == QStringLiteral("number")) {
        const QString parent = stack_.back();
        if (parent == QStringLiteral("created") || parent == QStringLiteral("modified")) {
            collecting_ = false;  // an attachment's times: the store keeps its own
        } else if (element == QStringLiteral("text")) {
            EndValue(ValueKind::Text, ValueKind::TextList);
        } else if (element == QStringLiteral("datetime")) {
            EndValue(ValueKind::Time, ValueKind::TimeList);
        } else {
            EndValue(ValueKind::Number, ValueKind::NumberList);
        }
    } else if (element == QStringLiteral("par")) {
        collecting_ = false;
        const QString text = QString::fromUtf8(text_);
        // A paragraph that only shows attachment icons is no line of the text.
        if (!(paragraphHasRef_ && text.trimmed().isEmpty())) {
            item_->paragraphs << text;
        }
    } else if (element == QStringLiteral("rawitemdata")) {
        collecting_ = false;
        QByteArray compact = text_;
        compact.replace('\n', QByteArray()).replace('\r', QByteArray()).replace(' ', QByteArray());
        const auto strict =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!strict) {
            Fail(QStringLiteral("%1: item \"%2\": the raw data is not base64")
                     .arg(DocumentName(), item_->name));
            return;
        }
        item_->raw = strict.decoded;
    } else if (element == QStringLiteral("filedata")) {
        QString error;
        if (!fileData_->Finish(&error)) {
            Fail(QStringLiteral("%1: %2").arg(DocumentName(), error));
            return;
        }
        document_->attachments.push_back({fileName_, fileData_->Path()});
        fileData_.reset();
    }
}

void Importer::EndItem() {
    PendingItem item = std::move(*item_);
    item_.reset();
    const bool isFile = item.name == QStringLiteral("$FILE");
    if (isFile && item.kind == ValueKind::None) {
        return;  // the attachment is recorded already
    }
    if (itemUnsupported_ || item.kind == ValueKind::None) {
        ++result_.skippedItems;
        return;
    }
    if (item.kind == ValueKind::RichText && item.paragraphs.isEmpty()) {
        return;  // only the attachments' icons
    }
    document_->items.push_back(std::move(item));
}

bool Importer::AddItem(LNDocument& document, const PendingItem& item, QString* error) {
    LNString name;
    LNStringTranslate(item.name, 0, &name);
    NsfStatus status = kNsfOk;
    switch (item.kind) {
        case ValueKind::Text:
        case ValueKind::Number:
        case ValueKind::TextList:
        case ValueKind::NumberList: {
            LNText value;
            for (const QString& text : item.values) {
                LNString entry;
                LNStringTranslate(text, 0, &entry);
                value << entry;
            }
            status = document.CreateItem(name, value, item.flags, kItemAppend);
            break;
        }
        case ValueKind::Time:
        case ValueKind::TimeList: {
            static const QRegularExpression pattern(QStringLiteral(
                "^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{2}))?)?$"));
            LNDatetimes value;
            for (const QString& text : item.values) {
                const QRegularExpressionMatch match = pattern.match(text);
                LNDatetime datetime;
                status = datetime.SetDate(match.captured(2).toInt(), match.captured(3).toInt(),
                                          match.captured(1).toInt());
                if (status == kNsfOk && match.capturedLength(4) > 0) {
                    status = datetime.SetTime(match.captured(4).toInt(), match.captured(5).toInt(),
                                              match.captured(6).toInt(), match.captured(7).toInt());
                }
                if (status == kNsfOk) {
                    status = value.Append(datetime);
                }
                if (status != kNsfOk) {
                    break;
                }
            }
            if (status == kNsfOk) {
                status = document.CreateItem(name, value, item.flags, kItemAppend);
            }
            break;
        }
        case ValueKind::RichText: {
            const QString text = item.paragraphs.join(u'\n');
            if (!item.html) {
                LNText value;
                LNString entry;
                LNStringTranslate(text, 0, &entry);
                value << entry;
                status = document.CreateItem(name, value, item.flags, kItemAppend);
                break;
            }
            const QByteArrayView utf16(reinterpret_cast<const char*>(text.utf16()),
                                       text.size() * qsizetype(sizeof(char16_t)));
            const qsizetype pieceBytes = utf16.size() < kHtmlWholeLimit
                                             ? std::max<qsizetype>(utf16.size(), 1)
                                             : kHtmlPieceBytes;
            for (qsizetype at = 0; at < utf16.size() && status == kNsfOk; at += pieceBytes) {
                const QByteArrayView piece =
                    utf16.sliced(at, std::min(pieceBytes, utf16.size() - at));
                status = document.CreateItem(name, kHtmlItemType, piece.data(),
                                             static_cast<std::uint32_t>(piece.size()),
                                             item.flags | kHtmlPieceFlag, kItemAppend);
            }
            break;
        }
        case ValueKind::Raw:
            status = document.CreateItem(
                name, static_cast<std::uint16_t>(item.rawType), item.raw.constData(),
                static_cast<std::uint32_t>(item.raw.size()), item.flags, kItemAppend);
            break;
        case ValueKind::None:
            break;
    }
    if (status != kNsfOk) {
        *error = QStringLiteral("cannot write the item \"%1\": %2")
                     .arg(item.name, NsfStatusText(status));
        return false;
    }
    return true;
}

bool Importer::SaveDocument() {
    PendingDocument& pending = *document_;
    auto cleanUp = [&pending]() {
        for (const PendingAttachment& attachment : pending.attachments) {
            QFile::remove(attachment.scratchPath);
        }
    };
    LNDocument document;
    NsfStatus status = database_.CreateDocument(&document);
    if (status == kNsfOk && !pending.unid.isEmpty()) {
        status = document.SetIdentity(pending.unid, pending.created, pending.modified);
        if (status == kNsfInvalidArgument) {
            status = document.SetIdentity(pending.unid, QString(), QString());
        }
    }
    if (status != kNsfOk) {
        cleanUp();
        Fail(QStringLiteral("%1: %2").arg(DocumentName(), NsfStatusText(status)));
        return false;
    }
    bool hasForm = false;
    for (const PendingItem& item : pending.items) {
        hasForm = hasForm || item.name == QStringLiteral("Form");
    }
    QString error;
    if (!hasForm && !pending.form.isEmpty()) {
        PendingItem form;
        form.name = QStringLiteral("Form");
        form.flags = 0x0004;
        form.kind = ValueKind::Text;
        form.values << pending.form;
        if (!AddItem(document, form, &error)) {
            cleanUp();
            Fail(QStringLiteral("%1: %2").arg(DocumentName(), error));
            return false;
        }
    }
    for (const PendingItem& item : pending.items) {
        if (!AddItem(document, item, &error)) {
            cleanUp();
            Fail(QStringLiteral("%1: %2").arg(DocumentName(), error));
            return false;
        }
    }
    for (const PendingAttachment& attachment : pending.attachments) {
        const auto shown = pending.displayNames.find(attachment.name);
        LNString name;
        LNStringTranslate(shown != pending.displayNames.end() ? shown->second : attachment.name, 0,
                          &name);
        status = document.CreateAttachment(LNString(QFile::encodeName(attachment.scratchPath)),
                                           name, true);
        QFile::remove(attachment.scratchPath);
        if (status != kNsfOk) {
            cleanUp();
            Fail(QStringLiteral("%1: cannot attach \"%2\": %3")
                     .arg(DocumentName(), attachment.name, NsfStatusText(status)));
            return false;
        }
        ++result_.attachments;
    }
    if (unread_.contains(pending.unid.toUpper())) {
        status = document.SetUnread(true);
    }
    if (status == kNsfOk) {
        status = document.Save();
    }
    if (status != kNsfOk) {
        Fail(QStringLiteral("%1: cannot save it: %2").arg(DocumentName(), NsfStatusText(status)));
        return false;
    }
    if (const auto found = foldersOfUnid_.find(pending.unid.toUpper());
        found != foldersOfUnid_.end()) {
        for (const std::size_t index : found->second) {
            status = folders_[index].FolderAddDocument(document);
            if (status != kNsfOk) {
                Fail(QStringLiteral("%1: cannot file it in a folder: %2")
                         .arg(DocumentName(), NsfStatusText(status)));
                return false;
            }
        }
    }
    return true;
}

bool Importer::LoadManifest() {
    const QString path = ManifestPathFor(dxlPath_);
    if (!QFileInfo::exists(path)) {
        return true;
    }
    DxlManifest manifest;
    QString error;
    if (!ReadManifest(path, &manifest, &error)) {
        result_.error = error;
        return false;
    }
    for (const DxlManifestFolder& folder : manifest.folders) {
        LNString name;
        LNStringTranslate(folder.name, 0, &name);
        LNViewFolder target;
        NsfStatus status = database_.GetViewFolder(name, &target);
        if (status == kNsfOk && !target.IsFolder()) {
            status = kNsfNotAFolder;
        } else if (status == kNsfViewFolderNotFound) {
            status = database_.CreateFolder(name, &target);
        }
        if (status != kNsfOk) {
            result_.error = QStringLiteral("%1: the folder \"%2\": %3")
                                .arg(path, folder.name, NsfStatusText(status));
            return false;
        }
        folders_.push_back(target);
        for (const QString& unid : folder.unids) {
            foldersOfUnid_[unid.toUpper()].push_back(folders_.size() - 1);
        }
    }
    for (const QString& unid : manifest.unread) {
        unread_.insert(unid.toUpper());
    }
    result_.folders = static_cast<std::int64_t>(folders_.size());
    result_.manifestRead = true;
    return true;
}

bool Importer::Parse() {
    QFile file(dxlPath_);
    if (!file.open(QIODevice::ReadOnly)) {
        result_.error =
            QStringLiteral("%1: cannot read the file: %2").arg(dxlPath_, file.errorString());
        return false;
    }
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof(handler));
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &Importer::OnStart;
    handler.endElementNs = &Importer::OnEnd;
    handler.characters = &Importer::OnCharacters;
    handler.cdataBlock = &Importer::OnCharacters;
    handler.entityDecl = &Importer::OnEntityDeclaration;
    handler.serror = &Importer::OnError;

    parser_ = xmlCreatePushParserCtxt(&handler, this, nullptr, 0,
                                      QFile::encodeName(dxlPath_).constData());
    if (parser_ == nullptr) {
        result_.error = QStringLiteral("%1: the XML parser cannot start").arg(dxlPath_);
        return false;
    }
    // No network, no entity substitution, no DTD loading or defaulting.
    xmlCtxtUseOptions(parser_, XML_PARSE_NONET | XML_PARSE_NOCDATA);
    QByteArray buffer(kReadBytes, Qt::Uninitialized);
    while (!failed_) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0) {
            Fail(QStringLiteral("cannot read the file: %1").arg(file.errorString()));
            break;
        }
        const int terminate = read == 0 ? 1 : 0;
        const int rc =
            xmlParseChunk(parser_, buffer.constData(), static_cast<int>(read), terminate);
        if (rc != 0 && !failed_) {
            const xmlError* error = xmlCtxtGetLastError(parser_);
            Fail(QStringLiteral("not well-formed XML: %1")
                     .arg(error != nullptr ? QString::fromUtf8(error->message).trimmed()
                                           : QStringLiteral("error %1").arg(rc)));
        }
        if (terminate) {
            break;
        }
    }
    if (!failed_ && !parser_->wellFormed) {
        Fail(QStringLiteral("not well-formed XML"));
    }
    // An entity declaration makes the parser start a document of its own to hold it, which
    // freeing the parser leaves behind.
    if (parser_->myDoc != nullptr) {
        xmlFreeDoc(parser_->myDoc);
        parser_->myDoc = nullptr;
    }
    xmlFreeParserCtxt(parser_);
    parser_ = nullptr;
    // The scratch files of a document that was not finished.
    if (fileData_) {
        fileData_->Discard();
        fileData_.reset();
    }
    if (document_) {
        for (const PendingAttachment& attachment : document_->attachments) {
            QFile::remove(attachment.scratchPath);
        }
        document_.reset();
    }
    return !failed_;
}

}  // namespace

DxlImportResult ImportDxl(const QString& dxlPath, LNDatabase& database,
                          const QString& scratchFolder, const DxlImportLimits& limits) {
    DxlImportResult result;
    Importer importer(database, dxlPath, scratchFolder, limits, result);
    result.ok = importer.LoadManifest() && importer.Parse();
    return result;
}

}  // namespace vp::dxl
