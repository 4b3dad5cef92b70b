#pragma once

#include <QString>
#include <exception>

namespace vp::mime {

// The one error the message component reports: a file that cannot be loaded, content that
// cannot be opened as a message, a property that cannot be read, a part that cannot be saved.
// Callers catch it around one message.
class MimeError : public std::exception {
public:
    explicit MimeError(QString reason) : reason_(std::move(reason)), what_(reason_.toUtf8()) {}

    // A readable sentence that says what failed and why.
    const QString& Reason() const { return reason_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString reason_;
    QByteArray what_;
};

}  // namespace vp::mime
