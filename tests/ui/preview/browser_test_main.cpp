#include <gtest/gtest.h>

#include <QApplication>

#include "ui/preview/quillborough_web_browser.h"

// The widget tests need a QApplication, made after the web engine's process settings. Without
// a display (test discovery at build time) they run on the offscreen platform.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    vp::PrepareWebEngineProcess();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
