#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/mime/body_part.h"
#include "platform/mime/mime_error.h"

namespace vp::mime {

// One opened message, parsed by GMime, with the properties the jobs read.
//
// Header texts come decoded (encoded words, RFC 2231, charsets; unlabelled 8-bit bytes are
// UTF-8 when valid, otherwise windows-1252); an absent header gives empty text. Every failure
// is a MimeError. A message opened from a file reads its content from that file on demand:
// the file must stay in place, unchanged, until the message is destroyed.
//
// Requires InitializeMessageComponent() to have run; a message and the parts it hands out are
// used by one thread at a time.
// Where the headers of a message held in bytes begin: after any empty lines and one mbox
// separator line, as Message::OpenFile and OpenBytes read them.
qsizetype HeaderStartOf(const QByteArray& bytes);

class Message {
public:
    // Opens the message held by the file at path. The file may begin with empty lines and an
    // mbox separator line ("From sender date"); they are skipped so the headers are read.
    // Throws MimeError when the file cannot be read or its content is not a message.
    static std::unique_ptr<Message> OpenFile(const QString& path);

    // The same from bytes in memory.
    static std::unique_ptr<Message> OpenBytes(const QByteArray& bytes);

    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // Address lists formatted as a mail client shows them: "Ann Smith" <ann@x.org>, bob@y.org
    QString To() const;
    QString From() const;
    QString CC() const;
    QString BCC() const;
    QString Subject() const;

    // The main plain-text body, decoded into text; empty when there is none. With
    // AutoGenerateTextBody on and only an HTML body present, text made from that HTML.
    QString TextBody() const;

    // The main HTML body's source, decoded into text; empty when there is none.
    QString HTMLBody() const;

    void SetAutoGenerateTextBody(bool on);
    bool AutoGenerateTextBody() const;

    // The automation date (local time) of the topmost "Received:" header; 0 when there is
    // none or its date cannot be read.
    double ReceivedTime() const;

    // The automation date (local time) of the "Date:" header. Throws MimeError when the
    // header is absent or cannot be read as a date.
    double SentOn() const;

    // The parts a user calls attachments, in the order they appear in the message.
    const BodyParts& Attachments() const;

    struct Impl;

private:
    explicit Message(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vp::mime
