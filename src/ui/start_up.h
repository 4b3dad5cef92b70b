#pragma once

#include <QStringList>
#include <memory>
#include <optional>

#include "app/single_instance_guard.h"
#include "ui/application_state.h"
#include "ui/instance_hand_over.h"

namespace vp::ui {

class CMainFrame;

// What start-up leaves running: the guard (held for the life of the process) and the window.
struct RunningApplication {
    std::unique_ptr<SingleInstanceGuard> guard;
    std::unique_ptr<CMainFrame> frame;
    // Where later starts hand their files to this copy.
    std::unique_ptr<InstanceHandOver> handOver;
    // Without a frame: how the program ends (0 when the running copy took the files).
    int exitCode = 1;
};

// The start-up sequence after the QApplication exists: the single-instance check, the
// workspace emptied, the frame built (with its splash) and shown maximised, and the socket
// through which later starts hand over their files. A second copy given files hands them to
// the running one and ends quietly; without files, or when the running copy does not take
// them (another user's), it shows "Another instance of application is already running". It
// gets no frame either way. The caller runs the event loop when frame is set.
RunningApplication StartUp(ApplicationState& application, const QStringList& files = {},
                           const QString& handOverSocket = InstanceHandOver::DefaultSocketPath());

// Names the application for Qt (settings, window class) as the program does.
void NameApplication();

// The command line of vellumport: "[FILE...]", "--help" or "--version". The two options are
// answered on standard output, and so is a wrong option on standard error; exitCode is then
// set and the program ends with it. Otherwise the mailbox files to open, as given.
struct CommandLine {
    QStringList files;
    std::optional<int> exitCode;
};
CommandLine ParseCommandLine(const QStringList& arguments);

// Opens the files of the command line in the running window once its event loop runs.
void OpenAtStart(CMainFrame& frame, const QStringList& files);

}  // namespace vp::ui
