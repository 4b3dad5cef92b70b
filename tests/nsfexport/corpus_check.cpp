// corpus_check MAILBOX...: converts the mailboxes (MBOX files, or single messages) into new
// stores, once with text bodies and once with HTML bodies, and checks that nothing of any
// message was lost on the way. Every message is parsed again here, straight with GMime, and
// every leaf part of it must be found in its document: as an attachment of the same decoded
// bytes (SHA-256), or as the text of the body. An attached message must be an attachment
// whose bytes stand as they are in the message and that reads as the same message. Prints
// the counts and every part not found; the exit status is 1 when a part was not found.
#include <gmime/gmime.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_sources.h"
#include "mailbox/scan_job.h"
#include "nsfexport/notes_target.h"
#include "nsfexport/save_job.h"
#include "nsfexport/save_options.h"
#include "platform/mime/charset_text.h"
#include "platform/mime/message_component.h"
#include "platform/notes/nsf_reader.h"
#include "recording_job_host.h"

namespace vp {
namespace {

struct Counts {
    long messages = 0;
    long leaves = 0;
    long asAttachment = 0;
    long asBody = 0;
    long attachedMessages = 0;
    long empty = 0;
    long beginningWithText = 0;  // also counted among the leaves, as far as GMime saw them
    long missing = 0;
};

void Print(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
}

// Saves every source into a new store in folder; the store's path, or empty on a failure.
QString Convert(const QStringList& paths, const QString& folder, int saveHtmlBody) {
    RunningFlag running;
    test::RecordingJobHost host(running);
    MailboxSources sources;
    FolderTreeModel tree;
    for (const QString& path : paths) {
        running.Set(1);
        sources.selectedPath = path;
        RunScanJob(host, sources, tree);
    }
    for (TreeItem item = tree.GetRootItem(); item != kNoTreeItem;
         item = tree.GetNextSiblingItem(item)) {
        tree.SetItemTicked(item, true);
    }
    SaveOptions options{folder + u'/', 0, saveHtmlBody};
    NotesTarget target;
    target.templatePath = QStringLiteral(VP_BIN_DIR "/sample.nsf");
    target.StartNotesSession();
    SaveJob job(host, sources, tree, options, target);
    if (job.RunSaveJob() != 1 || job.NotSavedCount() != 0) {
        Print(host.logLines.join(u'\n'));
        return QString();
    }
    return target.DatabasePath();
}

std::vector<const NsfNoteRecord*> FolderDocuments(const NsfContents& contents,
                                                  const QString& name) {
    std::vector<const NsfNoteRecord*> documents;
    for (const NsfFolderRecord& folder : contents.folders) {
        if (folder.name != name) {
            continue;
        }
        for (const std::int64_t id : folder.documents) {
            for (const NsfNoteRecord& note : contents.documents) {
                if (note.noteId == id) {
                    documents.push_back(&note);
                }
            }
        }
    }
    return documents;
}

// The body as text: a text item, or the raw HTML pieces (UTF-16) joined.
QString BodyText(const NsfNoteRecord& note) {
    QString text;
    QByteArray html;
    for (const NsfItemRecord& item : note.items) {
        if (item.name != u"Body") {
            continue;
        }
        if (!item.raw.isEmpty()) {
            html += item.raw;
        } else {
            text += item.texts.join(u'\n');
        }
    }
    if (!html.isEmpty()) {
        text += QString::fromUtf16(reinterpret_cast<const char16_t*>(html.constData()),
                                   html.size() / 2);
    }
    return text;
}

QString WithoutSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Where the message starts in a block: after a byte-order mark, empty lines and the mbox
// separator line.
QByteArray MessageOf(QByteArray block) {
    if (block.startsWith("\xEF\xBB\xBF")) {
        block.remove(0, 3);
    }
    while (block.startsWith('\n') || block.startsWith("\r\n")) {
        block.remove(0, block.startsWith('\n') ? 1 : 2);
    }
    if (block.startsWith("From ")) {
        const qsizetype end = block.indexOf('\n');
        block.remove(0, end < 0 ? block.size() : end + 1);
        if (block.startsWith("\xEF\xBB\xBF")) {
            block.remove(0, 3);
        }
    }
    return block;
}

QByteArray Decoded(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) {
        return QByteArray();
    }
    GMimeStream* memory = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, memory);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    QByteArray result(reinterpret_cast<const char*>(bytes->data),
                      static_cast<qsizetype>(bytes->len));
    g_object_unref(memory);
    return result;
}

