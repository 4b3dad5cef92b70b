#include "ui/preview/tarnell_static_viewer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "ui/preview/quillborough_web_browser.h"

namespace vp::ui {
namespace {

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewer.resize(700, 400);
        viewer.show();
    }
    CTarnellStaticViewer viewer;
};

// The inside of the frame drawn around the pane: what a child may cover without hiding it.
QRect InsideTheFrame(const QWidget& pane) {
    return pane.rect().adjusted(7, 7, -7, -7);
}

TEST_F(ViewerTest, StartsWithTheBrowserFillingThePane) {
    EXPECT_TRUE(viewer.browserFullSize);
    EXPECT_FALSE(viewer.AttachmentList()->isVisible());
    // The browser takes the whole inside of the frame but a margin, and hides none of it.
    const QRect browser = viewer.Browser()->geometry();
    const QRect inside = InsideTheFrame(viewer);
    EXPECT_TRUE(inside.contains(browser)) << browser.x() << "," << browser.y();
    EXPECT_GE(browser.width(), inside.width() - 8);
    EXPECT_GE(browser.height(), inside.height() - 8);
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
    // The band at the top holds the attachment list; the browser fills the rest below it, at
    // any size of the pane.
    for (const QSize size : {QSize(700, 400), QSize(800, 500), QSize(500, 300)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        viewer.resize(size);
        const QRect band = CTarnellStaticViewer::BandRect(viewer.width());
        const QRect list = viewer.AttachmentList()->geometry();
        const QRect browser = viewer.Browser()->geometry();
        const QRect inside = InsideTheFrame(viewer);
        EXPECT_TRUE(band.contains(list));
        EXPECT_GT(browser.top(), band.bottom());
        EXPECT_TRUE(inside.contains(browser));
        EXPECT_GE(browser.width(), inside.width() - 8);
        EXPECT_GE(browser.bottom(), inside.bottom() - 16);
        EXPECT_GE(list.width(), inside.width() / 2);
    }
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

QImage Snapshot(CTarnellStaticViewer& viewer) {
    QImage image(viewer.size(), QImage::Format_RGB32);
    viewer.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
}

// The smallest rectangle that holds every pixel in which two pictures differ.
QRect Difference(const QImage& before, const QImage& after) {
    QRect changed;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y)) {
                changed |= QRect(x, y, 1, 1);
            }
        }
    }
    return changed;
}

// Each header text shows in the band, in its place as the reader scans it: the subject, then
// the sender, then the recipients with the date on their right, then the attachments label
// before the list. No two overlap, nor does one run under the attachment list or the browser.
TEST_F(ViewerTest, ShowsEachHeaderTextInItsOwnPlace) {
    viewer.ClearPreview();
    struct Shown {
        const char* name;
        QString CTarnellStaticViewer::* field;
        QString text;
        QRect area;
    };
    Shown texts[] = {
        {"subject", &CTarnellStaticViewer::subjectLine, QStringLiteral("Quarterly report"), {}},
        {"from", &CTarnellStaticViewer::fromLine, QStringLiteral("Ann Smith <ann@example.org>"), {}},
        {"to", &CTarnellStaticViewer::toLine, QStringLiteral("bob@example.net; cat@example.net"), {}},
        {"attachments label", &CTarnellStaticViewer::attachmentsLabel, QStringLiteral("Attachments: "), {}},
        {"date", &CTarnellStaticViewer::dateLine, QStringLiteral("2024-01-02 03:04:05"), {}},
    };
    const QImage empty = Snapshot(viewer);
    for (Shown& shown : texts) {
        viewer.*shown.field = shown.text;
        shown.area = Difference(empty, Snapshot(viewer));
        viewer.*shown.field = QString();
        SCOPED_TRACE(shown.name);
        ASSERT_FALSE(shown.area.isEmpty()) << "not drawn";
        EXPECT_TRUE(CTarnellStaticViewer::BandRect(viewer.width()).contains(shown.area));
        EXPECT_FALSE(shown.area.intersects(viewer.AttachmentList()->geometry()));
        EXPECT_FALSE(shown.area.intersects(viewer.Browser()->geometry()));
    }
    const QRect& subject = texts[0].area;
    const QRect& from = texts[1].area;
    const QRect& to = texts[2].area;
    const QRect& label = texts[3].area;
    const QRect& date = texts[4].area;
    EXPECT_LT(subject.bottom(), from.top());
    EXPECT_LT(from.bottom(), to.top());
    EXPECT_LT(to.bottom(), label.top());
    EXPECT_LT(to.right(), date.left());
    EXPECT_TRUE(date.top() <= to.bottom() && to.top() <= date.bottom()) << "not on one line";
    EXPECT_LT(label.right(), viewer.AttachmentList()->geometry().left());
    for (const Shown& a : texts) {
        for (const Shown& b : texts) {
            EXPECT_TRUE(&a == &b || !a.area.intersects(b.area)) << a.name << " / " << b.name;
        }
    }
    // All five at once draw what each draws alone.
    for (const Shown& shown : texts) {
        viewer.*shown.field = shown.text;
    }
    QRect all;
    for (const Shown& shown : texts) {
        all |= shown.area;
    }
    EXPECT_EQ(Difference(empty, Snapshot(viewer)), all);
}

