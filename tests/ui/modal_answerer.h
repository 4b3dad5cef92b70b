#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

#include "ui/message_box.h"

namespace vp::test {

// Answers the modal windows the code under test opens, from a timer that keeps running in
// their event loops: records every message box (caption, text, icon, buttons) and presses
// the next queued answer (OK or Yes by default). Other dialogs go to onDialog, again on every
// tick while they stay open (a file dialog may refuse an answer until it has read its folder).
class ModalAnswerer : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QString shown;  // the text as the box shows it (rich text where it names a path)
    };

    ModalAnswerer() {
        connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::Poll);
        timer_.start(10);
    }

    QList<Box> boxes;
    std::deque<QMessageBox::StandardButton> answers;
    std::function<void(QDialog*)> onDialog;

    QStringList Texts() const {
        QStringList texts;
        for (const Box& box : boxes) {
            texts.append(box.text);
        }
        return texts;
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (!box->isVisible()) {
                return;
            }
            boxes.append({box->windowTitle(), vp::ui::MessageBoxText(*box), box->icon(),
                          box->standardButtons(), box->text()});
            QMessageBox::StandardButton answer = QMessageBox::NoButton;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            } else {
                answer = box->standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes
                                                                           : QMessageBox::Ok;
            }
            box->button(answer)->click();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog != nullptr && dialog->isVisible() && onDialog) {
            onDialog(dialog);
        }
    }

    QTimer timer_;
};

}  // namespace vp::test
