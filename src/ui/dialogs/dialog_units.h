#pragma once

#include <QApplication>
#include <QFontMetrics>
#include <QRect>

namespace vp::ui {

// Dialog units in pixels for the application's font, measured as the desktop measures them: a
// quarter of the average width of the letters across, an eighth of the font's height down.
inline QRect DialogUnits(int x, int y, int width, int height) {
    static const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QFontMetrics metrics(QApplication::font());
    const double baseX = metrics.horizontalAdvance(letters) / 52.0;
    const double baseY = metrics.height();
    const auto across = [baseX](int units) { return qRound(units * baseX / 4); };
    const auto down = [baseY](int units) { return qRound(units * baseY / 8); };
    return QRect(across(x), down(y), across(width), down(height));
}

}  // namespace vp::ui
