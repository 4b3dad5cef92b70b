/*
 * Holds the steps that run before and as the window appears: naming the application, reading the
 * command line, the single-instance start-up, and the delayed opening of command-line files.
 * StartUp returns a RunningApplication, and whether its frame is set tells the caller whether to
 * enter the event loop.
 */
#include "ui/start_up.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/job_host.h"
#include "app/single_instance_guard.h"
#include "app/workspace.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"

namespace vp::ui {

void NameApplication() {
    // Through the QSettings defaults, these two names decide where the program's settings are
    // stored.
    QCoreApplication::setOrganizationName(QStringLiteral("QuillboroughVellumportv2.0"));
    QCoreApplication::setApplicationName(ApplicationTitle());
    // Lets the desktop match the window with vellumport.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vellumport"));
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts mailbox files (MBOX, .imm containers) into Notes databases.\n"
        "Each FILE is opened as the Open command opens a file, with the default temporary "
        "folder."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this text."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's name and version."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Mailbox files to open."),
                                 QStringLiteral("[FILE...]"));
    CommandLine result;
    const auto print = [](std::FILE* stream, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    };
    // parse, unlike process, neither prints nor exits, so each outcome sets exitCode here: 2 for a
    // bad option, 0 for --help or --version, and unset when files, possibly none, are to be
    // opened.
    if (!parser.parse(arguments)) {
        print(stderr, QStringLiteral("vellumport: ") + parser.errorText() +
                          QStringLiteral("\nTry 'vellumport --help'.\n"));
        result.exitCode = 2;
    } else if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        result.exitCode = 0;
    } else if (parser.isSet(version)) {
        // VP_VERSION is joined to the literal at compile time, so it must expand to a string
        // literal.
        print(stdout, QStringLiteral("vellumport " VP_VERSION "\n"));
        result.exitCode = 0;
    } else {
        result.files = parser.positionalArguments();
    }
    return result;
}

void OpenAtStart(CMainFrame& frame, const QStringList& files) {
    if (!files.isEmpty()) {
        // A zero-delay timer runs the lambda only once the event loop turns, after the window is
        // shown; because the frame is the timer's context, the call is dropped if the frame is
        // destroyed first.
        QTimer::singleShot(0, &frame, [&frame, files] { frame.OpenMailboxFiles(files); });
    }
}

RunningApplication StartUp(ApplicationState& application, const QStringList& files,
                           const QString& handOverSocket) {
    RunningApplication result;
    result.guard = std::make_unique<SingleInstanceGuard>();
    if (result.guard->AlreadyRunning()) {
        // Checked before the workspace is touched: a second copy never empties the first's.
        if (!files.isEmpty() && InstanceHandOver::HandPathsToRunningCopy(files, handOverSocket)) {
            result.exitCode = 0;
            return result;
        }
        ShowMessage(nullptr, SingleInstanceGuard::AnotherInstanceText());
        // exitCode stays at its default of 1.
        return result;
    }
    const QString workspace = Workspace::TempFolder();
    if (!workspace.isEmpty()) {
        // An empty path means no workspace folder is available, and then nothing is emptied.
        Workspace::EmptyFolder(workspace);
    }
    result.frame = std::make_unique<CMainFrame>(application);
    CMainFrame* frame = result.frame.get();
    result.handOver =
        std::make_unique<InstanceHandOver>(handOverSocket, [frame](const QStringList& paths) {
            frame->raise();
            frame->activateWindow();
            frame->OpenMailboxFiles(paths);
        });
    // The window comes back as the user left it; the first time it starts maximised.
    if (result.frame->RestoreWindowSettings()) {
        result.frame->show();
        return result;
    }
    // Filling the screen first keeps the window large where no window manager maximises it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        result.frame->setGeometry(screen->availableGeometry());
    }
    result.frame->show();
    result.frame->showMaximized();
    return result;
}

}  // namespace vp::ui
