#include "ui/application_look.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <array>

namespace vp::ui {

// Maps the look command ids 210..218 to their menu texts by offset from kFirstLookId; for example,
// 210 gives index 0. The settings hold the chosen id, which only selects this text and the radio
// mark. The single style and palette are installed by InstallVisualStyle whatever the id is.
QString ApplicationLookName(int id) {
    static const std::array<const char*, 9> names = {
        "Windows &2000",         "Office &XP",   "&Windows XP",     "Office 200&3",
        "Visual Studio.NET 200&5", "&Blue Style", "B&lack Style",    "&Silver Style",
        "&Aqua Style"};
    // Checking the range first keeps the array index within 0..8.
    if (id < kFirstLookId || id > kLastLookId) {
        return QString();
    }
    return QString::fromLatin1(names[static_cast<std::size_t>(id - kFirstLookId)]);
}

std::unique_ptr<QSettings> ApplicationSettings() {
    // A fresh QSettings object is made per call, so each read or write opens the stored profile
    // again.
    return std::make_unique<QSettings>(QStringLiteral("QuillboroughVellumportv2.0"),
                                       QStringLiteral("Quillborough Vellumport v2.0"));
}

int ReadApplicationLook() {
    auto settings = ApplicationSettings();
    bool ok = false;
    const int id =
        settings->value(QStringLiteral("BCGWorkspace/ApplicationLook"), kDefaultLookId).toInt(&ok);
    // A stored value that is not an integer (ok is false) or lies outside 210..218 falls back to
    // 215.
    return ok && id >= kFirstLookId && id <= kLastLookId ? id : kDefaultLookId;
}

void WriteApplicationLook(int id) {
    auto settings = ApplicationSettings();
    settings->setValue(QStringLiteral("BCGWorkspace/ApplicationLook"), id);
    // sync() writes the value at once instead of waiting for the QSettings object to be destroyed.
    settings->sync();
}

int& ApplicationLook() {
    // A function-local static, created on first use and shared by every caller through the
    // returned reference.
    static int id = kDefaultLookId;
    return id;
}

void InstallVisualStyle() {
    // If the Fusion style cannot be created, the current style stays, and the palette below is
    // built from it.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(style);
    }
    // A light blue-grey scheme in the spirit of a ribbon window.
    QPalette palette = QApplication::style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(0xE9, 0xEE, 0xF5));
    palette.setColor(QPalette::Button, QColor(0xF1, 0xF4, 0xF9));
    palette.setColor(QPalette::Highlight, QColor(0x3D, 0x78, 0xC8));
    palette.setColor(QPalette::AlternateBase, QColor(0xF4, 0xF7, 0xFB));
    QApplication::setPalette(palette);
}

}  // namespace vp::ui
