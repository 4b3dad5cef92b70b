// The HTML report of the list and the saved log, compared byte for byte with expected files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "messagelist/message_list_model.h"
#include "reports/list_report.h"
#include "reports/log_file.h"

namespace vp {
namespace {

QByteArray Fixture(const char* name) {
    QFile file(QStringLiteral(VP_FIXTURES_DIR "/reports/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

MessageRow Row(const char* attachment, const char* to, const char* from, const char* subject,
               const char* date, std::uint32_t index) {
    MessageRow row;
    row.itemType = EmailItemTypeText();
    row.attachment = QString::fromUtf8(attachment);
    row.to = QString::fromUtf8(to);
    row.from = QString::fromUtf8(from);
    row.subject = QString::fromUtf8(subject);
    row.dateText = QString::fromUtf8(date);
    row.rowData = index;
    return row;
}

// Three rows; a view sorted by "S.No." downwards whose "From" filter ("a") hides row 2.
struct ShownList {
    MessageListModel model;
    MessageListProxyModel view;
    ShownList() {
        model.AddRow(Row("", "Иван <ivan@x.ru>", "ann@example.org", "Привет \"мир\"", "", 0));
        model.AddRow(Row("", "x", "bob@junk.net", "hidden", "01/01/2000 00:00:00", 1));
        model.AddRow(Row("Yes", "", "Q&A <list@x.org>", "a<b>c", "03/07/2009 14:05:09", 2));
        view.setSourceModel(&model);
        view.sort(MessageListModel::SerialColumn, Qt::DescendingOrder);
        view.SetColumnFilter(MessageListModel::FromColumn, QStringLiteral("a"));
    }
};

TEST(ListReportTest, ReportHoldsShownRowsInShownOrderByteForByte) {
    ShownList list;
    const QByteArray expected = Fixture("list_report.html");
    EXPECT_EQ(ListReportBytes(list.view), expected);
    EXPECT_TRUE(expected.startsWith(QByteArray("\xFF\xFE\x3C\x00", 4)));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.html"));
    QFile stale(path);  // an existing file is emptied first
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(100000, 'x'));
    stale.close();
    QString error;
    ASSERT_TRUE(WriteListReport(path, list.view, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(path), expected);
}

TEST(ListReportTest, EveryRowFilteredOutLeavesTheHeaderRow) {
    ShownList list;
    list.view.SetColumnFilter(MessageListModel::FromColumn, QStringLiteral("no such sender"));
    EXPECT_EQ(ListReportBytes(list.view), Fixture("list_report_all_filtered.html"));
}

TEST(ListReportTest, CellRulesEscapeOnlyAngleBracketsInDataCells) {
    MessageListModel model;
    model.AddRow(Row("", "", "<a> & \"b\"", "", "", 0));
    const QString html = BuildListHtml(model);
    EXPECT_TRUE(html.contains(QStringLiteral("  <TD>&lt;a&gt; & \"b\"</TD>\r\n")));
    EXPECT_EQ(html.count(QStringLiteral("<TD>&nbsp;</TD>")), 4);  // attachment, to, subject, date
    EXPECT_TRUE(html.startsWith(QStringLiteral("<TABLE BORDER=1>\r\n <TR>\r\n  <TH>S.No.</TH>")));
}

TEST(ListReportTest, UnwritablePathIsReportedWithTheReason) {
    MessageListModel model;
    QString error;
    EXPECT_FALSE(WriteListReport(QStringLiteral("/nonexistent-folder/r.html"), model, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent-folder/r.html")));
}

TEST(LogFileTest, LogFilesMatchByteForByte) {
    struct Case {
        const char* fixture;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {"log_three_rows.txt", {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        {"log_cyrillic.txt",
         {QString::fromUtf8("/home/u/Почта/Inbox.mbox File is selected."),
          QStringLiteral("Processing File.")}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray expected = Fixture(c.fixture);
        EXPECT_EQ(LogFileBytes(c.rows), expected);
        const QString path = dir.filePath(QString::fromUtf8(c.fixture));
        QString error;
        ASSERT_TRUE(WriteLogFile(path, c.rows, &error)) << error.toStdString();
        EXPECT_EQ(ReadAll(path), expected);
    }
    // No byte-order mark: the file begins with "Fi".
    EXPECT_TRUE(LogFileBytes({QStringLiteral("A")}).startsWith(QByteArray("F\0i\0", 4)));
}

}  // namespace
}  // namespace vp
