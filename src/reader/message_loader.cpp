#include "reader/message_loader.h"

#include "platform/mime/automation_date.h"

namespace vp {

std::unique_ptr<mime::Message> OpenMessageFile(const QString& path) {
    if (!mime::MessageComponentInitialized()) {
        return nullptr;
    }
    return mime::Message::OpenFile(path);
}

namespace {

// Writes value as width digits with leading zeros at out; returns the position after them.
char16_t* PutDigits(char16_t* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The date and time of an automation date in the fixed-width numeric form the list and the
// preview show, written digit by digit: every row of a listing formats one, and a format
// string read anew each time costs more than the rest of the row's facts.
QString FormatNumericDate(double automationDate, bool yearFirst) {
    const QDateTime dateTime = mime::FromAutomationDate(automationDate);
    if (!dateTime.isValid()) {
        return QString();
    }
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    QString text(19, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    if (yearFirst) {  // yyyy-MM-dd
        out = PutDigits(out, date.year(), 4);
        *out++ = u'-';
        out = PutDigits(out, date.month(), 2);
        *out++ = u'-';
        out = PutDigits(out, date.day(), 2);
    } else {  // MM/dd/yyyy
        out = PutDigits(out, date.month(), 2);
        *out++ = u'/';
        out = PutDigits(out, date.day(), 2);
        *out++ = u'/';
        out = PutDigits(out, date.year(), 4);
    }
    *out++ = u' ';
    out = PutDigits(out, time.hour(), 2);
    *out++ = u':';
    out = PutDigits(out, time.minute(), 2);
    *out++ = u':';
    PutDigits(out, time.second(), 2);
    return text;
}

}  // namespace

QString FormatListDate(double automationDate) {
    return FormatNumericDate(automationDate, false);
}

QString FormatPreviewDate(double automationDate) {
    return FormatNumericDate(automationDate, true);
}

MessageInfo LoadMessageInfo(const QString& path, bool isImm, bool hasAttachmentNames) {
    MessageInfo info;
    try {
        const std::unique_ptr<mime::Message> message = OpenMessageFile(path);
        if (message) {
            ReadMessageInfo(*message, isImm, hasAttachmentNames, info);
        }
    } catch (const mime::MimeError&) {
        // what was filled so far stands; the list shows the row anyway
    }
    return info;
}

}  // namespace vp
