#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

namespace vp {

// The HTML report of the message list: one table of the rows as a view shows them.

// The table text: a header row with every column's caption, then one row per row of view, in
// the view's order (give it the proxy a grid shows, so that sorting applies and filtered rows
// stay out). Data cells carry the displayed text, "&nbsp;" when empty, with "<" and ">"
// written as "&lt;" and "&gt;"; nothing else is escaped. Lines end in CR LF.
QString BuildListHtml(const QAbstractItemModel& view);

// The whole document: the head, the table of BuildListHtml, the tail.
QString ListReportText(const QAbstractItemModel& view);

// The report file's bytes: FF FE, then the document text in UTF-16 little-endian.
QByteArray ListReportBytes(const QAbstractItemModel& view);

// About the most report bytes made before they are handed on (a piece ends at a row's end).
inline constexpr qsizetype kListReportPieceBytes = 256 * 1024;

// The bytes of ListReportBytes handed to write in pieces as the rows are read, so that a list
// of millions of rows is never held whole as text. Stops at the first write that returns
// false; true when every piece was written.
bool StreamListReport(const QAbstractItemModel& view,
                      const std::function<bool(QByteArrayView)>& write);

// Creates (or empties) the file at path and writes the report into it as it is made. False
// with the reason in *error when the file cannot be created or written.
bool WriteListReport(const QString& path, const QAbstractItemModel& view, QString* error);

// The texts of the Export command.
inline QString ReportEmptyListText() {
    return QStringLiteral("No item is present in the list to save the data as HTML.");
}
inline QString ReportNoPathText() {
    return QStringLiteral("Please select valid HTML path to save the data.");
}
inline QString ReportCreateFailedText() {
    return QStringLiteral("Failed to create HTML file for recovered list data.");
}
inline QString ReportSavedText() {
    return QStringLiteral("Saving completed, list data is saved in HTML file.");
}

}  // namespace vp
