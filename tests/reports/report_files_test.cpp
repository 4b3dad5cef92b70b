// The HTML report of the list and the saved log, compared byte for byte with expected files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <vector>

#include "messagelist/message_list_model.h"
#include "reports/list_report.h"
#include "reports/log_file.h"

namespace vp {
namespace {

// Reads an expected file from the reports fixtures; on a failed open it records the failure and
// returns empty bytes.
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
        // Sorted descending, the report lists the row with index 2 first, then index 0.
        view.sort(MessageListModel::SerialColumn, Qt::DescendingOrder);
        view.SetColumnFilter(MessageListModel::FromColumn, QStringLiteral("a"));
    }
};

TEST(ListReportTest, ReportHoldsShownRowsInShownOrderByteForByte) {
    ShownList list;
    const QByteArray expected = Fixture("list_report.html");
    EXPECT_EQ(ListReportBytes(list.view), expected);
    // The report file begins with the FF FE mark and then "<" as a 16-bit little-endian unit.
    EXPECT_TRUE(expected.startsWith(QByteArray("\xFF\xFE\x3C\x00", 4)));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.html"));
    QFile stale(path);  // an existing file is emptied first
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Far longer than the report, so any byte left over from this content would break the
    // comparison.
    stale.write(QByteArray(100000, 'x'));
    stale.close();
    QString error;
    // WriteListReport takes the filtered view here and a plain model below.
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
    // Only < and > become entities in a data cell; the ampersand and quotes are copied as they
    // are.
    EXPECT_TRUE(html.contains(QStringLiteral("  <TD>&lt;a&gt; & \"b\"</TD>\r\n")));
    EXPECT_EQ(html.count(QStringLiteral("<TD>&nbsp;</TD>")), 4);  // attachment, to, subject, date
    // BuildListHtml gives the table alone, from <TABLE>; the byte forms above also carry the mark
    // in front and the closing </body></html>.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<TABLE BORDER=1>\r\n <TR>\r\n  <TH>S.No.</TH>")));
}

TEST(ListReportTest, UnwritablePathIsReportedWithTheReason) {
    struct Case {
        const char* path;
        const char* reason;  // how the error begins
    };
    // /dev/full opens but each write fails with no space left, so the second case reaches the
    // write step.
    const Case cases[] = {
        {"/nonexistent-folder/r.html", "Cannot create /nonexistent-folder/r.html: "},
        {"/dev/full", "Cannot write /dev/full: "},  // opens, then every write fails
    };
    MessageListModel model;
    model.AddRow(Row("", "a", "b", "c", "", 0));
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(WriteListReport(QString::fromUtf8(c.path), model, &error)) << c.path;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.reason))) << error.toStdString();
        // The error must go on past its fixed start, carrying the system's reason.
        EXPECT_GT(error.size(), qsizetype(std::strlen(c.reason))) << "no reason given";
    }
}

// A list far larger than a piece: the report reaches its file in pieces of bounded size, as
// the rows are read, and the pieces make the same bytes as the file.
TEST(ListReportTest, LargeReportIsWrittenInBoundedPieces) {
    MessageListModel model;
    constexpr int kRows = 6000;
    std::vector<MessageRow> rows;
    for (int i = 0; i < kRows; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Every fifth row has an attachment, and each subject holds its number in angle brackets,
        // so escaping can be checked on the last row.
        rows.push_back(Row(i % 5 == 0 ? "Yes" : "", "someone@example.org",
                           ("sender" + n + "@example.net").constData(),
                           ("Subject <" + n + "> of a long enough listing").constData(),
                           "03/07/2009 14:05:09", static_cast<std::uint32_t>(i)));
    }
    model.AddRows(std::move(rows));

    std::vector<qsizetype> sizes;
    QByteArray streamed;
    // The callback gets each piece as it is made; returning true asks for the next.
    ASSERT_TRUE(StreamListReport(model, [&](QByteArrayView piece) {
        sizes.push_back(piece.size());
        streamed.append(piece);
        return true;
    }));
    // More than four full pieces of output, so at least five pieces are expected.
    EXPECT_GT(streamed.size(), 4 * kListReportPieceBytes);
    EXPECT_GE(sizes.size(), 5u);
    for (const qsizetype size : sizes) {
        EXPECT_LE(size, kListReportPieceBytes + 2048);  // a piece ends at the end of a row
    }
    // Skips the two mark bytes and reads the rest as UTF-16 in the host's byte order, half as many
    // units as bytes.
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(streamed.constData() + 2), (streamed.size() - 2) / 2);
    // One <TR> per data row plus the header row: 6001.
    EXPECT_EQ(text.count(QStringLiteral(" <TR>\r\n")), kRows + 1);
    EXPECT_TRUE(text.contains(QStringLiteral("<TD>Subject &lt;5999&gt; of a long enough listing")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</TABLE>\r\n</body></html>")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.html"));
    QString error;
    ASSERT_TRUE(WriteListReport(path, model, &error)) << error.toStdString();
    // The file holds exactly the streamed bytes.
    EXPECT_EQ(ReadAll(path), streamed);

    // A write that fails ends the report there: no row is read for a piece no one takes.
    int calls = 0;
    // The first call returns true, the second false; StreamListReport then returns false with no
    // third call.
    EXPECT_FALSE(StreamListReport(model, [&calls](QByteArrayView) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

// Each case compares the in-memory bytes and the written file with the same fixture.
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
    // One folder for both cases; each file takes its fixture's name.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const QByteArray expected = Fixture(c.fixture);
        // Rows are written as 16-bit little-endian text, and the byte check below shows the file
        // opens with text that comes before the first row.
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
