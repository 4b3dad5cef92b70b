/*
 * Parses a saved message page with GMime and turns it into a browser page, with its leaf parts
 * available on request. FromBytes parses the message, and Build then indexes every leaf by
 * Content-ID and Content-Location as positions in leaves_. Build also picks the body through
 * FindBody and renders it as filtered HTML, as escaped text in a pre block, or, with no body, as a
 * table of the parts. A body longer than kPreviewClipChars also gets a shorter clipped page headed
 * by ClipNote. ByContentId, ByLocation and ByIndex all end in Decode, so a part's bytes are
 * decoded only when asked for, while message_ keeps the GMime objects alive until the destructor.
 */
#include "preview/mht_document.h"

#include <gmime/gmime.h>

#include <QFile>
#include <QUrl>
#include <functional>

#include "app/ansi_text.h"
#include "preview/mail_page_filter.h"
#include "platform/mime/message.h"

namespace vp {

namespace {

// message_ and leaves_ are stored as void*; this casts back to GMimeObject* without any type
// check.
GMimeObject* AsObject(void* p) {
    return static_cast<GMimeObject*>(p);
}

// Gives the lower-cased "type/subtype" so comparisons such as == "text/html" ignore case; an
// object without a content type counts as text/plain. The string GMime allocates is freed before
// returning.
QByteArray TypeOf(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (type == nullptr) {
        return QByteArrayLiteral("text/plain");
    }
    gchar* text = g_mime_content_type_get_mime_type(type);
    QByteArray result = QByteArray(text).toLower();
    g_free(text);
    return result;
}

// Only an explicit attachment disposition counts, so a part with no Content-Disposition is treated
// as inline.
bool IsAttachment(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

// Writes a part's content through its data wrapper, which undoes the transfer encoding, or
// serializes the whole embedded message for a message part; any other object, such as a multipart,
// gives empty bytes. The memory stream owns the byte array, so the bytes are copied out before the
// stream is released.
QByteArray DecodedBytes(GMimeObject* object) {
    GMimeStream* stream = g_mime_stream_mem_new();
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
        if (content != nullptr) {
            g_mime_data_wrapper_write_to_stream(content, stream);
        }
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner != nullptr) {
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream);
        }
    }
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    QByteArray result(reinterpret_cast<const char*>(array->data),
                      static_cast<qsizetype>(array->len));
    g_object_unref(stream);
    return result;
}

// Empty when the part declares no charset, which DecodeBodyText takes as no declaration.
QByteArray CharsetOf(GMimeObject* object) {
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    return charset != nullptr ? QByteArray(charset).trimmed() : QByteArray();
}

// The body part of an object: the text a mail client shows for it, or null.
GMimeObject* FindBody(GMimeObject* object) {
    // A multipart is handled in one of three ways: alternative, related, or any other kind taken
    // in order.
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        const QByteArray type = TypeOf(object);
        if (type == "multipart/alternative") {
            // The richest alternative comes last; prefer HTML, then any text.
            GMimeObject* text = nullptr;
            for (int i = count - 1; i >= 0; --i) {
                GMimeObject* body = FindBody(g_mime_multipart_get_part(multipart, i));
                if (body != nullptr && TypeOf(body) == "text/html") {
                    return body;
                }
                if (body != nullptr && text == nullptr) {
                    text = body;
                }
            }
            return text;
        }
        // The start parameter names the root part by Content-ID, e.g. start="<root@x>" is looked
        // up as "root@x"; with no start, or no part with that ID, the first part is the root.
        if (type == "multipart/related") {
            const char* start = g_mime_object_get_content_type_parameter(object, "start");
            if (start != nullptr) {
                QByteArray id(start);
                id = id.trimmed();
                if (id.startsWith('<') && id.endsWith('>')) {
                    id = id.mid(1, id.size() - 2);
                }
                GMimeObject* root =
                    g_mime_multipart_get_subpart_from_content_id(multipart, id.constData());
                if (root != nullptr) {
                    return FindBody(root);
                }
            }
            return count > 0 ? FindBody(g_mime_multipart_get_part(multipart, 0)) : nullptr;
        }
        // For mixed and other multiparts, the first part in document order that yields a body
        // wins.
        for (int i = 0; i < count; ++i) {
            GMimeObject* body = FindBody(g_mime_multipart_get_part(multipart, i));
            if (body != nullptr) {
                return body;
            }
        }
        return nullptr;
    }
    if (GMIME_IS_PART(object) && !IsAttachment(object) && TypeOf(object).startsWith("text/")) {
        return object;
    }
    return nullptr;
}

// Flattens depth-first in document order; multipart containers themselves are not added, and a
// message part is one leaf, its inner parts not collected. These positions are the numbers ByIndex
// and PartPath use.
void CollectLeaves(GMimeObject* object, std::vector<void*>& leaves) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            CollectLeaves(g_mime_multipart_get_part(multipart, i), leaves);
        }
        return;
    }
    leaves.push_back(object);
}

QString Escape(const QString& text) {
    return text.toHtmlEscaped();
}

