#include "platform/mime/header_text.h"

#include "platform/mime/charset_text.h"
#include "platform/mime/gmime_support.h"

namespace vp::mime {

namespace {

QString FromGMimeText(const char* text) {
    QString result = QString::fromUtf8(text);
    RepairC1Controls(result);
    return result;
}

QString DecodeUtf8Header(const QByteArray& utf8) {
    char* decoded = g_mime_utils_header_decode_text(ComponentParserOptions(), utf8.constData());
    QString text = FromGMimeText(decoded);
    g_free(decoded);
    return text.trimmed();
}

QString QuotedName(const QString& name) {
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted += u'"';
    for (QChar c : name) {
        if (c == u'"' || c == u'\\') {
            quoted += u'\\';
        }
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString FormatMailbox(InternetAddress* address) {
    const QString name = FromGMimeText(internet_address_get_name(address)).trimmed();
    const QString addr =
        FromGMimeText(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    if (name.isEmpty()) {
        return addr;
    }
    if (addr.isEmpty()) {
        return QuotedName(name);
    }
    return QuotedName(name) + QStringLiteral(" <") + addr + u'>';
}

void AppendList(InternetAddressList* list, QString& out, bool insideGroup);

void AppendAddress(InternetAddress* address, QString& out, bool insideGroup) {
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
        out += FromGMimeText(internet_address_get_name(address)).trimmed();
        out += u':';
        InternetAddressList* members =
            internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address));
        // Groups do not nest in mail; a nested one is shown by its name only.
        if (!insideGroup && members != nullptr && internet_address_list_length(members) > 0) {
            out += u' ';
            AppendList(members, out, true);
        }
        out += u';';
    } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
        out += FormatMailbox(address);
    }
}

void AppendList(InternetAddressList* list, QString& out, bool insideGroup) {
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += QStringLiteral(", ");
        }
        AppendAddress(internet_address_list_get_address(list, i), out, insideGroup);
    }
}

}  // namespace

QByteArray UnfoldedUtf8(QByteArrayView raw) {
    QByteArray unfolded;
    unfolded.reserve(raw.size());
    for (char c : raw) {
        if (c != '\r' && c != '\n' && c != '\0') {
            unfolded += c;
        }
    }
    return UnlabelledToUtf8(unfolded);
}

QString DecodeHeaderText(QByteArrayView raw) {
    return DecodeUtf8Header(UnfoldedUtf8(raw));
}

QString FormatAddressList(QByteArrayView raw) {
    const QByteArray utf8 = UnfoldedUtf8(raw);
    if (utf8.trimmed().isEmpty()) {
        return {};
    }
    GRef<InternetAddressList> list(
        internet_address_list_parse(ComponentParserOptions(), utf8.constData()));
    if (!list || internet_address_list_length(list.get()) == 0) {
        return DecodeUtf8Header(utf8);
    }
    QString text;
    AppendList(list.get(), text, false);
    if (text.trimmed().isEmpty()) {
        return DecodeUtf8Header(utf8);
    }
    return text;
}

}  // namespace vp::mime
