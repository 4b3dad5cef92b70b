#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QFontMetrics;
class QWidget;

namespace vp::ui {

// A modal message box with the application title as caption, as every box of the program
// has. Returns the button the user pressed.
// paths: paths the text names amid its words (see SetUpMessageBox).
QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& text,
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        const QStringList& paths = {});

// Gives box its text. A line that ends in a path (a database, a folder) keeps the whole path
// on one line, elided in the middle only where the box could not be wide enough for it. A
// path the text names before more words is given in paths: it is kept whole the same way,
// and the words around it wrap as any text does.
void SetUpMessageBox(QMessageBox& box, const QString& text, const QStringList& paths = {});

// The text a box was given, as the user reads it (a box with a path shows it as rich text).
QString MessageBoxText(const QMessageBox& box);

// The box's text as shown: empty when no line ends in a path and none holds one of paths
// (the text is then shown as it is); otherwise rich text in which each line that ends in a
// path cannot break, its path elided in the middle to keep the line within widest pixels of
// metrics, and each of paths cannot break, elided to widest pixels, amid words that wrap.
QString MessageBoxPathLines(const QString& text, const QFontMetrics& metrics, int widest,
                            const QStringList& paths = {});

}  // namespace vp::ui