// Used for text pages, part listings and the unreadable page; its Content-Security-Policy blocks
// scripts and plugins.
const char kPageHead[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'; object-src 'none'\">"
    "<style>body{margin:8px;font-family:sans-serif;font-size:10pt}"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere;font-family:monospace;margin:0}"
    "img{max-width:100%}td{padding:2px 8px}</style></head><body>";

// Placed before an HTML body, which keeps its own head and styles.
const char kPageSafety[] =
    "<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
    "content=\"script-src 'none'; object-src 'none'\">";

// Where a long body is cut: after the last line end (text) or tag end (HTML) within the
// first limit characters, never between the halves of a surrogate pair.
qsizetype ClipPoint(const QString& text, QChar boundary, qsizetype limit) {
    // With limit 65536 the search goes back from index 65535; a boundary at 65000 gives cut 65001,
    // so the line end or '>' stays in the shown half. No boundary (-1), or one only at index 0,
    // cuts at exactly the limit. If the unit before the cut is a high surrogate, the cut steps
    // back one.
    qsizetype cut = text.lastIndexOf(boundary, limit - 1);
    cut = cut > 0 ? cut + 1 : limit;
    if (cut > 0 && cut < text.size() && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return cut;
}

// shown and whole are counts of UTF-16 units, and the link asks for FullPagePath.
QByteArray ClipNote(qsizetype shown, qsizetype whole) {
    return QStringLiteral(
               "<div style=\"font:10pt sans-serif;background:#fff8dc;border:1px solid #d8c88a;"
               "padding:4px 8px;margin:0 0 8px 0\">Only the beginning of this long message is "
               "shown (%1 of %2 characters). <a href=\"%3\">Show the whole message</a></div>")
        .arg(shown)
        .arg(whole)
        .arg(MhtDocument::FullPagePath())
        .toUtf8();
}

}  // namespace

// An empty charset, or a UTF-8 or US-ASCII name, skips iconv. A charset iconv cannot open, or a
// conversion that returns null, falls through to the UTF-8 check and then to WidenAnsi.
QString DecodeBodyText(const QByteArray& bytes, const QByteArray& charset) {
    const QByteArray lower = charset.toLower();
    if (!lower.isEmpty() && lower != "utf-8" && lower != "utf8" && lower != "us-ascii") {
        const char* name = g_mime_charset_iconv_name(charset.constData());
        iconv_t cd = g_mime_iconv_open("UTF-8", name);
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            char* converted =
                g_mime_iconv_strndup(cd, bytes.constData(), static_cast<size_t>(bytes.size()));
            g_mime_iconv_close(cd);
            if (converted != nullptr) {
                QString text = QString::fromUtf8(converted);
                g_free(converted);
                return text;
            }
        }
    }
    if (QUtf8StringView(bytes).isValidUtf8()) {
        return QString::fromUtf8(bytes);
    }
    return WidenAnsi(bytes);
}

MhtDocument::MhtDocument() = default;

// message_ stays null for an unreadable file or a parse that built no message.
MhtDocument::~MhtDocument() {
    if (message_ != nullptr) {
        g_object_unref(message_);
    }
}

// A file that cannot be opened gives a page naming the path and the error, both escaped so they
// cannot inject markup.
std::shared_ptr<MhtDocument> MhtDocument::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::shared_ptr<MhtDocument> document(new MhtDocument());
        document->kind_ = BodyKind::Unreadable;
        document->html_ = QByteArray(kPageHead) + "<p>" +
                          Escape(QStringLiteral("The message page %1 cannot be read: %2.")
                                     .arg(path, file.errorString()))
                              .toUtf8() +
                          "</p></body></html>";
        return document;
    }
    return FromBytes(file.readAll());
}

