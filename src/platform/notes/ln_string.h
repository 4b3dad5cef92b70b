#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>

#include "platform/notes/nsf_status.h"

namespace vp {

// A string as the NSF store takes it: narrow text, UTF-8 on this platform. Paths and fixed
// ASCII names are built from narrow text directly; text the system holds as UTF-16 goes
// through LNStringTranslate.
class LNString {
public:
    LNString() = default;
    LNString(const char* narrow) : bytes_(narrow) {}  // NOLINT: a library string from literals
    explicit LNString(QByteArray narrow) : bytes_(std::move(narrow)) {}

    const QByteArray& Bytes() const { return bytes_; }
    const char* c_str() const { return bytes_.constData(); }
    std::uint32_t Length() const { return static_cast<std::uint32_t>(bytes_.size()); }
    bool IsEmpty() const { return bytes_.isEmpty(); }
    QString ToQString() const { return QString::fromUtf8(bytes_); }

    friend bool operator==(const LNString& a, const LNString& b) { return a.bytes_ == b.bytes_; }

private:
    QByteArray bytes_;
};

// Converts UTF-16 text into an LNString. characterSet 0 is the only one there is (UTF-8);
// any other value gives kNsfInvalidArgument and leaves target as it was. A lone surrogate
// becomes U+FFFD. When length is given it receives the length of the result in bytes.
NsfStatus LNStringTranslate(QStringView text, std::uint32_t characterSet, LNString* target,
                            std::uint32_t* length = nullptr);

}  // namespace vp
