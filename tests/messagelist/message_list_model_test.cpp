// The message list model and the proxy that sorts and filters it for a view.
#include "messagelist/message_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

namespace vp {
namespace {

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

TEST(MessageListModelTest, RowsGetNumbersSerialsCellsAndImages) {
    MessageListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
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
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, MessageListModel::ImageRole).toInt(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, MessageListModel::ImageRole).toInt(), 0);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, MessageListModel::ImageRole).toInt(), 2);
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal, MessageListModel::ImageRole).isValid());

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
    EXPECT_EQ(model.index(1, 2).data().toString(), QString());

    // Pictures: serial and item type always, attachment only with "Yes", none elsewhere.
    EXPECT_EQ(model.index(0, 0).data(MessageListModel::ImageRole).toInt(), 54);
    EXPECT_EQ(model.index(0, 1).data(MessageListModel::ImageRole).toInt(), 38);
    EXPECT_EQ(model.index(0, 2).data(MessageListModel::ImageRole).toInt(), 56);
    EXPECT_FALSE(model.index(1, 2).data(MessageListModel::ImageRole).isValid());
    EXPECT_FALSE(model.index(0, 3).data(MessageListModel::ImageRole).isValid());

    EXPECT_EQ(model.index(1, 4).data(MessageListModel::RowNumberRole).toInt(), 1);
    EXPECT_EQ(model.index(1, 4).data(MessageListModel::RowDataRole).toUInt(), 9u);
    EXPECT_EQ(model.RowDataForNumber(0), std::optional<std::uint32_t>(7));
    EXPECT_EQ(model.RowDataForNumber(2), std::nullopt);

    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    model.AddRow(Row(QStringLiteral("again"), 0));
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("1"));  // numbering restarts

    // A batch numbers on from the rows before it, in one insertion.
    int insertions = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int from, int to) {
                         ++insertions;
                         EXPECT_EQ(from, 1);
                         EXPECT_EQ(to, 2);
                     });
    std::vector<MessageRow> batch;
    batch.push_back(Row(QStringLiteral("b1"), 4));
    batch.push_back(Row(QStringLiteral("b2"), 5));
    EXPECT_EQ(model.AddRows(std::move(batch)), 3);
    EXPECT_EQ(model.AddRows({}), 3);
    EXPECT_EQ(insertions, 1);
    EXPECT_EQ(model.index(2, 0).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(model.index(2, 5).data().toString(), QStringLiteral("b2"));
    EXPECT_EQ(model.Row(1).rowNumber, 1);
    EXPECT_EQ(model.RowDataForNumber(2), std::optional<std::uint32_t>(5));
}

TEST(MessageListModelTest, SortingAndFilteringKeepRowNumbersAndData) {
    MessageListModel model;
    MessageListProxyModel proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList subjects = {QStringLiteral("delta"), QStringLiteral("Alpha"),
                                  QStringLiteral("charlie"), QStringLiteral("bravo")};
    for (int i = 0; i < 12; ++i) {
        model.AddRow(Row(subjects[i % 4] + QString::number(i), static_cast<std::uint32_t>(100 + i),
                         false, i % 3 == 0 ? QStringLiteral("team@x.org") : QStringLiteral("me")));
    }

    // "S.No." sorts as numbers, not as text ("10" after "9").
    proxy.sort(MessageListModel::SerialColumn, Qt::DescendingOrder);
    EXPECT_EQ(proxy.index(0, 0).data().toString(), QStringLiteral("12"));
    EXPECT_EQ(proxy.index(2, 0).data().toString(), QStringLiteral("10"));
    EXPECT_EQ(proxy.index(3, 0).data().toString(), QStringLiteral("9"));

    // Sorted by subject, the first row shown is "Alpha1": its number and data go with it.
    proxy.sort(MessageListModel::SubjectColumn, Qt::AscendingOrder);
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
    EXPECT_EQ(proxy.RowNumberAt(0), 0);
    proxy.SetColumnFilter(MessageListModel::SerialColumn, QStringLiteral("no such"));
    EXPECT_EQ(proxy.ColumnFilter(MessageListModel::SerialColumn), QString());
    proxy.ClearFilters();
    EXPECT_EQ(proxy.rowCount(), 12);
    EXPECT_EQ(proxy.RowNumberAt(12), -1);
}

// "Date/Time" shows month first; a click on its caption sorts by time, across years.
TEST(MessageListModelTest, DatesSortByTime) {
    MessageListModel model;
    MessageListProxyModel proxy;
    proxy.setSourceModel(&model);
    const QStringList shown = {QStringLiteral("02/08/2010 09:00:00"),
                               QStringLiteral("12/22/1998 23:59:59"), QString(),
                               QStringLiteral("02/08/2010 08:59:59"),
                               QStringLiteral("01/15/2011 00:00:00")};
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
    EXPECT_EQ(sorted, (QStringList{QString(), QStringLiteral("12/22/1998 23:59:59"),
                                   QStringLiteral("02/08/2010 08:59:59"),
                                   QStringLiteral("02/08/2010 09:00:00"),
                                   QStringLiteral("01/15/2011 00:00:00")}));
}

}  // namespace
}  // namespace vp
