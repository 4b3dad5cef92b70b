// vellumport-cli show: what the message component reads from one message file.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

#include "cli/cli_command.h"
#include "platform/mime/automation_date.h"
#include "reader/message_loader.h"

namespace vp::cli {

namespace {

struct ShownAttachment {
    QString fileName;
    qint64 size = 0;
};

// Only the two dates can be absent; absence prints as null in JSON and as "(none)" in text.
struct ShownMessage {
    QString to, from, cc, bcc, subject;
    std::optional<QString> receivedTime, sentOn;
    QString textBody, htmlBody, generatedTextBody;
    std::vector<ShownAttachment> attachments;
};

// An automation date as ISO 8601 local time without offset (the component's dates carry no
// zone); none for zero or a date outside the calendar.
std::optional<QString> IsoDate(double automationDate) {
    if (automationDate == 0) {
        return std::nullopt;
    }
    const QDateTime date = mime::FromAutomationDate(automationDate);
    if (!date.isValid()) {
        return std::nullopt;
    }
    // The T is not a Qt format letter and is copied literally; fractions of a second are dropped.
    return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

ShownMessage Read(mime::Message& message) {
    ShownMessage shown;
    shown.to = message.To();
    shown.from = message.From();
    shown.cc = message.CC();
    shown.bcc = message.BCC();
    shown.subject = message.Subject();
    shown.receivedTime = IsoDate(message.ReceivedTime());
    // Only SentOn is guarded here: a MimeError from it gives a null date, while one from any other
    // getter reaches RunShow's catch and ends with exit status 1.
    try {
        const double sentOn = message.SentOn();
        // Unlike ReceivedTime, a zero SentOn is shown as the automation-date epoch
        // 1899-12-30T00:00:00, not as null.
        shown.sentOn = sentOn == 0 ? std::optional<QString>(QStringLiteral("1899-12-30T00:00:00"))
                                   : IsoDate(sentOn);
    } catch (const mime::MimeError&) {
        shown.sentOn = std::nullopt;
    }
    // The stored text body is read with generation off and the generated one with it on; the
    // message is then left with generation off.
    message.SetAutoGenerateTextBody(false);
    shown.textBody = message.TextBody();
    shown.htmlBody = message.HTMLBody();
    message.SetAutoGenerateTextBody(true);
    shown.generatedTextBody = message.TextBody();
    message.SetAutoGenerateTextBody(false);
    const mime::BodyParts& parts = message.Attachments();
    // Attachments are numbered 1 to Count inclusive, and an index whose Item is null is skipped.
    for (long i = 1; i <= parts.Count(); ++i) {
        if (const mime::BodyPart* part = parts.Item(i)) {
            shown.attachments.push_back({part->FileName(), part->Size()});
        }
    }
    return shown;
}

QJsonValue OrNull(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// QJsonObject keeps its keys sorted, so they print in alphabetical order rather than the order
// written here; Compact puts the whole message on one line.
QString AsJson(const ShownMessage& shown) {
    QJsonArray attachments;
    for (const ShownAttachment& attachment : shown.attachments) {
        attachments.append(QJsonObject{{QStringLiteral("fileName"), attachment.fileName},
                                       {QStringLiteral("size"), attachment.size}});
    }
    const QJsonObject object{
        {QStringLiteral("to"), shown.to},
        {QStringLiteral("from"), shown.from},
        {QStringLiteral("cc"), shown.cc},
        {QStringLiteral("bcc"), shown.bcc},
        {QStringLiteral("subject"), shown.subject},
        {QStringLiteral("receivedTime"), OrNull(shown.receivedTime)},
        {QStringLiteral("sentOn"), OrNull(shown.sentOn)},
        {QStringLiteral("textBody"), shown.textBody},
        {QStringLiteral("htmlBody"), shown.htmlBody},
        {QStringLiteral("generatedTextBody"), shown.generatedTextBody},
        {QStringLiteral("attachments"), attachments},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
}

// An empty body gives only the header; otherwise a missing final newline is added, e.g. "abc"
// under "text body" gives "\n--- text body ---\nabc\n".
QString Section(const QString& title, const QString& body) {
    QString text = QStringLiteral("\n--- ") + title + QStringLiteral(" ---\n") + body;
    if (!body.isEmpty() && !body.endsWith(u'\n')) {
        text += u'\n';
    }
    return text;
}

QString AsText(const ShownMessage& shown) {
    const QString none = QStringLiteral("(none)");
    QString text;
    text += QStringLiteral("To: ") + shown.to + u'\n';
    text += QStringLiteral("From: ") + shown.from + u'\n';
    text += QStringLiteral("CC: ") + shown.cc + u'\n';
    text += QStringLiteral("BCC: ") + shown.bcc + u'\n';
    text += QStringLiteral("Subject: ") + shown.subject + u'\n';
    text += QStringLiteral("Received: ") + shown.receivedTime.value_or(none) + u'\n';
    text += QStringLiteral("Sent: ") + shown.sentOn.value_or(none) + u'\n';
    text += QStringLiteral("Attachments: %1\n").arg(shown.attachments.size());
    for (const ShownAttachment& attachment : shown.attachments) {
        text += QStringLiteral("  %1 (%2 bytes)\n").arg(attachment.fileName).arg(attachment.size);
    }
    text += Section(QStringLiteral("text body"), shown.textBody);
    text += Section(QStringLiteral("HTML body"), shown.htmlBody);
    text += Section(QStringLiteral("generated text body"), shown.generatedTextBody);
    return text;
}

// Exit status 0 after printing; 1 when OpenMessageFile yields null or a MimeError is thrown while
// the message is opened or read.
int RunShow(const QStringList& args) {
    const JsonFileArgs parsed =
        ParseJsonAndFile(args, QStringLiteral("show"), QStringLiteral("MESSAGE-FILE"));
    if (parsed.usageStatus != 0) {
        return parsed.usageStatus;
    }
    const bool json = parsed.json;
    const QString& path = parsed.path;
    mime::InitializeMessageComponent();
    try {
        std::unique_ptr<mime::Message> message = OpenMessageFile(path);
        if (!message) {
            Err(QStringLiteral("vellumport-cli: %1: the message component is not available\n")
                    .arg(path));
            return 1;
        }
        const ShownMessage shown = Read(*message);
        Out(json ? AsJson(shown) : AsText(shown));
        return 0;
    } catch (const mime::MimeError& error) {
        Err(QStringLiteral("vellumport-cli: %1: %2\n").arg(path, error.Reason()));
        return 1;
    }
}

const CliRegistration registration({
    QStringLiteral("show"),
    QStringLiteral("show [--json] MESSAGE-FILE"),
    QStringLiteral("Shows what the message reader reads from one message file: addresses,\n"
                   "subject, dates (ISO 8601 local time, or null), bodies and attachments."),
    &RunShow,
});

}  // namespace

}  // namespace vp::cli
