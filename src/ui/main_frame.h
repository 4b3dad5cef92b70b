#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/job_host.h"
#include "commands/shell_services.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_sources.h"
#include "messagelist/message_list_model.h"
#include "nsfexport/notes_target.h"
#include "nsfexport/save_options.h"
#include "ui/application_state.h"

class QActionGroup;
class QMessageBox;
class QProgressBar;
class QThread;
class QTimer;

namespace vp {
class ScratchFolder;
}

namespace vp::ui {

class CCaptionBar;
class CFileView;
class CFolderTreeView;
class COutputWnd;
class CRibbonBarCls;
class CRibbonStatusBarCls;
class CTabWnd;
class CTarnellGridCtrl;
class CTarnellListCtrl;
class CTarnellStaticViewer;
class CTarnellAboutDlg;
class DesktopShell;

// The main window: ribbon, caption bar, "Folder List" pane, message grid, output pane and
// status bar with its progress bar. It is the job host of the window: workers hand status
// text, log lines and progress over through Send, and touch the tree and the grid only through
// RunOnUi. Log lines and progress positions do not wait for the window: they queue up and the
// window shows them in batches, four times a second (a save logs a line per message, and a
// round trip to the window per message would cost far more than saving it). Everything else
// a worker hands over returns once the window has handled it, and the window first shows the
// lines and position queued before it, so the log pane keeps the order of the job's lines.
//
// Threads: the window thread and at most one worker. The window never blocks on a worker:
// a job that is asked to start while a stopped worker is still winding up waits for it in a
// local event loop, so the worker's hand-overs are still answered meanwhile.
class CMainFrame : public QMainWindow, public JobHost {
    Q_OBJECT
public:
    // The "Folder List" pane's width at start: a mailbox's name and its message count fit.
    static constexpr int kFolderPaneWidth = 260;

    // A job runs on the worker thread with the frame as its host.
    using Job = std::function<void(CMainFrame&)>;

    explicit CMainFrame(ApplicationState& application, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // JobHost.
    void Send(WindowMessage message, std::int64_t wParam = 0, std::int64_t lParam = 0) override;
    void RunOnUi(const std::function<void()>& fn) override;
    NoticeAnswer Notice(const QString& text, NoticeIcon icon = NoticeIcon::Information,
                        NoticeButtons buttons = NoticeButtons::Ok) override;
    void ShowProgress(bool visible) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int position) override;

    // Commands of the ribbon.
    void OnOpenSource();
    void OnOpenFolder();
    void OnStop();
    void OnSaveOutput();
    void OnExportHtml();
    // "Export DXL": one of our databases into a DXL file, as a job.
    void OnExportDxl();
    void OnSaveLog();
    void OnHelp();
    void OnAbout();
    void ApplyApplicationLook(int id);

    // What Open does once the dialog accepted sources.selectedPath: the flag, the emptied list,
    // the log line and the progress bar, then the scan job on the worker.
    void StartScan();

    // What Open Folder does once its dialog accepted a folder: a folder already in the list is
    // selected there; otherwise the flag, the emptied list, the log line, then the walk and
    // the scans (RunCollectionScanJob) on the worker. False when nothing started.
    bool OpenMailFolder(const QString& path);

    // Opens each path one after another as the "Select File" dialog would, with the
    // temporary folder last chosen (or the system's): each further one waits for the scan
    // before it. A path where nothing exists is refused with the dialog's message, a folder
    // with its own, a file already in the list is selected there, and a file that does not
    // look like a mailbox is opened only when the user says so. Refused, as Open is, while a
    // job runs; Stop drops the paths not yet opened. The program's arguments and dropped
    // files come here.
    void OpenMailboxFiles(const QStringList& paths);

    // "Remove from list": takes the source of a tree item (its file item or folder item) off
    // the list and closes its file; of an opened folder, every mailbox below its top item.
    // Refused while a job runs; false when nothing was removed.
    bool RemoveFromList(TreeItem item);

    // The window's size and pane sizes from the last run; false on a first run. The window
    // comes back inside the screen's available area, whatever the last run's screen was.
    bool RestoreWindowSettings();
    // Moves the window, or makes it smaller, until it lies inside the available area of
    // its screen (a maximised window is left alone).
    void KeepInsideScreen();

    // The panes' share of the window: the "Folder List" pane's of its width, the output
    // pane's of its height. The panes keep these shares when the window's size changes, and
    // at the next start.
    double FolderPaneShare() const { return folderPaneShare_; }
    double OutputPaneShare() const { return outputPaneShare_; }

    // An attachment of the previewed message (by its place in the preview's list): opened
    // with the desktop's handler from a private scratch copy, or saved where the user says.
    // Refused while a job runs. False when nothing was opened or saved.
    bool OpenAttachment(int index);
    bool SaveAttachmentAs(int index, const QString& target);

    // The two requests that start jobs from a click; false when refused.
    bool OnDisplayItems(int hitCode, const QModelIndex& treeItem);
    bool OnPreviewItem(int rowNumber);
    // The grid's keyboard request: previews like a click, but while a job runs it shows no
    // message box (after a running preview, the row follows once it ends).
    void OnKeyboardPreview(int rowNumber);

    // True from the start of a worker until the window has seen it return (after Stop the
    // flag is already clear while the stopped worker winds up).
    bool WorkerAlive() const { return worker_ != nullptr; }

    // The jobs the commands start. They default to the core's scan and list jobs; tests may
    // put their own in.
    Job scanJob;
    Job folderScanJob;
    Job listJob;
    Job previewJob;
    Job saveJob;
    Job dxlJob;
    // The database and the DXL file of the Export DXL job.
    QString dxlDatabasePath;
    QString dxlFilePath;

