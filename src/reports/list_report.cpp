/*
 * Builds the HTML report of the message list from an item model, either as one string or handed to
 * a writer in pieces as the rows are read. EmitTable appends the header and rows to a shared piece
 * buffer and passes the buffer to a sink each time it grows past the piece size. EmitDocument
 * wraps that table in the head and the tail. The public functions differ only in their sink:
 * gathering into a QString, encoding pieces to UTF-16LE bytes after a byte-order mark, or writing
 * to a file that stops at the first failed write.
 */
#include "reports/list_report.h"

#include "reports/utf16_text.h"

namespace vp {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// An empty cell becomes a non-breaking space, so the cell keeps its borders in the table. Only
// angle brackets are replaced, so "a<b>&" comes out as "a&lt;b&gt;&".
QString DataCellText(QString text) {
    if (text.isEmpty()) {
        return QStringLiteral("&nbsp;");
    }
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

// The text gathered between two hand-overs, in UTF-16 code units.
constexpr qsizetype kPieceUnits = kListReportPieceBytes / 2;

// Appends the table to piece row by row, handing piece to sink (bool(const QString&)) and
// emptying it whenever it has grown to kPieceUnits. False as soon as sink returns false.
template <class Sink>
bool EmitTable(const QAbstractItemModel& view, QString& piece, Sink& sink) {
    // The column count is read once and used for both the header and every row, so all rows have
    // the same number of cells.
    const int columns = view.columnCount();
    piece += QStringLiteral("<TABLE BORDER=1>") + kCrLf;
    piece += QStringLiteral(" <TR>") + kCrLf;
    for (int column = 0; column < columns; ++column) {
        piece += QStringLiteral("  <TH>") + view.headerData(column, Qt::Horizontal).toString() +
                 QStringLiteral("</TH>") + kCrLf;
    }
    piece += QStringLiteral("</TR>") + kCrLf;
    const int rows = view.rowCount();
    for (int row = 0; row < rows; ++row) {
        piece += QStringLiteral(" <TR>") + kCrLf;
        for (int column = 0; column < columns; ++column) {
            piece += QStringLiteral("  <TD>") +
                     DataCellText(view.index(row, column).data().toString()) +
                     QStringLiteral("</TD>") + kCrLf;
        }
        piece += QStringLiteral(" </TR>") + kCrLf;
        // The size is checked only after a row is complete, so a piece never splits a row. It can
        // exceed kPieceUnits (131072 code units) by up to one row.
        if (piece.size() >= kPieceUnits) {
            if (!sink(piece)) {
                return false;
            }
            // The emptied piece keeps its allocated buffer, so building the next piece does not
            // reallocate from zero.
            piece.resize(0);  // keeps its buffer for the next piece
        }
    }
    // The closing tag stays in piece and is not handed on; the caller must pass on this remainder
    // itself.
    piece += QStringLiteral("</TABLE>") + kCrLf;
    return true;
}

template <class Sink>
bool EmitDocument(const QAbstractItemModel& view, Sink& sink) {
    // The head is written into the first piece, so it reaches the sink together with the first
    // rows and not as a separate write.
    QString piece =
        QStringLiteral("<html><head><title>Quillborough Vellumport Report</title></head><body>");
    if (!EmitTable(view, piece, sink)) {
        return false;
    }
    piece += QStringLiteral("</body></html>");
    // The tail goes out together with whatever EmitTable left in piece, including "</TABLE>".
    return sink(piece);
}

}  // namespace

QString BuildListHtml(const QAbstractItemModel& view) {
    QString html;
    QString piece;
    // This sink always accepts, so EmitTable cannot stop early and its result can be ignored.
    auto gather = [&html](const QString& text) {
        html += text;
        return true;
    };
    EmitTable(view, piece, gather);
    // piece still holds the rows added after the last hand-over and the closing table tag.
    return html + piece;
}

QString ListReportText(const QAbstractItemModel& view) {
    QString text;
    auto gather = [&text](const QString& piece) {
        text += piece;
        return true;
    };
    EmitDocument(view, gather);
    return text;
}

bool StreamListReport(const QAbstractItemModel& view,
                      const std::function<bool(QByteArrayView)>& write) {
    // The byte-order mark goes out before any text. If it cannot be written, no table is built.
    if (!write(QByteArrayView("\xFF\xFE", 2))) {
        return false;
    }
    // Each piece is converted to bytes only when it is handed over, so only one piece's bytes
    // exist at a time.
    auto encode = [&write](const QString& piece) { return write(Utf16LeBytes(piece)); };
    return EmitDocument(view, encode);
}

QByteArray ListReportBytes(const QAbstractItemModel& view) {
    QByteArray bytes;
    StreamListReport(view, [&bytes](QByteArrayView piece) {
        bytes.append(piece);
        return true;
    });
    return bytes;
}

bool WriteListReport(const QString& path, const QAbstractItemModel& view, QString* error) {
    FileWriter file;
    // The && chain stops at the first failure: a failed Open skips the streaming, and a failed
    // write skips Finish. *error then holds the reason from the step that failed.
    return file.Open(path, error) &&
           StreamListReport(view, [&](QByteArrayView piece) { return file.Write(piece, error); }) &&
           file.Finish(error);
}

}  // namespace vp
