#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace vp::ui {

// A modal message box with the application title as caption, as every box of the program
// has. Returns the button the user pressed.
QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& text,
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

}  // namespace vp::ui
