// The check-box tree over the folder tree model: which clicks report, and the check states.
#include <QtTest>

#include "mailbox/folder_tree_model.h"
#include "ui/folder_tree_view.h"
#include "ui/pictures.h"

using vp::FolderTreeModel;
using vp::TreeItem;
using vp::ui::CFolderTreeView;

// Every slot but the last builds its own Fixture, so no model, view or spy state carries over
// between slots. Each of those slots waits for the window to be exposed before reading any
// rectangle from the view.
class FolderTreeViewTest : public QObject {
    Q_OBJECT

private:
    // Builds two file items, each with one folder child, and expands both files so all four items
    // have visible rows.
    struct Fixture {
        FolderTreeModel model;
        CFolderTreeView view;
        // These hold the TreeItem handles returned by InsertItem; 0 is passed as the parent for
        // top-level items.
        TreeItem file1 = 0, folder1 = 0, file2 = 0, folder2 = 0;
        // The spies are raw pointers because they are made only at the end of the constructor. The
        // destructor deletes them before the view member is destroyed.
        QSignalSpy* display = nullptr;
        QSignalSpy* notify = nullptr;

        Fixture() {
            view.SetFolderModel(&model);
            // The 300-pixel height leaves empty space below the four rows, which the empty-space
            // clicks at viewport height minus 5 rely on.
            view.resize(400, 300);
            file1 = model.InsertItem(QStringLiteral("/mail/Inbox.mbox"), 1, 1, 0);
            // InsertPosition::First makes the folder file1's first child, and the Expand that
            // follows makes it visible.
            folder1 = model.InsertItem(QStringLiteral("Inbox.mbox(3)"), 0, 0, file1,
                                       vp::InsertPosition::First);
            model.Expand(file1);
            file2 = model.InsertItem(QStringLiteral("/mail/Sent.imm"), 1, 1, 0);
            folder2 = model.InsertItem(QStringLiteral("Sent.imm(2)"), 0, 0, file2,
                                       vp::InsertPosition::First);
            model.Expand(file2);
            view.show();
            // The spies are attached after show() and the inserts, so nothing emitted during setup
            // is counted.
            display = new QSignalSpy(&view, &CFolderTreeView::displayItemsRequested);
            notify = new QSignalSpy(&view, &CFolderTreeView::folderNotify);
        }
        ~Fixture() {
            delete display;
            delete notify;
        }
        // Maps a TreeItem to the view's index, which LabelRect, ImageRect and CheckBoxRect take.
        QModelIndex At(TreeItem item) const { return model.IndexOf(item); }
        // Clicks are sent to the viewport, whose coordinates the view's rectangles use.
        void Click(Qt::MouseButton button, const QPoint& pos) {
            QTest::mouseClick(view.viewport(), button, Qt::NoModifier, pos);
        }
    };

private slots:
    // Loads the pictures once before any slot runs; the image-rect check in
    // otherPartsOfAnItemListNothing expects a valid rectangle for a folder item.
    void initTestCase() { vp::ui::LoadPictures(); }

