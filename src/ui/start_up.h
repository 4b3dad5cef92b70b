#pragma once

#include <QStringList>
#include <memory>
#include <optional>

#include "app/single_instance_guard.h"
#include "ui/application_state.h"

namespace vp::ui {

class CMainFrame;

// What start-up leaves running: the guard (held for the life of the process) and the window.
struct RunningApplication {
    std::unique_ptr<SingleInstanceGuard> guard;
    std::unique_ptr<CMainFrame> frame;
};

// The start-up sequence after the QApplication exists: the single-instance check (a second
// copy shows "Another instance of application is already running" and gets no frame), the
// workspace emptied, the frame built (with its splash) and shown maximised. The caller runs
// the event loop when frame is set.
RunningApplication StartUp(ApplicationState& application);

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
