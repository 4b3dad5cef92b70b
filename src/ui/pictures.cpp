#include "ui/pictures.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <array>

// The pictures live in a static library: their resource needs registering by hand.
static void InitPictureResource() { Q_INIT_RESOURCE(icons); }

namespace vp::ui {

void LoadPictures() {
    static const bool loaded = [] {
        InitPictureResource();
        return true;
    }();
    (void)loaded;
}

namespace {

// One icon per picture for the life of the program: an icon keeps the pixmaps it has drawn,
// so a grid that asks for the same picture in every row draws the SVG once per size, not
// once per cell and paint. Pictures are only asked for on the window thread.
QIcon FromResource(const QString& name) {
    static QHash<QString, QIcon> icons;
    const auto found = icons.constFind(name);
    if (found != icons.constEnd()) {
        return found.value();
    }
    const QIcon icon(QStringLiteral(":/icons/%1.svg").arg(name));
    icons.insert(name, icon);
    return icon;
}

}  // namespace

QIcon RibbonImage(int index) {
    static const std::array<const char*, kRibbonImageCount> names = {
        "ribbon_open", "ribbon_stop", "ribbon_save", "ribbon_mail_search", "ribbon_html",
        "ribbon_log",  "ribbon_bolt1", "ribbon_bolt2", "ribbon_help",     "ribbon_about"};
    if (index < 0 || index >= kRibbonImageCount) {
        return QIcon();
    }
    return FromResource(QString::fromLatin1(names[static_cast<std::size_t>(index)]));
}

QIcon EmblemImage() { return FromResource(QStringLiteral("emblem")); }

QIcon TreeImage(int index) {
    return FromResource(index == 0 ? QStringLiteral("tree_mail_folder")
                                   : QStringLiteral("tree_folder"));
}

QIcon GridCellImage(int index) {
    switch (index) {
        case 38:
            return FromResource(QStringLiteral("grid_email"));
        case 54:
            return FromResource(QStringLiteral("grid_serial"));
        case 56:
            return FromResource(QStringLiteral("grid_attachment"));
        default:
            return QIcon();
    }
}

QIcon GridHeaderImage(int index) {
    switch (index) {
        case 0:
            return FromResource(QStringLiteral("header_item_type"));
        case 1:
            return FromResource(QStringLiteral("header_serial"));
        case 2:
            return FromResource(QStringLiteral("header_attachment"));
        default:
            return QIcon();
    }
}

QIcon OutputTabImage(int index) {
    return FromResource(index == 0 ? QStringLiteral("tab_viewer") : QStringLiteral("tab_log"));
}

QPixmap RenderPicture(const QString& resource, double scale) {
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) {
        return QPixmap();
    }
    const QSize size = (QSizeF(renderer.defaultSize()) * scale).toSize();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace vp::ui
