// The message list model and the proxy that sorts and filters it for a view.
#include "messagelist/message_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vp {
namespace {

// Builds a text-email row whose sender and date never change. The index argument is stored in
// rowData, so a test can follow a row through sorting and filtering. The attachment cell holds
// AttachmentYesText() only when attachment is true and is empty otherwise.
MessageRow Row(const QString& subject, std::uint32_t index, bool attachment = false,
               const QString& to = QString()) {
    MessageRow row;
    row.itemType = EmailItemTypeText();
    row.attachment = attachment ? AttachmentYesText() : QString();
    row.to = to;
    row.from = QStringLiteral("ann@example.org");
    row.subject = subject;
    row.dateText = QStringLiteral("03/07/2009 14:05:09");
    row.rowData = index;
    return row;
}

// Covers the unsorted model: captions, cell texts, image numbers, the three row roles, numbering
// after Clear(), and batch insertion.
TEST(MessageListModelTest, RowsGetNumbersSerialsCellsAndImages) {
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // AddRow returns the row count after the append: 1 for the first row, 2 for the second.
    EXPECT_EQ(model.AddRow(Row(QStringLiteral("first"), 7, true, QStringLiteral("bob"))), 1);
    EXPECT_EQ(model.AddRow(Row(QStringLiteral("second"), 9)), 2);

    ASSERT_EQ(model.columnCount(), 7);
    const QStringList captions = {QStringLiteral("S.No."),      QStringLiteral("Item Type"),
                                  QStringLiteral("Attachment"), QStringLiteral("To"),
                                  QStringLiteral("From"),       QStringLiteral("Subject"),
                                  QStringLiteral("Date/Time")};
    for (int column = 0; column < 7; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), captions[column]);
    }
    // Only the first three captions carry an image number. From the To column onward, ImageRole
    // holds no value.
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, MessageListModel::ImageRole).toInt(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, MessageListModel::ImageRole).toInt(), 0);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, MessageListModel::ImageRole).toInt(), 2);
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal, MessageListModel::ImageRole).isValid());

    // The first row's cells in column order. The serial cell shows the row number plus one, so "1"
    // here.
    const QStringList first = {QStringLiteral("1"),
                               QStringLiteral("Email"),
                               QStringLiteral("Yes"),
                               QStringLiteral("bob"),
                               QStringLiteral("ann@example.org"),
                               QStringLiteral("first"),
                               QStringLiteral("03/07/2009 14:05:09")};
    for (int column = 0; column < 7; ++column) {
        EXPECT_EQ(model.index(0, column).data().toString(), first[column]) << column;
    }
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("2"));
    // A row built without an attachment shows an empty Attachment cell.
    EXPECT_EQ(model.index(1, 2).data().toString(), QString());

    // Pictures: serial and item type always, attachment only with "Yes", none elsewhere.
    EXPECT_EQ(model.index(0, 0).data(MessageListModel::ImageRole).toInt(), 54);
    // Under ImageRole, the item type and a "Yes" attachment give a number. An empty attachment
    // cell and the To column give none.
    EXPECT_EQ(model.index(0, 1).data(MessageListModel::ImageRole).toInt(), 38);
    EXPECT_EQ(model.index(0, 2).data(MessageListModel::ImageRole).toInt(), 56);
    EXPECT_FALSE(model.index(1, 2).data(MessageListModel::ImageRole).isValid());
    EXPECT_FALSE(model.index(0, 3).data(MessageListModel::ImageRole).isValid());

    // RowNumberRole counts from zero, so the second row gives 1 while its serial cell shows "2".
    // RowDataRole gives back the 9 passed to Row().
    EXPECT_EQ(model.index(1, 4).data(MessageListModel::RowNumberRole).toInt(), 1);
    EXPECT_EQ(model.index(1, 4).data(MessageListModel::RowDataRole).toUInt(), 9u);
    // RowDataForNumber takes that zero-based number. Number 2 is past the two rows, so it yields
    // nullopt.
    EXPECT_EQ(model.RowDataForNumber(0), std::optional<std::uint32_t>(7));
    EXPECT_EQ(model.RowDataForNumber(2), std::nullopt);

    // After Clear(), the next row is numbered from zero again and its serial cell shows "1".
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    model.AddRow(Row(QStringLiteral("again"), 0));
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("1"));  // numbering restarts

    // A batch numbers on from the rows before it, in one insertion.
    int insertions = 0;
    // The connection stays for the rest of the test. Any later insertion would also be counted and
    // checked against rows 1 to 2.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int from, int to) {
                         ++insertions;
                         EXPECT_EQ(from, 1);
                         EXPECT_EQ(to, 2);
                     });
    std::vector<MessageRow> batch;
    batch.push_back(Row(QStringLiteral("b1"), 4));
    batch.push_back(Row(QStringLiteral("b2"), 5));
    // The two rows after the one existing row must come as a single rowsInserted for rows 1 to 2.
    // The return value is the new count, 3. An empty batch returns the same count and emits
    // nothing, so insertions stays at 1.
    EXPECT_EQ(model.AddRows(std::move(batch)), 3);
    EXPECT_EQ(model.AddRows({}), 3);
    EXPECT_EQ(insertions, 1);
    EXPECT_EQ(model.index(2, 0).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(model.index(2, 5).data().toString(), QStringLiteral("b2"));
    EXPECT_EQ(model.Row(1).rowNumber, 1);
    // Row number 2 is "b2", built with index 5. Its data therefore follows it, and the numbering
    // continues from the row added before the batch.
    EXPECT_EQ(model.RowDataForNumber(2), std::optional<std::uint32_t>(5));
}

