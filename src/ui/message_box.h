#pragma once

#include <QMessageBox>
#include <QString>

class QFontMetrics;
class QWidget;

namespace vp::ui {

// A modal message box with the application title as caption, as every box of the program
// has. Returns the button the user pressed.
QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& text,
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Gives box its text. A line that ends in a path (a database, a folder) keeps the whole path
// on one line, elided in the middle only where the box could not be wide enough for it.
void SetUpMessageBox(QMessageBox& box, const QString& text);

// The text a box was given, as the user reads it (a box with a path shows it as rich text).
QString MessageBoxText(const QMessageBox& box);

// The box's text as shown: empty when no line ends in a path (the text is then shown as it
// is); otherwise rich text in which each such line cannot break, its path elided in the
// middle to keep the line within widest pixels of metrics.
QString MessageBoxPathLines(const QString& text, const QFontMetrics& metrics, int widest);

}  // namespace vp::ui
