#include "ui/preview/tarnell_static_viewer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include "ui/preview/quillborough_web_browser.h"

namespace vp::ui {
namespace {

using Text = CTarnellStaticViewer::Text;

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewer.resize(700, 400);
        viewer.show();
    }
    CTarnellStaticViewer viewer;
};

TEST_F(ViewerTest, StartsWithTheBrowserFillingThePane) {
    EXPECT_TRUE(viewer.browserFullSize);
    EXPECT_FALSE(viewer.AttachmentList()->isVisible());
    EXPECT_EQ(viewer.Browser()->geometry(), QRect(QPoint(10, 10), QPoint(689, 389)));
    EXPECT_TRUE(viewer.subjectLine.isEmpty() && viewer.fromLine.isEmpty() && viewer.toLine.isEmpty() &&
                viewer.attachmentsLabel.isEmpty() && viewer.dateLine.isEmpty());
    EXPECT_TRUE(viewer.Browser()->CurrentPath().endsWith(QStringLiteral("start-page.html")));
}

TEST_F(ViewerTest, ClearPreviewEmptiesTheBandAndMakesRoomForIt) {
    viewer.subjectLine = QStringLiteral("s");
    viewer.fromLine = QStringLiteral("f");
    viewer.toLine = QStringLiteral("t");
    viewer.attachmentsLabel = QStringLiteral("Attachments: ");
    viewer.dateLine = QStringLiteral("2024-01-02 03:04:05");
    viewer.AppendAttachment(QStringLiteral("a.txt"));

    viewer.ClearPreview();

    EXPECT_FALSE(viewer.browserFullSize);
    EXPECT_TRUE(viewer.subjectLine.isEmpty() && viewer.fromLine.isEmpty() && viewer.toLine.isEmpty() &&
                viewer.attachmentsLabel.isEmpty() && viewer.dateLine.isEmpty());
    EXPECT_EQ(viewer.AttachmentList()->count(), 0);
    EXPECT_TRUE(viewer.AttachmentList()->isVisible());
    EXPECT_EQ(viewer.AttachmentList()->geometry(), QRect(QPoint(120, 75), QPoint(689, 114)));
    EXPECT_EQ(viewer.Browser()->geometry(), QRect(QPoint(10, 125), QPoint(689, 379)));
    viewer.resize(800, 500);
    EXPECT_EQ(viewer.Browser()->geometry(), QRect(QPoint(10, 125), QPoint(789, 479)));
}

TEST_F(ViewerTest, ListsAttachmentsWithTheIconOfTheirType) {
    viewer.ClearPreview();
    viewer.AppendAttachment(QStringLiteral("report.pdf"));
    viewer.AppendAttachment(QStringLiteral("photo.JPG"));
    ASSERT_EQ(viewer.AttachmentNames(), (QStringList{QStringLiteral("report.pdf"), QStringLiteral("photo.JPG")}));
    EXPECT_EQ(viewer.AttachmentList()->item(0)->data(CTarnellStaticViewer::kMimeTypeRole).toString(),
              QStringLiteral("application/pdf"));
    EXPECT_EQ(viewer.AttachmentList()->item(1)->data(CTarnellStaticViewer::kMimeTypeRole).toString(),
              QStringLiteral("image/jpeg"));
    EXPECT_FALSE(viewer.AttachmentList()->item(0)->icon().isNull());
}

TEST(ViewerLayout, PlacesTheHeaderTextsInTheBand) {
    const int width = 700;
    EXPECT_EQ(CTarnellStaticViewer::BandRect(width), QRect(6, 6, 688, 110));
    const struct {
        Text text;
        QPoint origin;
    } cases[] = {
        {Text::Subject, {15, 10}}, {Text::From, {15, 29}}, {Text::To, {16, 51}},
        {Text::AttachmentsLabel, {16, 78}}, {Text::Date, {694 - 130, 51}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CTarnellStaticViewer::TextOrigin(c.text, width), c.origin) << static_cast<int>(c.text);
    }
}

// Pixels in a rectangle that differ from the band's colour.
int InkIn(const QImage& image, const QRect& area, QRgb background) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ink += image.pixel(x, y) != background ? 1 : 0;
        }
    }
    return ink;
}

TEST_F(ViewerTest, PaintsTheTextsAndTheFrame) {
    viewer.ClearPreview();
    const auto snapshot = [&] {
        QImage image(viewer.size(), QImage::Format_RGB32);
        viewer.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return image;
    };
    const QImage empty = snapshot();
    const QRgb band = empty.pixel(300, 20);
    const QRect subjectArea(15, 10, 200, 14);
    const QRect dateArea(700 - 6 - 130, 51, 120, 14);
    EXPECT_EQ(InkIn(empty, subjectArea, band), 0);
    EXPECT_EQ(InkIn(empty, dateArea, band), 0);
    EXPECT_EQ(QColor(empty.pixel(0, 0)), QColor(138, 146, 166));
    EXPECT_EQ(QColor(empty.pixel(5, 200)), QColor(106, 112, 128));
    EXPECT_EQ(QColor(empty.pixel(6, 200)), QColor(Qt::black));

    viewer.subjectLine = QStringLiteral("Quarterly report");
    viewer.dateLine = QStringLiteral("2024-01-02 03:04:05");
    const QImage filled = snapshot();
    EXPECT_GT(InkIn(filled, subjectArea, band), 20);
    EXPECT_GT(InkIn(filled, dateArea, band), 20);
}

}  // namespace
}  // namespace vp::ui
