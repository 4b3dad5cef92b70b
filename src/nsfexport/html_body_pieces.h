#pragma once

#include <QByteArrayView>
#include <vector>

namespace vp {

// An HTML body is stored as raw items of UTF-16 code units. Bodies of fewer than 65,534 bytes
// go into one item; longer ones are cut into items of 32,768 bytes, the last holding the rest
// (1 to 32,768 bytes), so that no item comes near the store's 64 KiB item limit.
inline constexpr qsizetype kHtmlBodyWholeLimit = 0xFFFE;
inline constexpr qsizetype kHtmlBodyPieceBytes = 0x8000;

// The pieces of data in order; each view points into data. Empty data gives no piece.
std::vector<QByteArrayView> HtmlBodyPieces(QByteArrayView data);

}  // namespace vp