// Covers the proxy: numeric serial sorting, and the mapping from a shown row back to its model row
// number and data.
TEST(MessageListModelTest, SortingAndFilteringKeepRowNumbersAndData) {
    MessageListModel model;
    MessageListProxyModel proxy;
    proxy.setSourceModel(&model);
    // The tester checks every signal the proxy emits while it sorts and filters.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList subjects = {QStringLiteral("delta"), QStringLiteral("Alpha"),
                                  QStringLiteral("charlie"), QStringLiteral("bravo")};
    for (int i = 0; i < 12; ++i) {
        model.AddRow(Row(subjects[i % 4] + QString::number(i), static_cast<std::uint32_t>(100 + i),
                         false, i % 3 == 0 ? QStringLiteral("team@x.org") : QStringLiteral("me")));
    }

    // "S.No." sorts as numbers, not as text ("10" after "9").
    proxy.sort(MessageListModel::SerialColumn, Qt::DescendingOrder);
    // Descending order starts at "12", and "10" comes just before "9". A text comparison would
    // have put "9" first.
    EXPECT_EQ(proxy.index(0, 0).data().toString(), QStringLiteral("12"));
    EXPECT_EQ(proxy.index(2, 0).data().toString(), QStringLiteral("10"));
    EXPECT_EQ(proxy.index(3, 0).data().toString(), QStringLiteral("9"));

    // Sorted by subject, the first row shown is "Alpha1": its number and data go with it.
    proxy.sort(MessageListModel::SubjectColumn, Qt::AscendingOrder);
    // With case ignored, Alpha sorts before bravo. "Alpha1" (i=1) sorts before "Alpha5" and
    // "Alpha9". Its row number is 1, its data 101, and its serial cell shows "2".
    EXPECT_EQ(proxy.index(0, MessageListModel::SubjectColumn).data().toString(),
              QStringLiteral("Alpha1"));
    EXPECT_EQ(proxy.RowNumberAt(0), 1);
    EXPECT_EQ(model.RowDataForNumber(proxy.RowNumberAt(0)), std::optional<std::uint32_t>(101));
    EXPECT_EQ(proxy.index(0, 0).data().toString(), QStringLiteral("2"));

    // The filter bar: only columns 3 to 6, case-insensitive, every box must match.
    proxy.SetColumnFilter(MessageListModel::ToColumn, QStringLiteral("TEAM"));
    EXPECT_EQ(proxy.rowCount(), 4);
    proxy.SetColumnFilter(MessageListModel::SubjectColumn, QStringLiteral("delta"));
    ASSERT_EQ(proxy.rowCount(), 1);  // rows 0, 3, 6, 9 go to the team; of them only 0 is "delta"
    // The one remaining row is model row 0, "delta0".
    EXPECT_EQ(proxy.RowNumberAt(0), 0);
    // A filter on the serial column is not kept: ColumnFilter reports it as empty.
    proxy.SetColumnFilter(MessageListModel::SerialColumn, QStringLiteral("no such"));
    EXPECT_EQ(proxy.ColumnFilter(MessageListModel::SerialColumn), QString());
    proxy.ClearFilters();
    EXPECT_EQ(proxy.rowCount(), 12);
    // Asking for a row past the end gives -1.
    EXPECT_EQ(proxy.RowNumberAt(12), -1);
}