std::shared_ptr<MhtDocument> MhtDocument::FromBytes(const QByteArray& bytes) {
    // Called before any GMime use, once for every document made.
    g_mime_init();
    std::shared_ptr<MhtDocument> document(new MhtDocument());
    // The headers start where the message reader starts reading them.
    const QByteArray content = bytes.mid(mime::HeaderStartOf(bytes));
    GMimeStream* stream =
        g_mime_stream_mem_new_with_buffer(content.constData(), static_cast<size_t>(content.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    document->message_ = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    // Build gets the raw content as well, so a message GMime could not build still shows as text.
    document->Build(content);
    return document;
}

void MhtDocument::Build(const QByteArray& content) {
    GMimeMessage* message = static_cast<GMimeMessage*>(message_);
    // root is null when parsing built no message, or a message without a MIME part.
    GMimeObject* root = message != nullptr ? g_mime_message_get_mime_part(message) : nullptr;
    if (root == nullptr) {
        // No header to start with: the whole content is the message's text, as the message
        // reader takes it.
        SetTextPage(DecodeBodyText(content, QByteArray()));
        return;
    }
    CollectLeaves(root, leaves_);
    for (int i = 0; i < static_cast<int>(leaves_.size()); ++i) {
        GMimeObject* leaf = AsObject(leaves_[static_cast<std::size_t>(i)]);
        // Empty IDs are skipped. With duplicate IDs, QHash::insert keeps the later leaf.
        // ByContentId strips angle brackets from its query before looking up here.
        if (const char* id = g_mime_object_get_content_id(leaf); id != nullptr && *id != '\0') {
            byContentId_.insert(QString::fromUtf8(id), i);
        }
        // Only a GMimePart gets a Content-Location entry; message parts never do.
        if (GMIME_IS_PART(leaf)) {
            if (const char* location = g_mime_part_get_content_location(GMIME_PART(leaf));
                location != nullptr && *location != '\0') {
                byLocation_.insert(QString::fromUtf8(location), i);
            }
        }
    }

    GMimeObject* body = FindBody(root);
    if (body != nullptr) {
        // Decoded once, and the same text feeds both the whole page and the clipped page.
        const QString decoded = DecodeBodyText(DecodedBytes(body), CharsetOf(body));
        if (TypeOf(body) == "text/html") {
            kind_ = BodyKind::Html;
            // What would load from elsewhere, run or navigate never reaches the browser.
            const QString text = FilterMailPage(decoded, &filtered_);
            // Our own charset declaration comes first, so it wins over the message's.
            html_ = QByteArray(kPageSafety) + text.toUtf8();
            // The length is measured on the filtered text, so ClipNote's figures describe the
            // filtered body. Cutting after a '>' keeps a tag from being split.
            if (text.size() > kPreviewClipChars) {
                const qsizetype cut = ClipPoint(text, u'>', kPreviewClipChars);
                clipped_ = QByteArray(kPageSafety) + ClipNote(cut, text.size()) +
                           QStringView(text).left(cut).toUtf8();
            }
        } else {
            SetTextPage(decoded);
        }
        return;
    }

    // No body: every leaf is listed with a 1-based number (i + 1), while picture links use the
    // 0-based PartPath(i). For example, the third leaf shows "3" and loads part/2.
    kind_ = BodyKind::PartList;
    QString page = QStringLiteral("<p>This message has no text body. Its parts:</p><table>");
    QString pictures;
    for (int i = 0; i < static_cast<int>(leaves_.size()); ++i) {
        GMimeObject* leaf = AsObject(leaves_[static_cast<std::size_t>(i)]);
        const QByteArray type = TypeOf(leaf);
        QString name;
        if (GMIME_IS_PART(leaf)) {
            if (const char* fileName = g_mime_part_get_filename(GMIME_PART(leaf));
                fileName != nullptr) {
                name = QString::fromUtf8(fileName);
            }
        }
        if (name.isEmpty()) {
            name = QStringLiteral("(unnamed part)");
        }
        page += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(i + 1)
                    .arg(Escape(name), Escape(QString::fromLatin1(type)));
        // Picture parts are also shown after the table, loaded by index.
        if (type.startsWith("image/")) {
            pictures +=
                QStringLiteral("<p><img alt=\"%1\" src=\"%2\"></p>").arg(Escape(name), PartPath(i));
        }
    }
    page += QStringLiteral("</table>") + pictures;
    html_ = QByteArray(kPageHead) + page.toUtf8() + "</body></html>";
}

// The text is escaped so it shows literally. The clipped copy is cut after a line end, so no line
// is split.
void MhtDocument::SetTextPage(const QString& text) {
    kind_ = BodyKind::Text;
    html_ = QByteArray(kPageHead) + "<pre>" + Escape(text).toUtf8() + "</pre></body></html>";
    if (text.size() > kPreviewClipChars) {
        const qsizetype cut = ClipPoint(text, u'\n', kPreviewClipChars);
        clipped_ = QByteArray(kPageHead) + ClipNote(cut, text.size()) + "<pre>" +
                   Escape(text.left(cut)).toUtf8() + "</pre></body></html>";
    }
}

// Nothing is cached, so each request decodes the part again.
MhtDocument::Resource MhtDocument::Decode(void* part) const {
    GMimeObject* object = AsObject(part);
    return Resource{TypeOf(object), DecodedBytes(object)};
}

// Accepts both "<id>" and "id".
MhtDocument::Resource MhtDocument::ByContentId(const QString& contentId) const {
    QString id = contentId;
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>'))) {
        id = id.mid(1, id.size() - 2);
    }
    const auto it = byContentId_.constFind(id);
    if (it == byContentId_.constEnd()) {
        return {};
    }
    return Decode(leaves_[static_cast<std::size_t>(*it)]);
}

MhtDocument::Resource MhtDocument::ByLocation(const QString& location) const {
    if (const auto it = byLocation_.constFind(location); it != byLocation_.constEnd()) {
        return Decode(leaves_[static_cast<std::size_t>(*it)]);
    }
    const QString last = location.section(QLatin1Char('/'), -1);
    for (auto it = byLocation_.constBegin(); it != byLocation_.constEnd(); ++it) {
        if (!last.isEmpty() && it.key().section(QLatin1Char('/'), -1) == last) {
            return Decode(leaves_[static_cast<std::size_t>(it.value())]);
        }
    }
    return {};
}

// Out of range gives an empty Resource, whose empty mimeType means not found.
MhtDocument::Resource MhtDocument::ByIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(leaves_.size())) {
        return {};
    }
    return Decode(leaves_[static_cast<std::size_t>(index)]);
}

}  // namespace vp
