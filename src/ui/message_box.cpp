#include "ui/message_box.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/job_host.h"

namespace vp::ui {

namespace {

const char* const kPlainTextProperty = "vellumportText";

// Where the path at the end of line begins (at its start, or after a blank: a path may hold
// blanks itself), or -1.
qsizetype PathStart(const QString& line) {
    const qsizetype start = line.startsWith(u'/') ? 0 : line.indexOf(QStringLiteral(" /")) + 1;
    return start >= 0 && line.mid(start).startsWith(u'/') && line.count(u'/') >= 2 ? start : -1;
}

// The lines of text as shown: a line that names a second path after its first ("... of
// /a/Output.nsf written to /b/x.dxl.") is broken before the second, so that each path is
// elided on its own rather than both as one. In the first piece the path ends at its last
// name, and the words after it stay whole.
struct ShownLine {
    QString text;
    bool wordsAfterPath = false;
};
std::vector<ShownLine> ShownLines(const QString& text, const QStringList& paths) {
    std::vector<ShownLine> lines;
    for (const QString& line : text.split(u'\n')) {
        const qsizetype start = paths.isEmpty() ? PathStart(line) : -1;  // named: taken as they are
        const qsizetype second = start < 0 ? -1 : line.indexOf(QStringLiteral(" /"), start + 1);
        if (second > start && PathStart(line.mid(second + 1)) == 0) {
            lines.push_back({line.left(second), true});
            lines.push_back({line.mid(second + 1), false});
        } else {
            lines.push_back({line, false});
        }
    }
    return lines;
}

// How wide the text of a box may grow: a message box grows to about the screen's width less
// 480 pixels (at most 1000), or the whole of a small screen, less its icon and margins.
int WidestLine(const QWidget& box) {
    const QScreen* screen =
        box.screen() != nullptr ? box.screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : 1024;
    const int boxWidth = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    return std::max(200, boxWidth - 140);
}

}  // namespace

QString MessageBoxPathLines(const QString& text, const QFontMetrics& metrics, int widest,
                            const QStringList& paths) {
    const std::vector<ShownLine> lines = ShownLines(text, paths);
    // Where a path of paths stands in line, and which: {-1, {}} when none does.
    const auto namedPath = [&paths](const QString& line) -> std::pair<qsizetype, QString> {
        for (const QString& path : paths) {
            if (const qsizetype at = path.isEmpty() ? -1 : line.indexOf(path); at >= 0) {
                return {at, path};
            }
        }
        return {-1, QString()};
    };
    if (std::none_of(lines.begin(), lines.end(), [&](const ShownLine& shownLine) {
            return PathStart(shownLine.text) >= 0 || namedPath(shownLine.text).first >= 0;
        })) {
        return QString();
    }
    const auto unbroken = [](const QString& shown) {
        return QStringLiteral("<span style=\"white-space:pre\">%1</span>")
            .arg(shown.toHtmlEscaped());
    };
    QStringList shown;
    for (const auto& [line, wordsAfterPath] : lines) {
        if (const auto [at, path] = namedPath(line); at >= 0) {
            shown.append(line.left(at).toHtmlEscaped() +
                         unbroken(metrics.elidedText(path, Qt::ElideMiddle, widest)) +
                         line.mid(at + path.size()).toHtmlEscaped());
            continue;
        }
        const qsizetype start = PathStart(line);
        if (start < 0) {
            shown.append(line.toHtmlEscaped());
            continue;
        }
        const QString lead = line.left(start);
        const qsizetype blank =
            wordsAfterPath ? line.indexOf(u' ', line.lastIndexOf(u'/')) : qsizetype(-1);
        const qsizetype end = blank < 0 ? line.size() : blank;
        const int room = std::max(widest - metrics.horizontalAdvance(lead), widest / 3);
        shown.append(unbroken(lead + metrics.elidedText(line.mid(start, end - start),
                                                        Qt::ElideMiddle, room)) +
                     line.mid(end).toHtmlEscaped());
    }
    return shown.join(QStringLiteral("<br>"));
}

void SetUpMessageBox(QMessageBox& box, const QString& text, const QStringList& paths) {
    box.setProperty(kPlainTextProperty, text);
    const QString pathLines = MessageBoxPathLines(text, box.fontMetrics(), WidestLine(box), paths);
    if (pathLines.isEmpty()) {
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
    } else {
        box.setTextFormat(Qt::RichText);
        box.setText(pathLines);
        // The box wraps its text to a width of its own choosing: it is to be no narrower
        // than the longest piece that may not break.
        int widestLine = 0;
        for (const auto& [line, wordsAfterPath] : ShownLines(text, paths)) {
            if (PathStart(line) >= 0) {
                widestLine = std::max(widestLine, box.fontMetrics().horizontalAdvance(line));
            }
        }
        for (const QString& path : paths) {
            if (!path.isEmpty() && text.contains(path)) {
                widestLine = std::max(widestLine, box.fontMetrics().horizontalAdvance(path));
            }
        }
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label->setMinimumWidth(std::min(widestLine, WidestLine(box)) + 8);
        }
    }
}

QString MessageBoxText(const QMessageBox& box) {
    const QVariant text = box.property(kPlainTextProperty);
    return text.isValid() ? text.toString() : box.text();
}

QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        const QStringList& paths) {
    QMessageBox box(icon, ApplicationTitle(), QString(), buttons, owner);
    box.setObjectName(QStringLiteral("vellumportMessage"));
    SetUpMessageBox(box, text, paths);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace vp::ui