// Two rows' SortRole values in column compared as QSortFilterProxyModel compares them by
// default: numbers as numbers, texts with case ignored.
int CompareSortValues(const MessageListModel& model, int column, int rowA, int rowB) {
    // Reads SortRole rather than the shown text. The serial column is compared as integers by
    // subtraction, so only the sign of the result matters. Every other column is compared with
    // case ignored.
    const QVariant a = model.index(rowA, column).data(MessageListModel::SortRole);
    const QVariant b = model.index(rowB, column).data(MessageListModel::SortRole);
    if (column == MessageListModel::SerialColumn) {
        return a.toInt() - b.toInt();
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}

// The order a view sorted once by column shows: a stable sort of the model's rows.
std::vector<int> ExpectedOrder(const MessageListModel& model, int column, Qt::SortOrder order) {
    // Starting from the identity order lets stable_sort keep equal texts in model order. For
    // descending order, the arguments are swapped rather than the result negated, so ties still
    // keep that order.
    std::vector<int> rows(static_cast<std::size_t>(model.rowCount()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<int>(i);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? CompareSortValues(model, column, a, b) < 0
                                           : CompareSortValues(model, column, b, a) < 0;
    });
    return rows;
}

// The proxy's rows from top to bottom, given as model row numbers.
std::vector<int> ShownOrder(const MessageListProxyModel& proxy) {
    std::vector<int> rows;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        rows.push_back(proxy.RowNumberAt(row));
    }
    return rows;
}

// Whether the view shows every row once, each after the rows its text sorts after. (Among
// equal texts a sorted view keeps the order it showed before.)
void ExpectSorted(const MessageListProxyModel& proxy, const MessageListModel& model, int column,
                  Qt::SortOrder order, const std::string& what) {
    // Only neighbouring pairs are checked, and ties may stand in either order. After an earlier
    // sort, equal texts keep the view's previous order rather than model order.
    std::vector<int> shown = ShownOrder(proxy);
    std::vector<int> expected = ExpectedOrder(model, column, order);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const int compared = CompareSortValues(model, column, shown[i - 1], shown[i]);
        ASSERT_TRUE(order == Qt::AscendingOrder ? compared <= 0 : compared >= 0)
            << what << ": row " << shown[i - 1] << " before row " << shown[i];
    }
    // Sorting both lists turns the comparison into a check that the view holds each model row
    // exactly once.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected) << what;
}

// Texts that case, non-ASCII letters, surrogate pairs, NULs, shared prefixes of eight bytes
// and more, and dates of every form can put in the wrong order.
QStringList TrickyTexts() {
    // Holds 48 entries. TextRow picks from them by index modulo that count.
    QStringList texts = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("ab"),
        QStringLiteral("AB"),
        QStringLiteral("ab") + QChar(u'\0'),
        QStringLiteral("abC"),
        QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("c"),
        QStringLiteral("Zeta"),
        QStringLiteral("zeta"),
        QString::fromUtf8("Äpfel"),
        QString::fromUtf8("äpfel"),
        QStringLiteral("apfel"),
        QString::fromUtf8("Straße"),
        QStringLiteral("STRASSE"),
        QString::fromUtf8("ǅemal"),
        QString::fromUtf8("ǆemal"),
        QString::fromUtf8("\u212Aelvin"),
        QStringLiteral("kelvin"),
        QString::fromUtf8("ſun"),
        QStringLiteral("sun"),
        QString::fromUtf8("Иван"),
        QString::fromUtf8("иван"),
        QString::fromUtf8("ab😀"),
        QString::fromUtf8("ab😁"),
        QString::fromUtf8("ab\uFFFF"),
        QString::fromUtf8("𐐀 deseret"),
        QString::fromUtf8("𐐨 deseret"),
        QString::fromUtf8("~tilde"),
        QStringLiteral("\x7F"
                       "del"),
        QStringLiteral("Re: report meeting for week 12"),
        QStringLiteral("re: REPORT meeting for week 12"),
        QStringLiteral("Re: report meeting for week 13"),
        QStringLiteral("Re: report meeting"),
        QStringLiteral("12345678"),
        QStringLiteral("123456789"),
        QStringLiteral("1234567"),
        QStringLiteral("0123456789abcdef"),
        QStringLiteral("0123456789ABCDEFg"),
        QStringLiteral("12/22/1998 23:59:59"),
        QStringLiteral("02/08/2010 09:00:00"),
        QStringLiteral("02/08/2010 08:59:59"),
        QStringLiteral("01/15/2011 00:00:00"),
        QStringLiteral("02/08/2010 09:00:00 extra"),
        QStringLiteral("1/2/2003"),
        QStringLiteral("ab/cd/efgh"),
        QString::fromUtf8("02/08/201ö 00:00:00"),
        QStringLiteral("not a date"),
    };
    return texts;
}