    // Frame state the jobs and commands share: the opened sources (with the current one and
    // the folder being listed), the folder tree and the message list the views show.
    ApplicationState& application;
    MailboxSources sources;
    FolderTreeModel folderTreeModel;
    MessageListModel messageList;
    // The answers of the "Save output" dialog.
    SaveOptions saveOptions;
    // The save skips the messages the existing database holds already from the same unchanged
    // mailbox (the user said so when asked).
    bool resumeSave = false;
    // The Notes session and the target database of the save job.
    NotesTarget notesTarget;
    // The desktop around the commands (open, save dialogs, cursor, quit); tests may replace it.
    std::unique_ptr<ShellServices> shell;

    // The panes and controls.
    CRibbonBarCls* Ribbon() const { return ribbon_; }
    CCaptionBar* CaptionBar() const { return captionBar_; }
    CRibbonStatusBarCls* StatusBarCls() const { return statusBar_; }
    QProgressBar* ProgressBar() const;
    CFileView* FolderPane() const { return folderPane_; }
    CFolderTreeView* FolderTree() const;
    COutputWnd* OutputPane() const { return outputPane_; }
    CTabWnd* OutputTabs() const;
    CTarnellListCtrl* LogList() const;
    CTarnellStaticViewer* PreviewViewer() const;
    CTarnellGridCtrl* MessageGrid() const { return messageGrid_; }
    QActionGroup* LookCommands() const { return lookCommands_; }

signals:
    void workerEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NotePaneShares();
    void ApplyPaneShares();
    void CreateRibbon();
    void CreateStatusBar();
    void CreatePanes();
    void CreateCaptionBar();
    void CreateLookCommands();

    void HandleMessage(WindowMessage message, std::int64_t wParam, std::int64_t lParam);
    // Worker thread: queues a log line or a progress position for the window. A queue that
    // has grown to kMaxQueuedLogLines waits for the window to take it, so memory stays flat
    // when the window cannot keep up.
    void QueueLogLine(const QString& line);
    void QueueProgressPos(int position);
    // Window thread: shows what the worker has queued, in order.
    void TakeQueuedHandOvers();
    // One path of OpenMailboxFiles; true when its scan started.
    bool OpenMailboxFile(const QString& path);
    // The top-level item of a source already in the list under path, or none.
    TreeItem ListedSource(const QString& path) const;
    void SaveWindowSettings();
    // The source of the folder the list shows becomes the current one again.
    void MakeListedSourceCurrent();
    // True (after telling the user) when a job runs.
    bool RefusedByOneJobRule(const QString& text);
    // Waits, with the window answering, for a stopped worker to return; false when the
    // window is already waiting for it (the request is then refused).
    bool WaitForStoppedWorker();
    void StartWorker(const Job& job);
    void OnWorkerFinished();
    void OpenNextMailboxFile();
    // Makes workspace (a folder Workspace::TempFolder made) the one for the rest of the run
    // and empties the one before it.
    void MoveWorkspace(const QString& workspace);
    void UpdateCommandUi();
    // Stop's question is about the job that ran when it was asked: once that job has ended
    // on its own, its answer no longer matters and the question goes away.
    bool StopQuestionOutlived() const;
    void CloseOutlivedStopQuestion();
    void ClearPreview();
    void ClearMessageList();
    // The click's steps on the window thread: workspace emptied, pane cleared, blank page shown.
    void PreparePreview();
    // Starts the preview job for rowNumber; the caller has checked that no job runs.
    void StartPreview(int rowNumber);
    CTarnellAboutDlg* aboutDialog_ = nullptr;

    CRibbonBarCls* ribbon_ = nullptr;
    CCaptionBar* captionBar_ = nullptr;
    CRibbonStatusBarCls* statusBar_ = nullptr;
    CFileView* folderPane_ = nullptr;
    COutputWnd* outputPane_ = nullptr;
    CTarnellGridCtrl* messageGrid_ = nullptr;
    QActionGroup* lookCommands_ = nullptr;
    QTimer* commandUiTimer_ = nullptr;
    QTimer* handOverTimer_ = nullptr;
    QThread* worker_ = nullptr;
    // Counts the workers started, to tell one job from the next.
    int workerSerial_ = 0;
    // Stop's question while it is up (it lives in OnStop).
    QMessageBox* stopQuestion_ = nullptr;
    int stopQuestionWorker_ = 0;
    bool waitingForWorker_ = false;
    // The paths OpenMailboxFiles has still to open.
    QStringList pendingMailboxFiles_;
    bool previewJobRunning_ = false;
    // Private scratch copies of opened attachments, in a folder made at the first need beside
    // the workspace; they stay while the window lives (or its workspace), as the programs that
    // show them may read them at any time.
    ScratchFolder& AttachmentScratch();
    std::unique_ptr<ScratchFolder> attachmentScratch_;
    int openedAttachments_ = 0;
    int pendingKeyboardPreview_ = -1;
    // The panes' shares, and the window size they were last measured or applied at.
    double folderPaneShare_ = 0;
    double outputPaneShare_ = 0;
    QSize sharesSize_;
    // The row the running list job named for its preview (WM_PREVIEW_ITEM); -1 for none.
    int listingPreviewRow_ = -1;

    // What a worker has handed over that the window has not shown yet.
    static constexpr std::chrono::milliseconds kHandOverInterval{250};
    static constexpr qsizetype kMaxQueuedLogLines = 5000;
    std::mutex queuedMutex_;
    QStringList queuedLogLines_;
    std::optional<int> queuedProgressPos_;
};

}  // namespace vp::ui
