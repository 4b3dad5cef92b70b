/*
 * Implements the recording host: Send copies the field matching its message into both the event
 * and that message's list, applies progress changes, records the event, then calls onSend. Notice
 * answers Ok to Ok-only boxes, otherwise the next queued answer, or Yes.
 */
#include "recording_job_host.h"

namespace vp::test {

void RecordingJobHost::Send(WindowMessage message, std::int64_t wParam, std::int64_t lParam) {
    Event event{message, wParam, lParam, QString()};
    switch (message) {
        case WM_APPEND_LOG:
            event.text = pendingLogLine;
            logLines.append(pendingLogLine);
            break;
        case WM_SET_STATUS_TEXT:
            event.text = statusText;
            statusTexts.append(statusText);
            break;
        case WM_UPDATE_PREVIEW_HEADER:
            event.text = previewPagePath;
            previewPages.append(previewPagePath);
            break;
        case WM_PROGRESS_RANGE:
            progressLower = static_cast<int>(wParam);
            progressUpper = static_cast<int>(lParam);
            // A new range restarts the position at zero, which SetProgressRange does not do.
            progressPos = 0;
            break;
        case WM_PROGRESS_POS:
            progressPositions.push_back(wParam);
            // Every position is recorded, but zero or less keeps the last one: 5 then 0 leaves
            // progressPos at 5.
            if (wParam > 0) {
                progressPos = static_cast<int>(wParam);
            }
            break;
        default:
            break;
    }
    events.push_back(event);
    // Called after recording, so onSend already finds the event at the end of events.
    if (onSend) {
        onSend(events.back());
    }
}

void RecordingJobHost::RunOnUi(const std::function<void()>& fn) {
    ++uiCalls;
    fn();
}

NoticeAnswer RecordingJobHost::Notice(const QString& text, NoticeIcon icon, NoticeButtons buttons) {
    notices.append(text);
    noticeIcons.push_back(icon);
    // Ok-only notices leave the queued answers untouched.
    if (buttons == NoticeButtons::Ok) {
        return NoticeAnswer::Ok;
    }
    if (answers.empty()) {
        return NoticeAnswer::Yes;
    }
    const NoticeAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingJobHost::ShowProgress(bool visible) { progressVisible = visible; }

void RecordingJobHost::SetProgressRange(int lower, int upper) {
    progressLower = lower;
    progressUpper = upper;
}

void RecordingJobHost::SetProgressPos(int position) { progressPos = position; }

}  // namespace vp::test
