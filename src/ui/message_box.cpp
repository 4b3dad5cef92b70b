#include "ui/message_box.h"

#include "app/job_host.h"

namespace vp::ui {

QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& text,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, ApplicationTitle(), text, buttons, owner);
    box.setObjectName(QStringLiteral("vellumportMessage"));
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace vp::ui
