#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vp::mime {

// The facts a message list shows of a message, read from its header block and, for the
// attachment flag, from its MIME structure (part headers and boundary lines) without parsing
// or decoding any body. Each fact reads as Message's property of the same name reads it from
// the same bytes.
//
// Read takes on plain messages only: well-formed header blocks, parts with one plain
// Content-Type each, boundaries that nest. Anything else gives no head, and the caller opens
// the message with Message::OpenBytes, which knows every oddity of real mail; so does a
// message whose answer would hang on one (a missing boundary, a parameter in encoded words).
//
// Requires InitializeMessageComponent() to have run.
class MessageHead {
public:
    enum class Attachments {
        Skip,  // HasAttachments is not wanted (an .imm container names its attachments)
        Find,
    };

    // The head of the message held in bytes (which may begin with empty lines and an mbox
    // separator line, as Message::OpenBytes takes them); none when the message needs the
    // full parse.
    static std::optional<MessageHead> Read(const QByteArray& bytes, Attachments attachments);

    QString To() const;
    QString From() const;
    QString Subject() const;
    double ReceivedTime() const;  // as Message::ReceivedTime
    double SentOn() const;        // as Message::SentOn: throws MimeError without a date
    // Whether Message::Attachments() would hold a part; false when read with Skip.
    bool HasAttachments() const { return hasAttachments_; }

private:
    // Raw values as the header list holds them: trimmed, repeated To and From joined by ", ".
    QByteArray to_;
    QByteArray from_;
    QByteArray subject_;
    QByteArray received_;
    QByteArray date_;
    bool hasAttachments_ = false;
};

}  // namespace vp::mime
