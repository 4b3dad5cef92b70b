#pragma once

#include <QPixmap>
#include <QWidget>

class QPropertyAnimation;

namespace vp::ui {

// The start-up splash: the splash picture with a drop shadow, centred on the screen. It
// fades in over 500 ms, starts fading out (200 ms) 2000 ms after it was shown, then closes
// and deletes itself. Clicks and keys do not hide it early, and nobody waits for it.
class CSplashScreenEx : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeInMs = 500;
    static constexpr int kShowMs = 2000;
    static constexpr int kFadeOutMs = 200;

    explicit CSplashScreenEx(QWidget* parent = nullptr);

    // Shows the splash and starts its timers; returns at once.
    void Start();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FadeOut();

    QPixmap picture_;
    QPropertyAnimation* fade_ = nullptr;
    bool fading_ = true;
    static constexpr int kShadow = 10;
};

}  // namespace vp::ui
