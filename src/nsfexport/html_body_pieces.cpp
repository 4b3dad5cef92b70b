/*
 * Cuts an HTML body's bytes into what the store takes as body items: the whole body when short,
 * else fixed-size slices in order.
 */
#include "nsfexport/html_body_pieces.h"

#include <algorithm>

namespace vp {

std::vector<QByteArrayView> HtmlBodyPieces(QByteArrayView data) {
    std::vector<QByteArrayView> pieces;
    if (data.isEmpty()) {
        return pieces;
    }
    if (data.size() < kHtmlBodyWholeLimit) {
        pieces.push_back(data);
        return pieces;
    }
    for (qsizetype start = 0; start < data.size(); start += kHtmlBodyPieceBytes) {
        // For example, 70,000 bytes give pieces of 32,768, 32,768 and 4,464 bytes.
        pieces.push_back(data.sliced(start, std::min(kHtmlBodyPieceBytes, data.size() - start)));
    }
    return pieces;
}

}  // namespace vp
