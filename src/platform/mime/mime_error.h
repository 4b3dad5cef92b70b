#pragma once

#include <QString>
#include <exception>

namespace vp::mime {

// The one error the message component reports: a file that cannot be loaded, content that
// cannot be opened as a message, a property that cannot be read, a part that cannot be saved.
// Callers catch it around one message.
class MimeError : public std::exception {
public:
    explicit MimeError(QString reason, int systemError = 0)
        : reason_(std::move(reason)), what_(reason_.toUtf8()), systemError_(systemError) {}

    // A readable sentence that says what failed and why.
    const QString& Reason() const { return reason_; }
    // The operating system's error number when a file could not be written (ENOSPC, EFBIG,
    // ...); 0 otherwise.
    int SystemErrorNumber() const { return systemError_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString reason_;
    QByteArray what_;
    int systemError_ = 0;
};

}  // namespace vp::mime
