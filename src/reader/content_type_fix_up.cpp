#include "reader/content_type_fix_up.h"

#include <array>
#include <string_view>

namespace vp {

namespace {

constexpr std::string_view kMarker = "\r\nContent-Type:";
constexpr std::array<std::string_view, 4> kTextValues = {" text/html", "text/html", " text/plain",
                                                         "text/plain"};
constexpr std::string_view kReplacement = "Content-Type: text/html; charset=\"ISO-8859-1\"";

bool DeclaresText(std::string_view bytes, std::size_t valuePosition) {
    const std::string_view rest = bytes.substr(valuePosition);
    for (std::string_view value : kTextValues) {
        if (rest.substr(0, value.size()) == value && rest.size() >= value.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

QByteArray FixUpContentType(QByteArray bytes) {
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::size_t first = std::string_view::npos;
    for (std::size_t p = view.find(kMarker); p != std::string_view::npos;
         p = view.find(kMarker, p + kMarker.size() + 1)) {
        if (first == std::string_view::npos) {
            first = p;
        }
        const std::size_t valuePosition = p + kMarker.size();
        if (valuePosition < view.size() && DeclaresText(view, valuePosition)) {
            return bytes;
        }
    }
    // Without any marker there is no header line to replace: the bytes stay as they are.
    if (first == std::string_view::npos) {
        return bytes;
    }
    const std::size_t lineEnd = view.find('\r', first + kMarker.size());
    if (lineEnd == std::string_view::npos) {
        return bytes;
    }
    QByteArray result;
    result.reserve(bytes.size() + static_cast<qsizetype>(kReplacement.size()));
    result.append(view.data(), static_cast<qsizetype>(first + 2));
    result.append(kReplacement.data(), static_cast<qsizetype>(kReplacement.size()));
    result.append(view.data() + lineEnd + 1, static_cast<qsizetype>(view.size() - lineEnd - 1));
    return result;
}

}  // namespace vp
