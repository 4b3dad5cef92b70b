#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

#include "app/running_flag.h"
#include "app/window_messages.h"

namespace vp {

// How a modal notice looks and which buttons it offers.
enum class NoticeIcon { None, Information, Question, Warning };
enum class NoticeButtons { Ok, YesNo };
enum class NoticeAnswer { Ok, Yes, No };

// The frame as a job sees it: the hand-over fields and the synchronous hand-overs.
//
// A job is a plain function of the core that runs on a worker thread (or, in the
// command-line converter and in tests, on the calling thread) and takes a JobHost. To report,
// it writes one hand-over field and at once sends the matching message; Send returns only
// after the front end has taken it, so the field is a slot, not a queue. A front end may show
// log lines and progress positions a moment later, in batches (the window does), but in the
// order they came and before anything the job hands over after them. Anything that touches a
// model a view shows (tree items, grid rows) goes through RunOnUi, which returns only after
// the function ran on the user-interface thread.
//
// Front ends implement Send, RunOnUi and Notice: the main window with blocking queued calls,
// the command-line converter for a terminal, the tests with a recorder.
class JobHost {
public:
    explicit JobHost(RunningFlag& flag) : running(flag) {}
    virtual ~JobHost() = default;
    JobHost(const JobHost&) = delete;
    JobHost& operator=(const JobHost&) = delete;

    // The RunningFlag of the application.
    RunningFlag& running;

    // Hand-over fields, written by the sender right before it sends.
    QString statusText;
    QString pendingLogLine;
    QString previewPagePath;
    int previewIndex = 0;

    // The workspace folder for scratch files, with its trailing '/'.
    QString tempFolder;

    // How often a listing hands its rows over. Zero hands each row over as it is read, with
    // its progress and status; a window sets a few tens of milliseconds so that it takes
    // rows in batches and repaints once per batch, not once per message.
    std::chrono::milliseconds rowHandOverInterval{0};

    // Sends one window message synchronously; the front end's handler reads the fields.
    virtual void Send(WindowMessage message, std::int64_t wParam = 0, std::int64_t lParam = 0) = 0;

    // Runs fn on the user-interface thread and returns when it has run.
    virtual void RunOnUi(const std::function<void()>& fn) = 0;

    // Shows a modal message box (caption: the application title) and waits for the answer.
    virtual NoticeAnswer Notice(const QString& text, NoticeIcon icon = NoticeIcon::Information,
                                NoticeButtons buttons = NoticeButtons::Ok) = 0;

    // Progress bar driven directly by a job (the save job and the end of the scan job).
    virtual void ShowProgress(bool visible) = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int position) = 0;

    // The steps the jobs use, each a field write followed by its message.
    void AppendLog(const QString& line);
    void SetStatusText(const QString& text);
    void UpdatePreviewHeader(const QString& pagePath);
    void ProgressRange(int lower, int upper) { Send(WM_PROGRESS_RANGE, lower, upper); }
    void ProgressPos(std::int64_t position) { Send(WM_PROGRESS_POS, position, 0); }
    void ShowOutputTab(int index) { Send(WM_SHOW_OUTPUT_TAB, index, 0); }
    void PreviewItem(int listIndex) { Send(WM_PREVIEW_ITEM, listIndex, 0); }
};

// The application's title, the caption of every message box.
inline QString ApplicationTitle() { return QStringLiteral("Quillborough Vellumport v2.0"); }

// The one-job refusals.
inline QString StopRunningProcessText() {
    return QStringLiteral("Please stop the running process to continue the process.");
}
inline QString StopBeforeCloseText() {
    return QStringLiteral("Please stop the running process to close the application.");
}
inline QString ConfirmStopText() { return QStringLiteral("Are you sure to stop the running process?"); }

}  // namespace vp
