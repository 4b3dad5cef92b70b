/*
 * Turns MIME parts into attachment file names. SafePartFileName reduces a name found in mail to a
 * bare file name. MadePartName makes a name for a part that has none: it looks up the part's
 * lower-cased content type in a table whose rows give either a whole name or an extension to join
 * to "part-" and the section. UniqueName shares a set of lower-cased names with its caller and
 * adds each result to it, so calling it for each part in turn gives names that differ without
 * regard to case.
 */
#include "platform/mime/part_names.h"

#include <algorithm>
#include <string_view>

namespace vp::mime {

namespace {

// One table row. Rows are compared in order and the first exact match wins, so a type listed twice
// keeps its first name.
struct TypeName {
    std::string_view type;  // "type/subtype", lower case
    const char16_t* name;   // a whole name, or an extension when it begins with '.'
};

// Types mail clients name on their own, then the extensions of common types.
constexpr TypeName kTypeNames[] = {
    {"text/calendar", u"invite.ics"},
    {"application/ics", u"invite.ics"},
    {"application/pgp-signature", u"signature.asc"},
    {"application/pgp-keys", u"key.asc"},
    {"application/pkcs7-signature", u"smime.p7s"},
    {"application/x-pkcs7-signature", u"smime.p7s"},
    {"application/pkcs7-mime", u"smime.p7m"},
    {"application/x-pkcs7-mime", u"smime.p7m"},
    {"application/ms-tnef", u"winmail.dat"},
    {"application/vnd.ms-tnef", u"winmail.dat"},
    {"text/plain", u".txt"},
    {"text/html", u".html"},
    {"text/csv", u".csv"},
    {"text/xml", u".xml"},
    {"text/css", u".css"},
    {"text/vcard", u".vcf"},
    {"text/x-vcard", u".vcf"},
    {"text/directory", u".vcf"},
    {"text/richtext", u".rtx"},
    {"text/enriched", u".txt"},
    {"text/rfc822-headers", u".txt"},
    {"message/delivery-status", u".txt"},
    {"message/disposition-notification", u".txt"},
    {"message/feedback-report", u".txt"},
    {"message/partial", u".eml"},
    {"message/rfc822", u".eml"},
    {"message/global", u".eml"},
    {"message/news", u".eml"},
    {"message/external-body", u".txt"},
    {"image/png", u".png"},
    {"image/jpeg", u".jpg"},
    {"image/jpg", u".jpg"},
    {"image/pjpeg", u".jpg"},
    {"image/gif", u".gif"},
    {"image/bmp", u".bmp"},
    {"image/tiff", u".tif"},
    {"image/webp", u".webp"},
    {"image/svg+xml", u".svg"},
    {"image/x-icon", u".ico"},
    {"audio/mpeg", u".mp3"},
    {"audio/wav", u".wav"},
    {"audio/x-wav", u".wav"},
    {"audio/ogg", u".ogg"},
    {"video/mp4", u".mp4"},
    {"video/mpeg", u".mpg"},
    {"video/quicktime", u".mov"},
    {"application/pdf", u".pdf"},
    {"application/zip", u".zip"},
    {"application/x-zip-compressed", u".zip"},
    {"application/gzip", u".gz"},
    {"application/x-gzip", u".gz"},
    {"application/json", u".json"},
    {"application/xml", u".xml"},
    {"application/rtf", u".rtf"},
    {"application/msword", u".doc"},
    {"application/vnd.ms-excel", u".xls"},
    {"application/vnd.ms-powerpoint", u".ppt"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", u".docx"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", u".xlsx"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", u".pptx"},
    {"application/vnd.oasis.opendocument.text", u".odt"},
    {"application/pgp-encrypted", u".txt"},
    {"application/postscript", u".ps"},
};

// Gives "text/plain" when the part has no content type. A missing half becomes empty, so a null
// subtype with media type "image" gives "image/", which matches no row.
QString TypeOf(GMimeObject* part) {
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (type == nullptr) {
        return QStringLiteral("text/plain");
    }
    const char* major = g_mime_content_type_get_media_type(type);
    const char* minor = g_mime_content_type_get_media_subtype(type);
    return (QString::fromUtf8(major != nullptr ? major : "") + u'/' +
            QString::fromUtf8(minor != nullptr ? minor : ""))
        .toLower();
}

}  // namespace

// cut is -1 when the name has neither separator, so sliced(0) keeps the whole name.
// "C:\docs\a.txt" gives "a.txt". Trimming comes before the replacement, so leading and trailing
// whitespace controls such as tab are removed, not turned into '_'.
QString SafePartFileName(const QString& name) {
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString safe = name.sliced(cut + 1).trimmed();
    for (QChar& c : safe) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u'_';
        }
    }
    // "." or ".." would name a directory when joined to a path, so these give empty, as an empty
    // input does.
    if (safe == u"." || safe == u"..") {
        return QString();
    }
    return safe;
}

// encryptedPayload wins before the type is looked at. With section "1.2": image/png gives
// "part-1.2.png", text/calendar gives "invite.ics" with no section, text/x-foo gives
// "part-1.2.txt", and any other unlisted type gives "part-1.2.bin".
QString MadePartName(GMimeObject* part, const QString& section, bool encryptedPayload) {
    const QString place = QStringLiteral("part-") + section;
    if (encryptedPayload) {
        return QStringLiteral("encrypted.asc");
    }
    const QString type = TypeOf(part);
    for (const TypeName& known : kTypeNames) {
        if (type == QLatin1StringView(known.type.data(), known.type.size())) {
            const QString name = QString::fromUtf16(known.name);
            return name.startsWith(u'.') ? place + name : name;
        }
    }
    if (type.startsWith(u"text/")) {
        return place + QStringLiteral(".txt");
    }
    return place + QStringLiteral(".bin");
}

// The split is at the last dot, and only when that dot is not the first character. "a.b.txt"
// splits into "a.b" and ".txt", while ".profile" is all stem and becomes ".profile-2". If taken
// holds "report.pdf", then "Report.PDF" becomes "Report-2.PDF", or "Report-3.PDF" when that is
// taken too. Counting starts again at 2 on each call.
QString UniqueName(const QString& name, QSet<QString>& taken) {
    QString candidate = name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2; taken.contains(candidate.toLower()); ++n) {
        candidate = stem + u'-' + QString::number(n) + extension;
    }
    taken.insert(candidate.toLower());
    return candidate;
}

}  // namespace vp::mime