QByteArray SubjectOf(GMimeMessage* message) {
    const char* subject = g_mime_object_get_header(GMIME_OBJECT(message), "Subject");
    return subject != nullptr ? QByteArray(subject).trimmed() : QByteArray();
}

GMimeMessage* Parse(const QByteArray& bytes) {
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.constData(),
                                                            static_cast<std::size_t>(bytes.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

// Every leaf of the tree in order; an attached message is one leaf, kept whole.
void ForEachLeaf(GMimeObject* object, const std::function<void(GMimeObject*)>& visit) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
            ForEachLeaf(g_mime_multipart_get_part(multipart, i), visit);
        }
        return;
    }
    visit(object);
}

// Every multipart of the tree.
void ForEachMultipart(GMimeObject* object, const std::function<void(GMimeMultipart*)>& visit) {
    if (!GMIME_IS_MULTIPART(object)) {
        return;
    }
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    visit(multipart);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
        ForEachMultipart(g_mime_multipart_get_part(multipart, i), visit);
    }
}

// The parts whose first line is text rather than a header field, read straight from the
// bytes (the parser drops such lines, so its tree cannot show them): the text after each
// boundary line up to the line end before the next boundary line of any multipart (a part
// may run on past such a line when its multipart has ended; then this is its beginning).
QList<QByteArray> PartsBeginningWithText(const QByteArray& bytes, GMimeMessage* message) {
    QList<QByteArray> closers;
    ForEachMultipart(g_mime_message_get_mime_part(message), [&](GMimeMultipart* multipart) {
        if (const char* boundary = g_mime_multipart_get_boundary(multipart)) {
            closers.append(QByteArray("--") + boundary);
        }
    });
    QList<qsizetype> starts;  // line starts, and the end
    for (qsizetype at = 0; at < bytes.size();) {
        starts.append(at);
        const qsizetype feed = bytes.indexOf('\n', at);
        at = feed < 0 ? bytes.size() : feed + 1;
    }
    starts.append(bytes.size());
    const auto lineAt = [&](qsizetype i) {
        QByteArray line = bytes.sliced(starts[i], starts[i + 1] - starts[i]);
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        return line;
    };
    const auto isBoundary = [&](const QByteArray& line, bool* last) {
        for (const QByteArray& closer : closers) {
            if (line.startsWith(closer)) {
                QByteArray rest = line.sliced(closer.size());
                *last = rest.startsWith("--");
                if ((*last ? rest.sliced(2) : rest).trimmed().isEmpty()) {
                    return true;
                }
            }
        }
        return false;
    };
    static const QRegularExpression headerField(QStringLiteral("^[!-9;-~]+[ \\t]*:"));
    QList<QByteArray> parts;
    for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
        bool last = false;
        if (!isBoundary(lineAt(i), &last) || last || i + 2 >= starts.size()) {
            continue;
        }
        const QByteArray first = lineAt(i + 1);
        bool firstIsBoundary = false;
        if (first.isEmpty() || isBoundary(first, &firstIsBoundary) ||
            headerField.match(QString::fromLatin1(first)).hasMatch()) {
            continue;
        }
        qsizetype end = i + 2;
        while (end + 1 < starts.size() && !isBoundary(lineAt(end), &last)) {
            ++end;
        }
        QByteArray part = bytes.sliced(starts[i + 1], starts[end] - starts[i + 1]);
        if (end + 1 < starts.size()) {  // the line end before a boundary belongs to it
            part.chop(part.endsWith("\r\n") ? 2 : part.endsWith('\n') ? 1 : 0);
        }
        parts.append(part);
    }
    return parts;
}

struct Document {
    const NsfNoteRecord* text;
    const NsfNoteRecord* html;
    QString store;
};

