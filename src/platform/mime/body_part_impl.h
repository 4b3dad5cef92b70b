#pragma once

// Inside the component only: what a BodyPart holds.

#include <QByteArray>
#include <optional>

#include "platform/mime/body_part.h"
#include "platform/mime/gmime_support.h"

namespace vp::mime {

// A stretch [start, end) of a message's stream (end -1: to the end of the stream) holding
// a part's content before transfer decoding.
struct RawStretch {
    GMimeStream* stream = nullptr;  // borrowed from the message, which outlives its parts
    gint64 start = 0;
    gint64 end = -1;
    GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
};

struct BodyPart::Impl {
    GRef<GMimeObject> object;  // a GMimePart or a GMimeMessagePart, referenced; may be null
    QString fileName;
    // An attached message: its bytes as they stand inside the outer message.
    std::optional<RawStretch> raw;
    // Content that is no part of the tree (text a multipart held before any boundary).
    std::optional<QByteArray> bytes;
};

}  // namespace vp::mime
