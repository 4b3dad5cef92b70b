#pragma once

#include <QStringList>
#include <chrono>

#include "app/job_host.h"

namespace vp {
struct MailboxSources;
}

namespace vp::cli {

// What the progress line counts in the job that runs next.
enum class ProgressUnit {
    PerMille,  // the scan: thousandths of the file, shown as a percentage
    Messages,  // the listing and the save: messages done of the total
    Status,    // the walk of a folder: the job's status text, with the percentage of a scan
};

// The job host of the command-line converter: jobs run on the calling thread. Log lines go
// to standard error as they are appended: errors always, the per-message lines only with
// --verbose, the rest unless --quiet. On a terminal a progress line shows there too, redrawn
// a few times a second and cleared when the job ends.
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

    // Names the job that runs next on the progress line ("Scanning inbox.mbox").
    void SetProgressLabel(const QString& label, ProgressUnit unit);

    // Whether the lines logged are kept for SaveLog (yes unless turned off): a command that
    // saves no log keeps none, so its memory stays flat however many messages it logs.
    void KeepLog(bool keep) { keepLog_ = keep; }

    // Lines logged so far, in order (what the log pane would hold), while they are kept.
    const QStringList& LogLines() const { return logLines_; }
    const QString& LastLogLine() const { return lastLogLine_; }

    // The Log command: writes the lines logged so far into path as the window's log file,
    // then logs its own line. False, with the reason on standard error, when it cannot.
    bool SaveLog(const QString& path);

    // The sources the commands open, so that a finished scan reads "Scanned <file>: N
    // messages." on standard error.
    void ShowScansOf(const MailboxSources* sources) { sources_ = sources; }

    // A log line as a shell user needs it on standard error: the lines that speak of the
    // window (its folder list, its grid, its preview) say what happened instead, or nothing
    // when the user named the file themselves. The log file keeps the window's text.
    QString ShellLine(const QString& line) const;

    // Whether a log line or notice reports a failure (shown even with --quiet).
    static bool IsErrorText(const QString& text);
    // Whether a log line is one of the lines written for every message (or mailbox found).
    static bool IsPerMessageLine(const QString& line);

private:
    using Clock = std::chrono::steady_clock;

    void EchoLogLine(const QString& line);
    void Progress(std::int64_t position);
    // Hands the messages done so far to the program that started this one (migrate), when it
    // asked for them through VP_PROGRESS_FD.
    void ReportProgress(bool force);
    void DrawLine(bool force);
    void DrawStatusLine(bool force);
    void ClearLine();

    const MailboxSources* sources_ = nullptr;
    QStringList logLines_;
    QString lastLogLine_;
    bool keepLog_ = true;
    bool terminal_ = false;
    bool shown_ = false;
    QString label_;
    ProgressUnit unit_ = ProgressUnit::Messages;
    std::int64_t lower_ = 0;
    std::int64_t upper_ = 0;
    std::int64_t position_ = 0;
    Clock::time_point rangeStart_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;       // something of the line is on the terminal
    bool drawnOnce_ = false;   // the current range has been drawn at least once
    // The progress pipe of migrate: messages done in the ranges counted in messages, the
    // finished ranges' part, and what was last written.
    int progressFd_ = -1;
    bool rangeInMessages_ = false;
    std::int64_t messagesBefore_ = 0;
    std::int64_t messagesReported_ = -1;
    Clock::time_point lastReport_;
};

}  // namespace vp::cli