MessageRow TextRow(const QStringList& texts, int i) {
    const auto n = static_cast<int>(texts.size());
    MessageRow row;
    // The strides differ per column, so no two columns move together. With 48 texts and i=1: To is
    // "a", From is "Äpfel", Subject is "abC". Every 11th row takes its item type from the list,
    // and every 4th row has the "Yes" attachment.
    row.itemType = i % 11 == 0 ? texts[i % n] : EmailItemTypeText();
    row.attachment = i % 4 == 0 ? AttachmentYesText() : texts[(i * 13 + 5) % n];
    row.to = texts[i % n];
    row.from = texts[(i * 7 + 3) % n];
    row.subject = texts[(i * 5 + 1) % n];
    row.dateText = texts[(i * 3 + 2) % n];
    row.rowData = static_cast<std::uint32_t>(i);
    return row;
}

// Subjects that share long beginnings: a sort must look past many eight-byte steps.
QStringList ThreadTexts() {
    // The fixed seed makes the same 300 subjects on every run.
    std::mt19937 random(3);
    QStringList texts;
    for (int i = 0; i < 300; ++i) {
        // All subjects share the same long beginning. They differ only in a candidate number from
        // 0 to 3 and in the version text.
        texts.append(
            QStringLiteral("Re: [announce-list] Release candidate %1 of version %2")
                .arg(random() % 4)
                .arg(random() % 3 == 0 ? QString::fromUtf8("zwei Ü") : QStringLiteral("2.0")));
    }
    return texts;
}

TEST(MessageListModelTest, EveryColumnSortsAsItsTextsCompareWithCaseIgnored) {
    struct Case {
        std::string what;
        QStringList texts;
        int rows;
    };
    // There are more rows than texts (150 rows for 48 texts, 900 for 300), so every column has
    // many equal values and the tie order gets tested.
    const std::vector<Case> cases = {
        {"tricky texts", TrickyTexts(), 150},
        {"long shared beginnings", ThreadTexts(), 900},
    };
    for (const Case& c : cases) {
        MessageListModel model;
        for (int i = 0; i < c.rows; ++i) {
            model.AddRow(TextRow(c.texts, i));
        }
        // A view sorted once: equal texts stay in the list's order.
        for (int column = 0; column < MessageListModel::ColumnCount; ++column) {
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                // A new proxy per column and order starts from model order. Its result must then
                // match the stable sort exactly.
                MessageListProxyModel fresh;
                fresh.setSourceModel(&model);
                fresh.sort(column, order);
                EXPECT_EQ(ShownOrder(fresh), ExpectedOrder(model, column, order))
                    << c.what << ", column " << column << (order ? " down" : " up");
            }
        }

        // One view sorted by one column after another.
        MessageListProxyModel proxy;
        proxy.setSourceModel(&model);
        // Goes from the last column to the first, alternating direction. Each sort starts from the
        // previous one, so only ExpectSorted's weaker check applies.
        for (int column = MessageListModel::ColumnCount - 1; column >= 0; --column) {
            proxy.sort(column, column % 2 == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
            ExpectSorted(proxy, model, column,
                         column % 2 == 0 ? Qt::AscendingOrder : Qt::DescendingOrder,
                         c.what + std::string(", in turn, column ") + std::to_string(column));
        }

        // Rows that come while the view is sorted take their places among the sorted ones.
        proxy.sort(MessageListModel::SubjectColumn, Qt::AscendingOrder);
        std::vector<MessageRow> more;
        for (int i = c.rows; i < c.rows + 40; ++i) {
            // These rows use indices i*17, so they mix texts differently from the first rows. They
            // arrive in one batch while the view is sorted by subject.
            more.push_back(TextRow(c.texts, i * 17));
        }
        model.AddRows(std::move(more));
        ExpectSorted(proxy, model, MessageListModel::SubjectColumn, Qt::AscendingOrder,
                     c.what + std::string(", rows added"));

        // A list emptied and filled anew is sorted by its new texts.
        model.Clear();
        // Refills with indices from c.rows down to 1. The texts then stand in a different model
        // order than before the Clear().
        for (int i = 0; i < c.rows; ++i) {
            model.AddRow(TextRow(c.texts, c.rows - i));
        }
        ExpectSorted(proxy, model, MessageListModel::SubjectColumn, Qt::AscendingOrder,
                     c.what + std::string(", list filled anew"));
    }
}

