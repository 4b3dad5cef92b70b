#pragma once

#include <QString>
#include <cstdint>

#include "platform/notes/ln_string.h"

namespace vp {

// A holder for an attachment that LNNote::CreateAttachment made: its name, size in bytes and
// the SHA-256 of its content (64 lower-case hex digits). Empty until an operation fills it.
class LNAttachment {
public:
    LNAttachment() = default;

    bool IsNull() const { return name_.IsEmpty(); }
    const LNString& GetAttachmentName() const { return name_; }
    std::int64_t GetSize() const { return size_; }
    const QString& GetSha256() const { return sha256_; }

private:
    friend class LNNote;
    LNString name_;
    std::int64_t size_ = 0;
    QString sha256_;
};

}  // namespace vp
