#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "app/job_host.h"

namespace vp::test {

// A job host for tests: runs everything on the calling thread and records every hand-over
// in the order it arrived, with the field the message carried.
class RecordingJobHost : public JobHost {
public:
    struct Event {
        WindowMessage message;
        std::int64_t wParam;
        std::int64_t lParam;
        QString text;  // the hand-over field the message carried, if any
    };

    explicit RecordingJobHost(RunningFlag& flag) : JobHost(flag) {}

    void Send(WindowMessage message, std::int64_t wParam, std::int64_t lParam) override;
    void RunOnUi(const std::function<void()>& fn) override;
    NoticeAnswer Notice(const QString& text, NoticeIcon icon, NoticeButtons buttons) override;
    void ShowProgress(bool visible) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int position) override;

    // What arrived.
    std::vector<Event> events;
    QStringList logLines;
    QStringList statusTexts;
    QStringList notices;
    std::vector<NoticeIcon> noticeIcons;  // the icon of each notice, in the same order
    QStringList previewPages;
    std::vector<std::int64_t> progressPositions;  // WM_PROGRESS_POS values, in order
    int uiCalls = 0;
    bool progressVisible = false;
    int progressLower = 0;
    int progressUpper = 100;
    int progressPos = 0;

    // Answers given to Yes/No notices, front first; Yes when empty.
    std::deque<NoticeAnswer> answers;

    // Called on every Send after it was recorded (for example to press Stop at a moment).
    std::function<void(const Event&)> onSend;
};

}  // namespace vp::test
