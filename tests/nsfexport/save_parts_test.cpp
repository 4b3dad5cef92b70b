// The small parts of the save pipeline: HTML body pieces, log lines, names.
#include <gtest/gtest.h>

#include <vector>

#include "nsfexport/html_body_pieces.h"
#include "nsfexport/save_log_lines.h"

namespace vp {
namespace {

// Builds a buffer of two bytes per character and splits it into pieces. It checks that each piece
// starts where the previous one ended and that together they cover every byte, then returns their
// sizes.
std::vector<qsizetype> PieceSizes(qsizetype characters) {
    const QByteArray data(characters * 2, 'x');
    std::vector<qsizetype> sizes;
    qsizetype covered = 0;
    for (QByteArrayView piece : HtmlBodyPieces(data)) {
        EXPECT_EQ(piece.data(), data.constData() + covered) << "pieces follow one another";
        covered += piece.size();
        sizes.push_back(piece.size());
    }
    EXPECT_EQ(covered, data.size());
    return sizes;
}

// Up to 65532 bytes stays one piece. From 32767 characters (65534 bytes) on, the data splits into
// 32768-byte pieces with the remainder last. For example, 100000 characters give 200000 bytes,
// which is 6 × 32768 = 196608 plus 3392. Empty data gives no pieces.
TEST(HtmlBodyPiecesTest, SplitsAtTheWholeLimitIntoPiecesOf32768Bytes) {
    struct Case {
        qsizetype characters;
        std::vector<qsizetype> sizes;
    };
    const Case cases[] = {
        {0, {}},
        {1, {2}},
        {32766, {65532}},
        {32767, {32768, 32766}},
        {32768, {32768, 32768}},
        {32769, {32768, 32768, 2}},
        {100000, {32768, 32768, 32768, 32768, 32768, 32768, 3392}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(PieceSizes(c.characters), c.sizes);
    }
}

// A saving line is the folder, "\", the subject, the sender in brackets, [position/total] and two
// spaces. An empty subject and sender leave "\[]". The count line is singular only for 1.
TEST(SaveLogLinesTest, LinesHaveTheirFixedShapes) {
    EXPECT_EQ(MessageSavingLine(QStringLiteral("Inbox"), QStringLiteral("Hello"),
                                QStringLiteral("Ann"), 3, 10),
              QStringLiteral("Inbox\\Hello[Ann][3/10]  is saving...."));
    EXPECT_EQ(MessageSavingLine(QStringLiteral("a.mbox"), QString(), QString(), 1, 1),
              QStringLiteral("a.mbox\\[][1/1]  is saving...."));
    EXPECT_EQ(MessageNotSavedLine(QStringLiteral("Inbox"), QStringLiteral("Hi"), 2, 5,
                                  QStringLiteral("cannot read")),
              QStringLiteral("Message not saved: Inbox\\Hi[2/5]: cannot read"));
    EXPECT_EQ(MessagesNotSavedCountLine(1), QStringLiteral("1 message not saved."));
    EXPECT_EQ(MessagesNotSavedCountLine(12), QStringLiteral("12 messages not saved."));
}

}  // namespace
}  // namespace vp
