// The grid over the message list: columns, pictures, sorting and filtering that keep each
// row's number, and the two clicks.
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include "messagelist/message_list_model.h"
#include "ui/filter_header_view.h"
#include "ui/message_filter_proxy.h"
#include "ui/pictures.h"
#include "ui/tarnell_grid_ctrl.h"

using vp::MessageListModel;
using vp::MessageRow;
using vp::ui::CTarnellGridCtrl;

namespace {

MessageRow Row(const char* to, const char* from, const char* subject, bool attachment,
               std::uint32_t index) {
    MessageRow row;
    row.itemType = QStringLiteral("Email");
    row.attachment = attachment ? QStringLiteral("Yes") : QString();
    row.to = QString::fromUtf8(to);
    row.from = QString::fromUtf8(from);
    row.subject = QString::fromUtf8(subject);
    row.dateText = QStringLiteral("2004-01-0%1").arg(index + 1);
    row.rowData = index;
    return row;
}

}  // namespace

class MessageGridTest : public QObject {
    Q_OBJECT

private:
    struct Fixture {
        MessageListModel model;
        CTarnellGridCtrl grid;
        Fixture() {
            grid.SetMessageModel(&model);
            grid.resize(900, 400);
            model.AddRow(Row("ann@x", "zed@y", "Charlie", false, 10));
            model.AddRow(Row("bob@x", "amy@y", "alpha", true, 11));
            model.AddRow(Row("cat@x", "max@y", "Bravo", false, 12));
            grid.show();
        }
        int RowNumberOnScreen(int viewRow) const {
            return grid.Proxy()->RowNumber(grid.Proxy()->index(viewRow, 0));
        }
        QPoint CellCentre(int viewRow, int column) const {
            return grid.visualRect(grid.Proxy()->index(viewRow, column)).center();
        }
    };

private slots:
    void initTestCase() { vp::ui::LoadPictures(); }

    void columnsHaveTheirCaptionsWidthsAndPictures() {
        Fixture f;
        const QStringList captions = {QStringLiteral("S.No."),   QStringLiteral("Item Type"),
                                      QStringLiteral("Attachment"), QStringLiteral("To"),
                                      QStringLiteral("From"),    QStringLiteral("Subject"),
                                      QStringLiteral("Date/Time")};
        QHeaderView* header = f.grid.horizontalHeader();
        QCOMPARE(header->count(), 7);
        const int pictureWidth = f.grid.iconSize().width();
        QVERIFY(pictureWidth > 0);
        for (int column = 0; column < 7; ++column) {
            QCOMPARE(f.grid.Proxy()->headerData(column, Qt::Horizontal).toString(),
                     captions[column]);
            // Side by side in caption order, none hidden under another.
            QCOMPARE(header->visualIndex(column), column);
            if (column > 0) {
                QCOMPARE(header->sectionPosition(column),
                         header->sectionPosition(column - 1) + header->sectionSize(column - 1));
            }
            if (column == 0) {
                // "S.No." holds its picture and six digits.
                QVERIFY(header->sectionSize(column) >=
                        pictureWidth + f.grid.fontMetrics().horizontalAdvance(QStringLiteral("000000")));
            } else if (column < 3) {
                // The picture columns show their picture, not a caption.
                QVERIFY(header->sectionSize(column) >= pictureWidth);
                QVERIFY(header->sectionSize(column) <
                        header->fontMetrics().horizontalAdvance(captions[column]));
            } else {
                // The text columns show their whole caption, with room for the sort arrow.
                QVERIFY(header->sectionSize(column) >=
                        header->fontMetrics().horizontalAdvance(captions[column]) + pictureWidth);
            }
            QCOMPARE(header->sectionResizeMode(column),
                     column < 3 ? QHeaderView::Fixed : QHeaderView::Interactive);
            const bool headerPicture =
                !f.grid.Proxy()->headerData(column, Qt::Horizontal, Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull();
            QCOMPARE(headerPicture, column < 3);
        }
        // The row header holds six-digit row numbers.
        QVERIFY(f.grid.verticalHeader()->width() >
                f.grid.verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("000000")));
        // Cell pictures: serial number and item type always, attachment only with "Yes".
        const auto picture = [&f](int row, int column) {
            return !f.grid.Proxy()->index(row, column).data(Qt::DecorationRole).value<QIcon>().isNull();
        };
        QVERIFY(picture(0, 0));
        QVERIFY(picture(0, 1));
        QVERIFY(!picture(0, 2));
        QVERIFY(picture(1, 2));
        QVERIFY(!picture(1, 3));
    }

    void filterBarCoversToFromSubjectAndDate() {
        Fixture f;
        auto* header = qobject_cast<vp::ui::FilterHeaderView*>(f.grid.horizontalHeader());
        QVERIFY(header != nullptr);
        for (int column = 0; column < 7; ++column) {
            QLineEdit* box = header->FilterBox(column);
            QCOMPARE(box != nullptr, column >= 3);
            if (box != nullptr) {
                QCOMPARE(box->placeholderText(), QStringLiteral("<Filter>"));
                QVERIFY(box->isVisible());
            }
        }
    }

