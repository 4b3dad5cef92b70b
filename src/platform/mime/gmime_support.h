#pragma once

// Inside the component only: GMime handles and the options every parse uses.

#include <gmime/gmime.h>

#include <memory>

namespace vp::mime {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Lenient parsing for real-world mail: loose RFC 2047, address and parameter rules, and the
// fallback charsets UTF-8 then windows-1252 for unlabelled 8-bit bytes.
GMimeParserOptions* ComponentParserOptions();

}  // namespace vp::mime
