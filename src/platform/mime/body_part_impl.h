#pragma once

// Inside the component only: what a BodyPart holds.

#include "platform/mime/body_part.h"
#include "platform/mime/gmime_support.h"

namespace vp::mime {

struct BodyPart::Impl {
    GRef<GMimeObject> object;  // a GMimePart or a GMimeMessagePart, referenced
    QString fileName;
};

}  // namespace vp::mime
