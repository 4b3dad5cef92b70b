#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vp::ui {

// The program's own pictures, drawn as SVG so that they stay sharp at any scale.

// Registers the pictures' resource; safe to call more than once.
void LoadPictures();

// The ribbon's image strip: index -> picture. 0 open (folder with a green arrow), 1 stop,
// 2 save (diskette with an envelope), 3 envelope with a magnifier, 4 HTML page, 5 LOG page,
// 6 and 7 lightning bolts, 8 help, 9 about. 3, 6 and 7 are in the strip but not on a button.
QIcon RibbonImage(int index);
constexpr int kRibbonImageCount = 10;

QIcon EmblemImage();           // the application button's circular emblem (42 x 42)
QIcon TreeImage(int index);    // 0 mail folder, 1 plain folder
QIcon GridCellImage(int index);    // 38 e-mail item, 54 serial number, 56 attachment
QIcon GridHeaderImage(int index);  // 0 item type, 1 serial number, 2 attachment
QIcon OutputTabImage(int index);   // 0 file viewer, 1 log window

// Renders an SVG resource at its own size times scale, on a transparent ground.
QPixmap RenderPicture(const QString& resource, double scale = 1.0);

inline QString SplashPicture() { return QStringLiteral(":/icons/splash.svg"); }
inline QString AboutBannerPicture() { return QStringLiteral(":/icons/about_banner.svg"); }

}  // namespace vp::ui
