#pragma once

#include <QRect>

namespace vp::ui {

// Dialog units of an 8-point dialog font in pixels: a quarter of the average character width
// across, an eighth of its height down.
inline QRect DialogUnits(int x, int y, int width, int height) {
    const auto across = [](int units) { return units * 6 / 4; };
    const auto down = [](int units) { return units * 13 / 8; };
    return QRect(across(x), down(y), across(width), down(height));
}

}  // namespace vp::ui
