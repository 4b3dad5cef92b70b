#pragma once

#include "preview/preview_job.h"
#include "ui/preview/tarnell_static_viewer.h"

namespace vp::ui {

// The preview job's view of the pane: the texts go into the viewer's fields, the names into
// its attachment list, and the band repaints.
class ViewerPreviewSink : public PreviewViewer {
public:
    explicit ViewerPreviewSink(CTarnellStaticViewer& viewer) : viewer_(viewer) {}
    void SetAttachmentsLabel(const QString& label) override {
        viewer_.attachmentsLabel = label;
        viewer_.update();
    }
    void AppendAttachment(const QString& fileName) override { viewer_.AppendAttachment(fileName); }
    void SetHeader(const QString& from, const QString& to, const QString& subject,
                   const QString& date) override {
        viewer_.fromLine = from;
        viewer_.toLine = to;
        viewer_.subjectLine = subject;
        viewer_.dateLine = date;
        viewer_.update();
    }

private:
    CTarnellStaticViewer& viewer_;
};

}  // namespace vp::ui
