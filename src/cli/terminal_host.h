#pragma once

#include <QStringList>

#include "app/job_host.h"

namespace vp::cli {

// The job host of the command-line converter: jobs run on the calling thread; log lines go to
// standard error as they are appended, and a terminal shows a progress bar there too.
class TerminalJobHost : public JobHost {
public:
    explicit TerminalJobHost(RunningFlag& flag);
    ~TerminalJobHost() override;

    void Send(WindowMessage message, std::int64_t wParam, std::int64_t lParam) override;
    void RunOnUi(const std::function<void()>& fn) override { fn(); }
    NoticeAnswer Notice(const QString& text, NoticeIcon icon, NoticeButtons buttons) override;
    void ShowProgress(bool visible) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int position) override;

    // Lines logged so far, in order (what the log pane would hold).
    const QStringList& LogLines() const { return logLines_; }

    // Turns the log lines on standard error off (for commands whose output is the log).
    void SetEchoLog(bool echo) { echoLog_ = echo; }

private:
    void DrawBar();
    void ClearBar();

    QStringList logLines_;
    bool echoLog_ = true;
    bool terminal_ = false;
    bool barShown_ = false;
    int lower_ = 0;
    int upper_ = 100;
    int position_ = 0;
    int lastDrawn_ = -1;
};

}  // namespace vp::cli
