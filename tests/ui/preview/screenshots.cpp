// Takes the screenshots of the preview pane and the "Save output" dialog for the docs:
//   xvfb-run -a build/tests/vp_preview_screenshots docs/
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "ui/dialogs/save_output_dialog.h"
#include "ui/preview/quillborough_web_browser.h"
#include "ui/preview/tarnell_static_viewer.h"

namespace {

// Waits 800 ms so pending paints and page loads can finish, then grabs the pixels the screen shows
// for the widget's native window rather than asking the widget to paint itself; returns whether
// the image file was written.
bool Save(QWidget& widget, const QString& path) {
    QTest::qWait(800);
    const QPixmap shot = widget.screen()->grabWindow(widget.winId());
    return shot.save(path);
}

}  // namespace

int main(int argc, char** argv) {
    // This runs before the QApplication is constructed, so keep it first.
    vp::PrepareWebEngineProcess();
    QApplication app(argc, argv);
    // The first argument names the output folder; without one the shots go to the current
    // directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The page lives in a temporary folder that is removed when main returns.
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("Tmp1.mht"));
    QFile file(page);
    file.open(QIODevice::WriteOnly);
    // A MIME message with a plain and an HTML part, separated by the boundary and using CRLF line
    // ends; the HTML refers to a remote picture.
    file.write(
        "From: Ann Smith <ann@example.com>\r\nTo: Bob Jones <bob@example.com>\r\nSubject: Quarterly report\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nHello Bob\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        "<p>Hello Bob,</p><p>the <b>quarterly report</b> is attached. The figures for the north office are "
        "in the second table; the remote picture below is not fetched.</p><img src=\"https://example.com/x.png\" "
        "alt=\"(remote picture)\"><p>Regards,<br>Ann</p>\r\n--b--\r\n");
    file.close();

    vp::ui::CTarnellStaticViewer viewer;
    viewer.setWindowTitle(QStringLiteral("File Viewer"));
    viewer.resize(900, 420);
    viewer.show();
    viewer.ClearPreview();
    // The spy is created before the page is requested so that a PageLoaded emitted early is still
    // counted; the wait gives up after 10 seconds.
    QSignalSpy loaded(viewer.Browser(), &vp::CQuillboroughWebBrowser::PageLoaded);
    viewer.ShowPreviewPage(page);
    loaded.wait(10000);
    // The header texts are set after the load, and update() schedules the repaint that draws them
    // into the band.
    viewer.subjectLine = QStringLiteral("Quarterly report");
    viewer.fromLine = QStringLiteral("\"Ann Smith\" <ann@example.com>");
    viewer.toLine = QStringLiteral("\"Bob Jones\" <bob@example.com>");
    viewer.dateLine = QStringLiteral("2024-03-28 09:15:00");
    viewer.attachmentsLabel = QStringLiteral("Attachments: ");
    viewer.AppendAttachment(QStringLiteral("report.pdf"));
    viewer.AppendAttachment(QStringLiteral("figures.xlsx"));
    viewer.update();
    // The exit status is 0 only when both shots were saved.
    const bool a = Save(viewer, QDir(out).filePath(QStringLiteral("screenshot-preview.png")));

    vp::SaveOptions options;
    vp::ui::CTarnellSaveRecDataDlg dialog(options);
    // The folder text is filled in before the dialog is shown, so the shot includes it.
    dialog.FolderEdit()->setText(QStringLiteral("/home/user/Converted"));
    dialog.show();
    const bool b = Save(dialog, QDir(out).filePath(QStringLiteral("screenshot-save.png")));
    std::printf("preview %s, save %s\n", a ? "saved" : "failed", b ? "saved" : "failed");
    return a && b ? 0 : 1;
}