void CheckMessage(const QByteArray& block, const Document& document, const QString& where,
                  const QString& scratch, Counts& counts) {
    ++counts.messages;
    const QByteArray bytes = MessageOf(block);
    GMimeMessage* message = Parse(bytes);
    if (message == nullptr || g_mime_message_get_mime_part(message) == nullptr) {
        if (message != nullptr) {
            g_object_unref(message);
        }
        return;  // no MIME structure: the whole is the text body
    }
    QList<QByteArray> attachmentHashes;
    for (const NsfAttachmentRecord& attachment : document.text->attachments) {
        attachmentHashes.append(attachment.sha256.toLatin1());
    }
    QList<QByteArray> extracted;  // attachment contents, read when a check needs them
    bool extractedRead = false;
    const auto extractedContents = [&]() -> const QList<QByteArray>& {
        if (!extractedRead) {
            extractedRead = true;
            NsfReader reader;
            QStringList written;
            const QString folder = scratch + u'/' + QString::number(document.text->noteId);
            if (reader.Open(document.store) == kNsfOk &&
                reader.ExtractAttachments(document.text->noteId, folder, &written) == kNsfOk) {
                for (const QString& path : written) {
                    QFile file(path);
                    extracted.append(file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                    : QByteArray());
                }
            }
        }
        return extracted;
    };
    // Within an attachment: a part the parser read without its first lines lies inside the
    // part kept whole.
    const auto withinAnAttachment = [&](const QByteArray& content) {
        const QList<QByteArray>& contents = extractedContents();
        return std::any_of(contents.begin(), contents.end(), [&](const QByteArray& attachment) {
            return attachment.contains(content);
        });
    };
    const QString textBody = WithoutSpace(BodyText(*document.text));
    const QString htmlBody = WithoutSpace(BodyText(*document.html));
    int index = 0;
    ForEachLeaf(g_mime_message_get_mime_part(message), [&](GMimeObject* leaf) {
        ++counts.leaves;
        ++index;
        GMimeContentType* type = g_mime_object_get_content_type(leaf);
        char* mimeType = type != nullptr ? g_mime_content_type_get_mime_type(type) : nullptr;
        const QString typeText =
            mimeType != nullptr ? QString::fromUtf8(mimeType) : QStringLiteral("?");
        g_free(mimeType);
        if (GMIME_IS_MESSAGE_PART(leaf)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf));
            char* whole =
                inner != nullptr ? g_mime_object_to_string(GMIME_OBJECT(inner), nullptr) : nullptr;
            const bool emptyMessage = whole == nullptr || QByteArray(whole).trimmed().isEmpty();
            g_free(whole);
            if (emptyMessage) {
                ++counts.empty;  // nothing in it to lose
                return;
            }
            for (const QByteArray& content : extractedContents()) {
                if (content.isEmpty() || !bytes.contains(content)) {
                    continue;
                }
                GMimeMessage* again = Parse(content);
                const bool same =
                    again != nullptr && inner != nullptr && SubjectOf(again) == SubjectOf(inner);
                if (again != nullptr) {
                    g_object_unref(again);
                }
                if (same) {
                    ++counts.attachedMessages;
                    return;
                }
            }
        } else if (GMIME_IS_PART(leaf)) {
            const QByteArray decoded = Decoded(GMIME_PART(leaf));
            if (attachmentHashes.contains(Sha256(decoded))) {
                ++counts.asAttachment;
                return;
            }
            const char* charset = g_mime_object_get_content_type_parameter(leaf, "charset");
            const QString text = WithoutSpace(mime::DecodeCharset(
                decoded, charset != nullptr ? QByteArrayView(charset) : QByteArrayView()));
            if (!text.isEmpty() && (textBody.contains(text) || htmlBody.contains(text))) {
                ++counts.asBody;
                return;
            }
            if (decoded.trimmed().isEmpty()) {
                ++counts.empty;  // nothing in it to lose
                return;
            }
            GMimeHeaderList* headers = g_mime_object_get_header_list(leaf);
            if ((headers == nullptr || g_mime_header_list_get_count(headers) == 0) &&
                withinAnAttachment(decoded)) {
                ++counts.asAttachment;
                return;
            }
        }
        ++counts.missing;
        Print(QStringLiteral("MISSING %1 part %2 (%3)").arg(where).arg(index).arg(typeText));
    });
    for (const QByteArray& part : PartsBeginningWithText(bytes, message)) {
        ++counts.beginningWithText;
        const QString text = WithoutSpace(mime::DecodeCharset(part, QByteArrayView()));
        if (attachmentHashes.contains(Sha256(part)) ||
            (!text.isEmpty() && (textBody.contains(text) || htmlBody.contains(text))) ||
            withinAnAttachment(part)) {
            continue;
        }
        ++counts.missing;
        Print(QStringLiteral("MISSING %1 a part that begins with text, %2 bytes: %3")
                  .arg(where)
                  .arg(part.size())
                  .arg(QString::fromUtf8(part.left(60))));
    }
    g_object_unref(message);
}

}  // namespace
}  // namespace vp

