#pragma once

#include <QString>
#include <QStringList>

#include "app/job_host.h"
#include "mailbox/mailbox_sources.h"
#include "messagelist/message_list_model.h"

namespace vp {

// The preview pane as the preview job fills it. The job calls it on the user-interface thread
// (through JobHost::RunOnUi).
class PreviewViewer {
public:
    virtual ~PreviewViewer() = default;
    // "Attachments: " for a message with MIME attachments.
    virtual void SetAttachmentsLabel(const QString& label) = 0;
    // One name at the end of the attachment list, with the desktop's icon for it.
    virtual void AppendAttachment(const QString& fileName) = 0;
    // The band's texts (empty where nothing was read); the band repaints.
    virtual void SetHeader(const QString& from, const QString& to, const QString& subject,
                           const QString& date) = 0;
};

// Previews the message of the list row with number rowNumber: writes its message page
// (".mht") into host.tempFolder, has the browser show it (WM_UPDATE_PREVIEW_HEADER), then
// reads its subject, addressing, attachment names and date through the message component
// and hands them to the viewer. No row with that number, or a page that cannot be created:
// the RunningFlag is cleared and nothing is shown. A message the component cannot read
// keeps the page shown and the band as it was. The caller clears the RunningFlag after a
// normal return (RunPreviewJob does).
void PreviewRow(JobHost& host, MailboxSources& sources, const MessageListModel& list,
                int rowNumber, PreviewViewer& viewer);

// The preview worker: PreviewRow for host.previewIndex, then the RunningFlag cleared.
void RunPreviewJob(JobHost& host, MailboxSources& sources, const MessageListModel& list,
                   PreviewViewer& viewer);

}  // namespace vp