    void sortingAndFilteringKeepRowNumbers() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        // Unsorted at first: the rows in the order they came.
        QCOMPARE(f.RowNumberOnScreen(0), 0);
        QCOMPARE(f.RowNumberOnScreen(2), 2);
        // A click on the "Subject" caption sorts by it.
        QHeaderView* header = f.grid.horizontalHeader();
        const QPoint subjectCaption(header->sectionViewportPosition(5) + 50, 5);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, subjectCaption);
        QCOMPARE(f.grid.Proxy()->index(0, 5).data().toString(), QStringLiteral("alpha"));
        QCOMPARE(f.RowNumberOnScreen(0), 1);
        QCOMPARE(f.RowNumberOnScreen(1), 2);
        QCOMPARE(f.RowNumberOnScreen(2), 0);
        // Serial numbers travel with their rows.
        QCOMPARE(f.grid.Proxy()->index(0, 0).data().toString(), QStringLiteral("2"));
        // A left click on a sorted row asks for that row's own number.
        QSignalSpy preview(&f.grid, &CTarnellGridCtrl::previewRequested);
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(2, 4));
        QCOMPARE(preview.count(), 1);
        QCOMPARE(preview.at(0).at(0).toInt(), 0);
        // Filtering "From" on "max" leaves row number 2 alone on screen.
        auto* fromBox = qobject_cast<vp::ui::FilterHeaderView*>(header)->FilterBox(4);
        QTest::keyClicks(fromBox, QStringLiteral("MAX"));
        QCOMPARE(f.grid.Proxy()->rowCount(), 1);
        QCOMPARE(f.RowNumberOnScreen(0), 2);
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(0, 5));
        QCOMPARE(preview.count(), 2);
        QCOMPARE(preview.at(1).at(0).toInt(), 2);
        // Rows added while filtered and sorted get the next number.
        f.model.AddRow(Row("dan@x", "maxine@y", "Aardvark", false, 13));
        QCOMPARE(f.grid.Proxy()->rowCount(), 2);
        QCOMPARE(f.RowNumberOnScreen(0), 3);
        fromBox->clear();
        QCOMPARE(f.grid.Proxy()->rowCount(), 4);
    }

    void rightClickOnlySelects() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        // A point at the end of the date cell, off its text and off the clicked cell: what the
        // row's background looks like.
        const auto blank = [&f](int row) {
            const QRect cell = f.grid.visualRect(f.grid.Proxy()->index(row, 6));
            return QPoint(cell.right() - 3, cell.center().y());
        };
        // The pointer rests on the row first, so that only the click makes a difference.
        QTest::mouseMove(f.grid.viewport(), f.CellCentre(1, 5));
        const QImage before = f.grid.viewport()->grab().toImage();
        QSignalSpy preview(&f.grid, &CTarnellGridCtrl::previewRequested);
        QTest::mouseClick(f.grid.viewport(), Qt::RightButton, Qt::NoModifier, f.CellCentre(1, 5));
        QCOMPARE(preview.count(), 0);
        QCOMPARE(f.grid.currentIndex().row(), 1);
        QCOMPARE(f.grid.selectionModel()->selectedRows().size(), 1);
        // The selected row looks selected; the rows around it look as they did.
        const QImage after = f.grid.viewport()->grab().toImage();
        QVERIFY(after.pixel(blank(1)) != before.pixel(blank(1)));
        QCOMPARE(after.pixel(blank(0)), before.pixel(blank(0)));
        QCOMPARE(after.pixel(blank(2)), before.pixel(blank(2)));
        // Nowhere near a row: nothing is asked for.
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(20, f.grid.viewport()->height() - 5));
        QCOMPARE(preview.count(), 0);
    }

    // Arrow keys move the selection; the row the keys rest on is asked for once, by its own
    // number (here in a sorted grid), however many rows they passed on the way.
    void keysAskForThePreviewOfTheRowTheyRestOn() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        f.grid.sortByColumn(5, Qt::AscendingOrder);  // alpha (1), Bravo (2), Charlie (0)
        QSignalSpy clicked(&f.grid, &CTarnellGridCtrl::previewRequested);
        QSignalSpy keyed(&f.grid, &CTarnellGridCtrl::keyboardPreviewRequested);
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::NoModifier, f.CellCentre(0, 5));
        QCOMPARE(clicked.count(), 1);
        QTest::keyClick(&f.grid, Qt::Key_Down);
        QTest::keyClick(&f.grid, Qt::Key_Down);
        QCOMPARE(f.grid.currentIndex().row(), 2);
        QCOMPARE(keyed.count(), 0);  // not while the keys move on
        // The request waiting for the keys to rest.
        const auto* pending = f.grid.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(pending != nullptr && pending->isActive());
        QVERIFY(keyed.wait(5000));
        QCOMPARE(keyed.count(), 1);
        QCOMPARE(keyed.at(0).at(0).toInt(), 0);
        // A key that does not move the row asks for nothing, now or later.
        QTest::keyClick(&f.grid, Qt::Key_Down);
        QCOMPARE(keyed.count(), 1);
        QVERIFY(!pending->isActive());
        QCOMPARE(clicked.count(), 1);
    }
};

QTEST_MAIN(MessageGridTest)
#include "message_grid_test.moc"