    void leftClickOnLabelAsksToListThatItem() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        f.Click(Qt::LeftButton, f.view.LabelRect(f.At(f.folder2)).center());
        QCOMPARE(f.display->count(), 1);
        // Argument 0 of displayItemsRequested is the hit kind and argument 1 is the clicked index.
        QCOMPARE(f.display->at(0).at(0).toInt(), int(vp::ui::kHitOnLabel));
        QCOMPARE(f.model.ItemAt(f.display->at(0).at(1).value<QModelIndex>()), f.folder2);
        QCOMPARE(f.model.ItemAt(f.view.HighlightedItem()), f.folder2);
        QCOMPARE(f.model.ItemAt(f.view.CaretItem()), f.folder2);
        // The label of a file item reports too; the frame then lists nothing for it.
        f.Click(Qt::LeftButton, f.view.LabelRect(f.At(f.file1)).center());
        QCOMPARE(f.display->count(), 2);
        QCOMPARE(f.model.ItemAt(f.display->at(1).at(1).value<QModelIndex>()), f.file1);
        // Left clicks on labels raise only displayItemsRequested, never folderNotify.
        QCOMPARE(f.notify->count(), 0);
    }

    void otherPartsOfAnItemListNothing() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        const QRect label = f.view.LabelRect(f.At(f.folder1));
        const QRect image = f.view.ImageRect(f.At(f.folder1));
        QVERIFY(image.isValid());
        QCOMPARE(f.view.HitTest(image.center()), vp::ui::kHitOnIcon);
        // The clicks on the icon and beside the label are covered only by the zero display count
        // checked at the end.
        f.Click(Qt::LeftButton, image.center());
        // Beside the label, on the rest of the row.
        const QPoint beside(label.right() + 40, label.center().y());
        QCOMPARE(f.view.HitTest(beside), vp::ui::kHitOnRight);
        f.Click(Qt::LeftButton, beside);
        // The expand button of a file item closes it and lists nothing.
        const QRect fileRect = f.view.visualRect(f.view.model()->index(0, 0));
        // The expand button lies in the indentation left of the item's rect, so half the
        // indentation lands in its middle.
        const QPoint button(fileRect.left() - f.view.indentation() / 2, fileRect.center().y());
        QCOMPARE(f.view.HitTest(button), vp::ui::kHitOnButton);
        QVERIFY(f.view.isExpanded(f.view.model()->index(0, 0)));
        f.Click(Qt::LeftButton, button);
        QVERIFY(!f.view.isExpanded(f.view.model()->index(0, 0)));
        QCOMPARE(f.display->count(), 0);
    }

    void checkBoxClickTicksAndSelectsButListsNothing() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        const QRect box = f.view.CheckBoxRect(f.At(f.file1));
        QCOMPARE(f.view.HitTest(box.center()), vp::ui::kHitOnCheckBox);
        // Ticking a file item ticks its folder.
        f.Click(Qt::LeftButton, box.center());
        QCOMPARE(f.display->count(), 0);
        QCOMPARE(f.model.ItemAt(f.view.HighlightedItem()), f.file1);
        QVERIFY(f.model.IsItemTicked(f.folder1));
        QVERIFY(f.model.IsItemTicked(f.file1));
        // Ticking the file through its box also ticks its folder, and the file's CheckStateRole
        // reads Checked.
        QCOMPARE(f.At(f.file1).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Unticking the folder makes the file read as unticked, with an empty box.
        f.Click(Qt::LeftButton, f.view.CheckBoxRect(f.At(f.folder1)).center());
        QVERIFY(!f.model.IsItemTicked(f.folder1));
        QVERIFY(!f.model.IsItemTicked(f.file1));
        QCOMPARE(f.At(f.file1).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(f.model.TickedItemCount(), 0);
        QCOMPARE(f.display->count(), 0);
    }

    void spaceTogglesTheSelectedItem() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        // Focus and a caret item are set before Space, which toggles the selected item.
        f.view.setFocus();
        f.view.SelectItem(f.At(f.folder2));
        QTest::keyClick(&f.view, Qt::Key_Space);
        QVERIFY(f.model.IsItemTicked(f.folder2));
        QVERIFY(f.model.IsItemTicked(f.file2));
        // Ticking the folder ticks its file as well, so two items are counted.
        QCOMPARE(f.model.TickedItemCount(), 2);
        QTest::keyClick(&f.view, Qt::Key_Space);
        QVERIFY(!f.model.IsItemTicked(f.folder2));
        // Moving with the keyboard lists nothing.
        QTest::keyClick(&f.view, Qt::Key_Up);
        QTest::keyClick(&f.view, Qt::Key_Down);
        QCOMPARE(f.display->count(), 0);
    }

    void rightClickOnlySelects() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        f.Click(Qt::RightButton, f.view.LabelRect(f.At(f.folder1)).center());
        QCOMPARE(f.display->count(), 0);
        QCOMPARE(f.notify->count(), 1);
        QCOMPARE(f.notify->at(0).at(0).toInt(), int(vp::ui::kHitOnLabel));
        QCOMPARE(f.model.ItemAt(f.view.HighlightedItem()), f.folder1);
        QVERIFY(!f.model.IsItemTicked(f.folder1));
        // On empty space: the highlight goes, the caret stays, the report carries no item.
        f.Click(Qt::RightButton, QPoint(10, f.view.viewport()->height() - 5));
        QCOMPARE(f.notify->count(), 2);
        // Argument 1 of folderNotify is an invalid index when the click hit no item.
        QVERIFY(!f.notify->at(1).at(1).value<QModelIndex>().isValid());
        QVERIFY(!f.view.HighlightedItem().isValid());
        QCOMPARE(f.model.ItemAt(f.view.CaretItem()), f.folder1);
    }

    void leftClickOnEmptySpaceTakesTheHighlightAway() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        f.Click(Qt::LeftButton, f.view.LabelRect(f.At(f.folder1)).center());
        QCOMPARE(f.display->count(), 1);
        f.Click(Qt::LeftButton, QPoint(10, f.view.viewport()->height() - 5));
        QCOMPARE(f.display->count(), 1);
        QVERIFY(!f.view.HighlightedItem().isValid());
        QCOMPARE(f.model.ItemAt(f.view.CaretItem()), f.folder1);
    }

    // This slot has no Fixture and no items, so a right click hits nothing and folderNotify is not
    // sent. In a filled tree, a right click on empty space still reports.
    void rightClickOnAnEmptyTreeDoesNothing() {
        FolderTreeModel model;
        CFolderTreeView view;
        view.SetFolderModel(&model);
        view.show();
        QSignalSpy notify(&view, &CFolderTreeView::folderNotify);
        QTest::mouseClick(view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(notify.count(), 0);
    }
};

QTEST_MAIN(FolderTreeViewTest)
#include "folder_tree_view_test.moc"
