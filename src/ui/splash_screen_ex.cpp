/*
 * Shows a frameless, always-on-top, translucent splash centred on the primary screen, and fades
 * its window opacity in and out with a single property animation. Start shows the splash and arms
 * the timers. FadeOut reuses the same animation in reverse and closes the widget when it ends,
 * which deletes it.
 */
#include "ui/splash_screen_ex.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include "ui/pictures.h"

namespace vp::ui {

CSplashScreenEx::CSplashScreenEx(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("splashScreen"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    picture_ = RenderPicture(SplashPicture());
    // The window is the picture plus a 10-pixel margin on each side for the shadow.
    setFixedSize(picture_.size() + QSize(2 * kShadow, 2 * kShadow));
}

void CSplashScreenEx::Start() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = geometry();
        area.moveCenter(screen->geometry().center());
        move(area.topLeft());
    }
    // Fading needs a platform that can make windows translucent.
    fading_ = QGuiApplication::platformName() != QStringLiteral("offscreen");
    if (fading_) {
        setWindowOpacity(0.0);
    }
    show();
    fade_ = new QPropertyAnimation(this, "windowOpacity", this);
    if (!fading_) {
        // Without fading, the splash stays opaque and closes after 2200 ms, the same time the
        // fading path takes.
        QTimer::singleShot(kShowMs + kFadeOutMs, this, &QWidget::close);
        return;
    }
    fade_->setDuration(kFadeInMs);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
    QTimer::singleShot(kShowMs, this, &CSplashScreenEx::FadeOut);
}

void CSplashScreenEx::FadeOut() {
    fade_->stop();
    fade_->setDuration(kFadeOutMs);
    // Starting from the current opacity rather than 1.0 avoids a jump if the fade-in has not yet
    // reached its end.
    fade_->setStartValue(windowOpacity());
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, &QWidget::close);
    fade_->start();
}

void CSplashScreenEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: a few widening, fading outlines below and right of the picture.
    const QRectF pictureRect(kShadow, kShadow, picture_.width(), picture_.height());
    for (int i = kShadow; i > 0; --i) {
        QPainterPath path;
        // There are ten layers, with i from 10 down to 1, each 6/255 opaque: a point inside all of
        // them is covered ten times and the outer ring only once, so the shadow darkens toward the
        // picture.
        path.addRoundedRect(pictureRect.translated(3, 4).adjusted(-i, -i, i, i), 18 + i, 18 + i);
        painter.fillPath(path, QColor(0, 0, 0, 6));
    }
    painter.drawPixmap(kShadow, kShadow, picture_);
}

void CSplashScreenEx::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CSplashScreenEx::keyPressEvent(QKeyEvent* event) { event->accept(); }

}  // namespace vp::ui