// A list of recipients longer than its line stops before the date at any width of the pane:
// the date stays whole and readable, and the recipients still take the room left of it.
TEST_F(ViewerTest, ALongRecipientListStopsShortOfTheDate) {
    viewer.ClearPreview();
    QStringList recipients;
    for (int i = 1; i <= 40; ++i) {
        recipients.append(QStringLiteral("person%1@example.org").arg(i));
    }
    const QString to = recipients.join(QStringLiteral("; "));
    const QString date = QStringLiteral("2024-01-02 03:04:05");
    for (const int width : {500, 700, 1000}) {
        SCOPED_TRACE(width);
        viewer.resize(width, 400);
        const QImage empty = Snapshot(viewer);
        viewer.dateLine = date;
        const QImage dateAlone = Snapshot(viewer);
        const QRect dateArea = Difference(empty, dateAlone);
        viewer.dateLine.clear();
        viewer.toLine = to;
        const QRect toArea = Difference(empty, Snapshot(viewer));
        viewer.dateLine = date;
        const QImage both = Snapshot(viewer);
        viewer.toLine.clear();
        viewer.dateLine.clear();

        ASSERT_FALSE(dateArea.isEmpty());
        ASSERT_FALSE(toArea.isEmpty());
        EXPECT_LT(toArea.right(), dateArea.left());
        EXPECT_TRUE(both.copy(dateArea) == dateAlone.copy(dateArea)) << "the date is drawn over";
        EXPECT_GT(toArea.width(), (dateArea.left() - toArea.left()) / 2) << "the room is used";
    }
}

// The pane has a frame on all four sides, shading from light at the edge to dark inside it,
// with a darker line still along its inner side.
TEST_F(ViewerTest, DrawsAFrameAroundThePane) {
    viewer.ClearPreview();
    const QImage image = Snapshot(viewer);
    const QColor background = image.pixel(CTarnellStaticViewer::BandRect(viewer.width()).center());
    const int w = viewer.width();
    const int h = viewer.height();
    const struct {
        const char* side;
        QPoint edge;
        QPoint inwards;
    } sides[] = {{"left", {0, h / 2}, {1, 0}},
                 {"top", {w / 2, 0}, {0, 1}},
                 {"right", {w - 1, h / 2}, {-1, 0}},
                 {"bottom", {w / 2, h - 1}, {0, -1}}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side.side);
        std::vector<int> lightness;  // from the edge inwards, the frame's 7 pixels
        for (int i = 0; i < 7; ++i) {
            const QColor pixel = image.pixel(side.edge + i * side.inwards);
            EXPECT_NE(pixel, background) << i;
            lightness.push_back(pixel.lightness());
        }
        for (int i = 1; i < 6; ++i) {
            EXPECT_LE(lightness[i], lightness[i - 1]) << i;
        }
        EXPECT_GT(lightness[0], lightness[5]);
        EXPECT_LT(lightness[6], lightness[5]);
    }
}

}  // namespace
}  // namespace vp::ui
