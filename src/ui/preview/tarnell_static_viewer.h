#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;

namespace vp {
class CQuillboroughWebBrowser;
}

namespace vp::ui {

// The "File Viewer" tab: a header band with the previewed message's subject, sender,
// recipients, date and the "Attachments: " label, the list of its attachment names with the
// desktop's icon for each, and the browser that shows the message itself below them.
//
// At start the browser fills the pane and shows our start page; ClearPreview switches to the
// header layout. The texts are drawn as they are, without captions before them. An
// attachment opens with a double click; its context menu offers "Open" and "Save As…".
class CTarnellStaticViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAttachmentListId = 335;
    static constexpr int kBrowserId = 338;
    // The data role of an attachment item that names the file type its icon was chosen for.
    static constexpr int kMimeTypeRole = Qt::UserRole + 1;

    explicit CTarnellStaticViewer(QWidget* parent = nullptr);

    QString subjectLine;
    QString fromLine;
    QString toLine;
    QString attachmentsLabel;
    QString dateLine;
    bool browserFullSize = true;

    // Empties the five texts and the attachment list, shows the list, and puts the browser
    // below the header band.
    void ClearPreview();

    // The answer to WM_UPDATE_PREVIEW_HEADER: the browser shows the page, the band repaints.
    void ShowPreviewPage(const QString& pagePath);

    // Appends an attachment name with the desktop's small icon for its file type.
    void AppendAttachment(const QString& fileName);
    QStringList AttachmentNames() const;

    CQuillboroughWebBrowser* Browser() const { return browser_; }
    QListWidget* AttachmentList() const { return attachmentList_; }
    const QFont& BoldFont() const { return boldFont_; }
    const QFont& NormalFont() const { return normalFont_; }

    // The start page: the setting "Preview/StartPage", by default the page beside the program.
    static QString StartPage();

    // Where a header text is drawn (its top-left point) in the band of a viewer of this width.
    enum class Text { Subject, From, To, AttachmentsLabel, Date };
    static QPoint TextOrigin(Text text, int width);
    static QRect BandRect(int width);

    // The commands of an attachment's context menu.
    static QString OpenAttachmentText() { return QStringLiteral("Open"); }
    static QString SaveAttachmentText() { return QStringLiteral("Save As\u2026"); }

signals:
    // A double click on an attachment, or "Open" in its menu: open it with the desktop.
    void attachmentOpenRequested(int index);
    // "Save As…" in an attachment's menu.
    void attachmentSaveRequested(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Layout();

    QFont boldFont_;
    QFont normalFont_;
    QListWidget* attachmentList_ = nullptr;
    CQuillboroughWebBrowser* browser_ = nullptr;
};

}  // namespace vp::ui
