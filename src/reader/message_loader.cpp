#include "reader/message_loader.h"

#include "platform/mime/automation_date.h"

namespace vp {

std::unique_ptr<mime::Message> OpenMessageFile(const QString& path) {
    if (!mime::MessageComponentInitialized()) {
        return nullptr;
    }
    return mime::Message::OpenFile(path);
}

QString FormatListDate(double automationDate) {
    const QDateTime date = mime::FromAutomationDate(automationDate);
    return date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) : QString();
}

QString FormatPreviewDate(double automationDate) {
    const QDateTime date = mime::FromAutomationDate(automationDate);
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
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
