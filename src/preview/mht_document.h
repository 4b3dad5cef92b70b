#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "preview/mail_page_filter.h"

namespace vp {

// One message page (".mht") turned into something a browser can show safely: a UTF-8 HTML
// page and the parts it may ask for (inline pictures by Content-ID or Content-Location, and
// every leaf part by its number for the parts listing).
//
// The page is the message's HTML body when it has one (the HTML alternative wins over the
// plain one), else its text body with its line breaks kept, else a short listing of its
// parts. Parts are decoded only when asked for, so a large attachment costs nothing until a
// page refers to it.
class MhtDocument {
public:
    struct Resource {
        QByteArray mimeType;  // "image/png"; empty when not found
        QByteArray data;      // decoded content
    };

    // What the page was made from.
    enum class BodyKind { Html, Text, PartList, Unreadable };

    ~MhtDocument();
    MhtDocument(const MhtDocument&) = delete;
    MhtDocument& operator=(const MhtDocument&) = delete;

    // Reads and parses the file. Never fails: a file that cannot be read gives a page that
    // says so (BodyKind::Unreadable).
    static std::shared_ptr<MhtDocument> Load(const QString& path);
    static std::shared_ptr<MhtDocument> FromBytes(const QByteArray& bytes);

    BodyKind Kind() const { return kind_; }
    // The whole page.
    const QByteArray& Html() const { return html_; }
    // The page to show first: the whole page, or for a body longer than kPreviewClipChars its
    // beginning (cut at a line end or after a tag) under a note whose link, FullPagePath(),
    // asks for the whole page. A browser takes a second or more over a body of a megabyte;
    // the beginning shows at once.
    const QByteArray& PreviewHtml() const { return clipped_.isEmpty() ? html_ : clipped_; }
    bool Clipped() const { return !clipped_.isEmpty(); }
    // What the page filter took out of an HTML body (see FilterMailPage).
    const MailPageFilterReport& Filtered() const { return filtered_; }
    static constexpr qsizetype kPreviewClipChars = 64 * 1024;
    static QString FullPagePath() { return QStringLiteral("full.html"); }

    // A part by its Content-ID (without the angle brackets, as a cid: URL names it).
    Resource ByContentId(const QString& contentId) const;
    // A part by its Content-Location, matched in full or by its last path segment.
    Resource ByLocation(const QString& location) const;
    // Leaf part number n (0-based, document order), as the parts listing names them.
    Resource ByIndex(int index) const;

    // The prefix the page's own links to its parts use ("part/<n>"), relative to the page.
    static QString PartPath(int index) { return QStringLiteral("part/%1").arg(index); }

private:
    MhtDocument();
    void Build(const QByteArray& content);
    void SetTextPage(const QString& text);
    Resource Decode(void* part) const;

    void* message_ = nullptr;    // GMimeMessage*, owned
    std::vector<void*> leaves_;  // GMimeObject*, borrowed from message_
    QHash<QString, int> byContentId_;
    QHash<QString, int> byLocation_;
    BodyKind kind_ = BodyKind::Unreadable;
    QByteArray html_;
    QByteArray clipped_;
    MailPageFilterReport filtered_;
};

// The text of a part converted to Unicode: by its charset when it declares one that can be
// converted, else as UTF-8 when the bytes are valid UTF-8, else through windows-1252.
QString DecodeBodyText(const QByteArray& bytes, const QByteArray& charset);

}  // namespace vp
