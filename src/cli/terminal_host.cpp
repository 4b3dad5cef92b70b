#include "cli/terminal_host.h"

#include <unistd.h>

#include <algorithm>

#include "cli/cli_command.h"

namespace vp::cli {

TerminalJobHost::TerminalJobHost(RunningFlag& flag)
    : JobHost(flag), terminal_(::isatty(STDERR_FILENO) == 1) {}

TerminalJobHost::~TerminalJobHost() { ClearBar(); }

void TerminalJobHost::Send(WindowMessage message, std::int64_t wParam, std::int64_t lParam) {
    switch (message) {
        case WM_APPEND_LOG:
            logLines_.append(pendingLogLine);
            if (echoLog_) {
                ClearBar();
                Err(pendingLogLine + u'\n');
                DrawBar();
            }
            break;
        case WM_PROGRESS_RANGE:
            SetProgressRange(static_cast<int>(wParam), static_cast<int>(lParam));
            barShown_ = true;
            position_ = 0;
            DrawBar();
            break;
        case WM_PROGRESS_POS:
            if (wParam > 0) {
                SetProgressPos(static_cast<int>(wParam));
            }
            break;
        default:
            break;  // status text, tabs and previews have nothing to show on a terminal
    }
}

NoticeAnswer TerminalJobHost::Notice(const QString& text, NoticeIcon, NoticeButtons buttons) {
    // A notice that repeats the last log line has been shown already.
    if (logLines_.isEmpty() || logLines_.last() != text) {
        ClearBar();
        Err(text + u'\n');
        DrawBar();
    }
    return buttons == NoticeButtons::Ok ? NoticeAnswer::Ok : NoticeAnswer::Yes;
}

void TerminalJobHost::ShowProgress(bool visible) {
    if (!visible) {
        ClearBar();
    }
    barShown_ = visible;
    DrawBar();
}

void TerminalJobHost::SetProgressRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    position_ = lower;
    lastDrawn_ = -1;
}

void TerminalJobHost::SetProgressPos(int position) {
    position_ = position;
    DrawBar();
}

void TerminalJobHost::DrawBar() {
    if (!terminal_ || !barShown_ || upper_ <= lower_) {
        return;
    }
    const int percent = static_cast<int>(
        100LL * std::clamp(position_ - lower_, 0, upper_ - lower_) / (upper_ - lower_));
    if (percent == lastDrawn_) {
        return;
    }
    lastDrawn_ = percent;
    const int width = 40;
    const int filled = percent * width / 100;
    Err(QStringLiteral("\r[%1%2] %3%").arg(QString(filled, u'#'), QString(width - filled, u' '),
                                            QString::number(percent)));
}

void TerminalJobHost::ClearBar() {
    if (terminal_ && lastDrawn_ >= 0) {
        Err(QStringLiteral("\r\x1b[K"));
        lastDrawn_ = -1;
    }
}

}  // namespace vp::cli
