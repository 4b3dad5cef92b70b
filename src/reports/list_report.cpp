#include "reports/list_report.h"

#include "reports/utf16_text.h"

namespace vp {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString DataCellText(QString text) {
    if (text.isEmpty()) {
        return QStringLiteral("&nbsp;");
    }
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

}  // namespace

QString BuildListHtml(const QAbstractItemModel& view) {
    const int columns = view.columnCount();
    QString html = QStringLiteral("<TABLE BORDER=1>") + kCrLf;
    html += QStringLiteral(" <TR>") + kCrLf;
    for (int column = 0; column < columns; ++column) {
        html += QStringLiteral("  <TH>") + view.headerData(column, Qt::Horizontal).toString() +
                QStringLiteral("</TH>") + kCrLf;
    }
    html += QStringLiteral("</TR>") + kCrLf;
    const int rows = view.rowCount();
    for (int row = 0; row < rows; ++row) {
        html += QStringLiteral(" <TR>") + kCrLf;
        for (int column = 0; column < columns; ++column) {
            html += QStringLiteral("  <TD>") +
                    DataCellText(view.index(row, column).data().toString()) +
                    QStringLiteral("</TD>") + kCrLf;
        }
        html += QStringLiteral(" </TR>") + kCrLf;
    }
    html += QStringLiteral("</TABLE>") + kCrLf;
    return html;
}

QString ListReportText(const QAbstractItemModel& view) {
    return QStringLiteral(
               "<html><head><title>Quillborough Vellumport Report</title></head><body>") +
           BuildListHtml(view) + QStringLiteral("</body></html>");
}

QByteArray ListReportBytes(const QAbstractItemModel& view) {
    return QByteArray("\xFF\xFE", 2) + Utf16LeBytes(ListReportText(view));
}

bool WriteListReport(const QString& path, const QAbstractItemModel& view, QString* error) {
    return WriteWholeFile(path, ListReportBytes(view), error);
}

}  // namespace vp