namespace vp {
namespace {

// Converts the mailboxes (of distinct file names: each is found by its folder's name) and
// checks every message of them; false when the check could not be made at all.
bool CheckMailboxes(const QStringList& paths, const QString& scratch, Counts& counts) {
    QDir().mkpath(scratch + QStringLiteral("/text"));
    QDir().mkpath(scratch + QStringLiteral("/html"));
    const QString textStore = Convert(paths, scratch + QStringLiteral("/text"), 0);
    const QString htmlStore = Convert(paths, scratch + QStringLiteral("/html"), 1);
    if (textStore.isEmpty() || htmlStore.isEmpty()) {
        Print(QStringLiteral("FAILED: the conversion did not save every message"));
        return false;
    }
    NsfContents textContents;
    NsfContents htmlContents;
    for (auto [store, contents] :
         {std::pair{textStore, &textContents}, {htmlStore, &htmlContents}}) {
        NsfReader reader;
        if (reader.Open(store) != kNsfOk || reader.ReadContents(contents) != kNsfOk) {
            Print(QStringLiteral("FAILED: cannot read ") + store);
            return false;
        }
    }
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        CMailboxFile scanner;
        if (!scanner.OpenSource(path) || !scanner.ScanMbox()) {
            Print(QStringLiteral("FAILED: cannot scan ") + path);
            return false;
        }
        const auto textDocuments = FolderDocuments(textContents, name);
        const auto htmlDocuments = FolderDocuments(htmlContents, name);
        if (textDocuments.size() != scanner.MessageCount() ||
            htmlDocuments.size() != scanner.MessageCount()) {
            Print(QStringLiteral("FAILED: %1 holds %2 messages, its folder %3 documents")
                      .arg(path)
                      .arg(scanner.MessageCount())
                      .arg(textDocuments.size()));
            return false;
        }
        for (std::size_t i = 0; i < scanner.MessageCount(); ++i) {
            QByteArray block;
            if (!scanner.ReadBlock(i, block)) {
                Print(QStringLiteral("FAILED: cannot read a message of ") + path);
                return false;
            }
            CheckMessage(block, {textDocuments[i], htmlDocuments[i], textStore},
                         QStringLiteral("%1 message %2").arg(path).arg(i + 1),
                         scratch + QStringLiteral("/extracted"), counts);
        }
    }
    return true;
}

}  // namespace
}  // namespace vp

int main(int argc, char** argv) {
    using namespace vp;
    QCoreApplication app(argc, argv);
    // Files of the same name, opened on their own, share their Notes folder: each goes into a
    // conversion of its own where its name is taken by no other file.
    std::vector<QStringList> groups;
    for (int i = 1; i < argc; ++i) {
        const QString path = QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
        const QString name = QFileInfo(path).fileName();
        auto group = std::find_if(groups.begin(), groups.end(), [&](const QStringList& paths) {
            return std::none_of(paths.begin(), paths.end(), [&](const QString& other) {
                return QFileInfo(other).fileName() == name;
            });
        });
        if (group == groups.end()) {
            group = groups.insert(groups.end(), QStringList());
        }
        group->append(path);
    }
    if (groups.empty()) {
        Print(QStringLiteral("usage: corpus_check MAILBOX..."));
        return 2;
    }
    mime::InitializeMessageComponent();
    QTemporaryDir dir;
    Counts counts;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!CheckMailboxes(groups[g], dir.filePath(QString::number(g)), counts)) {
            return 1;
        }
    }
    Print(QStringLiteral("messages %1, leaf parts %2: %3 as attachments, %4 attached messages, "
                         "%5 as body text, %6 empty; %7 parts begin with text; %8 missing")
              .arg(counts.messages)
              .arg(counts.leaves)
              .arg(counts.asAttachment)
              .arg(counts.attachedMessages)
              .arg(counts.asBody)
              .arg(counts.empty)
              .arg(counts.beginningWithText)
              .arg(counts.missing));
    return counts.missing == 0 ? 0 : 1;
}
