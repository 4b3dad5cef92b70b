/*
 * Each step writes its hand-over field first and then sends, because the front end's handler reads
 * that field during the synchronous Send.
 */
#include "app/job_host.h"

namespace vp {

void JobHost::AppendLog(const QString& line) {
    pendingLogLine = line;
    Send(WM_APPEND_LOG);
}

void JobHost::SetStatusText(const QString& text) {
    statusText = text;
    Send(WM_SET_STATUS_TEXT);
}

void JobHost::UpdatePreviewHeader(const QString& pagePath) {
    previewPagePath = pagePath;
    Send(WM_UPDATE_PREVIEW_HEADER);
}

}  // namespace vp