// A filter that hides rows all over a sorted list tells a view once, as one change of layout:
// told run by run, a table view's row header goes over all its rows at each run.
TEST(MessageListModelTest, FilterOfASortedListIsOneChangeForTheView) {
    MessageListModel model;
    std::vector<MessageRow> rows;
    // Rows with i divisible by 3 (1667 of them) are "budget" and the other 3333 are "lunch".
    for (int i = 0; i < 5000; ++i) {
        rows.push_back(Row(QStringLiteral("%1 %2")
                               .arg(i % 3 == 0 ? QStringLiteral("budget") : QStringLiteral("lunch"))
                               .arg(i),
                           static_cast<std::uint32_t>(i)));
    }
    model.AddRows(std::move(rows));
    MessageListProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(MessageListModel::SubjectColumn, Qt::DescendingOrder);
    // The persistent index must survive the filter. The proxy's layout change has to move it to
    // the row's new place.
    const QPersistentModelIndex kept = proxy.index(0, 0);  // "lunch 998", shown first
    const int keptNumber = proxy.RowNumberAt(0);
    // The spies record how the filter change reaches a view: as removals, insertions or a layout
    // change.
    QSignalSpy removed(&proxy, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
    QSignalSpy layout(&proxy, &QAbstractItemModel::layoutChanged);

    proxy.SetColumnFilter(MessageListModel::SubjectColumn, QStringLiteral("LUNCH"));
    EXPECT_EQ(proxy.rowCount(), 3333);
    // Hiding 1667 scattered rows must come as exactly one layoutChanged and no rowsRemoved.
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    ASSERT_TRUE(kept.isValid());
    // The kept index still points at the same model row.
    EXPECT_EQ(proxy.RowNumberAt(kept.row()), keptNumber);
    for (int row = 1; row < proxy.rowCount(); ++row) {  // still sorted, downwards
        ASSERT_GE(QString::compare(
                      proxy.index(row - 1, MessageListModel::SubjectColumn).data().toString(),
                      proxy.index(row, MessageListModel::SubjectColumn).data().toString(),
                      Qt::CaseInsensitive),
                  0);
    }

    // Showing all rows again must also be a single layout change with no rowsInserted.
    proxy.ClearFilters();
    EXPECT_EQ(proxy.rowCount(), 5000);
    EXPECT_EQ(layout.count(), 2);
    EXPECT_EQ(inserted.count(), 0);
}

// "Date/Time" shows month first; a click on its caption sorts by time, across years.
TEST(MessageListModelTest, DatesSortByTime) {
    MessageListModel model;
    MessageListProxyModel proxy;
    proxy.setSourceModel(&model);
    // The dates are month first and include an empty one. Sorted as text, "01/15/2011" would come
    // first.
    const QStringList shown = {
        QStringLiteral("02/08/2010 09:00:00"), QStringLiteral("12/22/1998 23:59:59"), QString(),
        QStringLiteral("02/08/2010 08:59:59"), QStringLiteral("01/15/2011 00:00:00")};
    for (int i = 0; i < shown.size(); ++i) {
        MessageRow row = Row(QString::number(i), static_cast<std::uint32_t>(i));
        row.dateText = shown[i];
        model.AddRow(row);
    }
    proxy.sort(MessageListModel::DateColumn, Qt::AscendingOrder);
    QStringList sorted;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        sorted.append(proxy.index(row, MessageListModel::DateColumn).data().toString());
    }
    // The empty date sorts first. Next comes 1998, then both times on the same day in 2010 in time
    // order, and 2011 comes last.
    EXPECT_EQ(sorted, (QStringList{QString(), QStringLiteral("12/22/1998 23:59:59"),
                                   QStringLiteral("02/08/2010 08:59:59"),
                                   QStringLiteral("02/08/2010 09:00:00"),
                                   QStringLiteral("01/15/2011 00:00:00")}));
}

}  // namespace
}  // namespace vp
