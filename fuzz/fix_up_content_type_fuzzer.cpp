// Feeds arbitrary bytes to the Content-Type fix-up and checks what it promises: the result is
// the input unchanged, or the input with its first "\r\nContent-Type:" line replaced.
#include <cstdint>
#include <cstdlib>

#include "reader/content_type_fix_up.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray output = vp::FixUpContentType(input);
    if (output == input) {
        return 0;
    }
    const qsizetype first = input.indexOf("\r\nContent-Type:");
    const QByteArray replacement = "Content-Type: text/html; charset=\"ISO-8859-1\"";
    if (first < 0 || !output.startsWith(input.left(first + 2)) ||
        output.mid(first + 2, replacement.size()) != replacement) {
        std::abort();
    }
    const qsizetype lineEnd = input.indexOf('\r', first + 15);
    if (lineEnd < 0 || output.mid(first + 2 + replacement.size()) != input.mid(lineEnd + 1)) {
        std::abort();
    }
    return 0;
}
