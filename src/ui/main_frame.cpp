#include "ui/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <utility>

#include "app/data_folder.h"
#include "app/workspace.h"
#include "commands/dxl_export_command.h"
#include "commands/report_commands.h"
#include "commands/shell_commands.h"
#include "mailbox/collection_scan_job.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_look.h"
#include "mailbox/scan_job.h"
#include "messagelist/list_job.h"
#include "nsfexport/save_job.h"
#include "platform/files/scratch_files.h"
#include "platform/mime/message_component.h"
#include "preview/preview_job.h"
#include "preview/preview_page.h"
#include "ui/application_look.h"
#include "ui/attachment_files.h"
#include "ui/caption_bar.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/desktop_shell.h"
#include "ui/dialogs/save_output_dialog.h"
#include "ui/file_view.h"
#include "ui/filter_header_view.h"
#include "ui/folder_tree_view.h"
#include "ui/message_box.h"
#include "ui/message_filter_proxy.h"
#include "ui/output_wnd.h"
#include "ui/pictures.h"
#include "ui/preview/tarnell_static_viewer.h"
#include "ui/preview/viewer_preview_sink.h"
#include "ui/ribbon_bar.h"
#include "ui/ribbon_status_bar.h"
#include "ui/splash_screen_ex.h"
#include "ui/tarnell_file_setting_dlg.h"
#include "ui/tarnell_grid_ctrl.h"
#include "ui/tarnell_list_ctrl.h"

namespace vp::ui {

namespace {

int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

QMessageBox::Icon ToMessageIcon(NoticeIcon icon) {
    switch (icon) {
        case NoticeIcon::None:
            return QMessageBox::NoIcon;
        case NoticeIcon::Question:
            return QMessageBox::Question;
        case NoticeIcon::Warning:
            return QMessageBox::Warning;
        case NoticeIcon::Information:
            break;
    }
    return QMessageBox::Information;
}

}  // namespace

CMainFrame::CMainFrame(ApplicationState& app, QWidget* parent)
    : QMainWindow(parent), JobHost(app.running), application(app) {
    LoadPictures();
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(ApplicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/icons/emblem.svg")));
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAcceptDrops(true);
    application.running.Set(0);
    ApplicationLook() = ReadApplicationLook();
    // Before any worker starts: the list job reads messages through the message component.
    mime::InitializeMessageComponent();
    scanJob = [](CMainFrame& frame) { RunScanJob(frame, frame.sources, frame.folderTreeModel); };
    folderScanJob = [](CMainFrame& frame) {
        RunCollectionScanJob(frame, frame.sources, frame.folderTreeModel);
    };
    listJob = [](CMainFrame& frame) {
        FillMessageList(frame, frame.sources, frame.folderTreeModel, frame.messageList);
    };
    previewJob = [](CMainFrame& frame) {
        ViewerPreviewSink sink(*frame.PreviewViewer());
        RunPreviewJob(frame, frame.sources, frame.messageList, sink);
    };
    saveJob = [](CMainFrame& frame) {
        SaveJob job(frame, frame.sources, frame.folderTreeModel, frame.saveOptions,
                    frame.notesTarget);
        job.resume = frame.resumeSave;
        job.RunSaveJob();
    };
    dxlJob = [](CMainFrame& frame) {
        RunDxlExportJob(frame, frame.dxlDatabasePath, frame.dxlFilePath);
    };
    shell = std::make_unique<DesktopShell>(this);

    // The splash shows while the window is built; nobody waits for it.
    auto* splash = new CSplashScreenEx(this);
    splash->Start();

    CreateLookCommands();
    ApplyApplicationLook(ApplicationLook());
    CreateRibbon();
    CreateStatusBar();
    CreatePanes();
    CreateCaptionBar();
    ProgressBar()->hide();
    tempFolder = Workspace::TempFolder();
    // A listing hands its rows over about twenty times a second: the grid then repaints
    // once per batch and the window keeps answering through mailboxes of any size.
    rowHandOverInterval = std::chrono::milliseconds(50);
    aboutDialog_ = new CTarnellAboutDlg(this);
    // Ctrl+Q asks to close as the window's close button does.
    auto* exitCommand = new QAction(this);
    exitCommand->setObjectName(QStringLiteral("exitCommand"));
    exitCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(exitCommand);
    connect(exitCommand, &QAction::triggered, this, &QWidget::close);

    // Stop follows the RunningFlag, which a worker clears on its own: look at it regularly,
    // as an idle-time update would.
    commandUiTimer_ = new QTimer(this);
    commandUiTimer_->setInterval(50);
    connect(commandUiTimer_, &QTimer::timeout, this, &CMainFrame::UpdateCommandUi);
    commandUiTimer_->start();
    // The log lines and progress a worker queued show four times a second: each repaint of
    // the window costs it a composition of the whole window (the web view makes it a GL
    // window), which a save of thousands of messages a second cannot afford twenty times a
    // second. Whatever else the worker hands over, and its end, shows the queue at once.
    handOverTimer_ = new QTimer(this);
    handOverTimer_->setInterval(kHandOverInterval);
    connect(handOverTimer_, &QTimer::timeout, this, &CMainFrame::TakeQueuedHandOvers);
    handOverTimer_->start();
    UpdateCommandUi();
}

CMainFrame::~CMainFrame() {
    commandUiTimer_->stop();
    handOverTimer_->stop();
    // A worker still winding up needs the window to answer its last hand-overs.
    if (worker_ != nullptr) {
        QEventLoop loop;
        connect(this, &CMainFrame::workerEnded, &loop, &QEventLoop::quit);
        if (worker_ != nullptr) {
            loop.exec();
        }
    }
    if (!tempFolder.isEmpty()) {
        Workspace::EmptyFolder(tempFolder);
    }
    // The views go before the models they show, which are members of the frame.
    delete messageGrid_;
    delete folderPane_;
}

void CMainFrame::CreateLookCommands() {
    lookCommands_ = new QActionGroup(this);
    lookCommands_->setExclusive(true);
    for (int id = kFirstLookId; id <= kLastLookId; ++id) {
        auto* action = new QAction(ApplicationLookName(id), lookCommands_);
        action->setCheckable(true);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { ApplyApplicationLook(id); });
    }
}

void CMainFrame::CreateRibbon() {
    ribbon_ = new CRibbonBarCls(this);
    const QList<std::pair<int, void (CMainFrame::*)()>> handlers = {
        {ID_OPEN_SOURCE, &CMainFrame::OnOpenSource},
        {ID_OPEN_FOLDER, &CMainFrame::OnOpenFolder},
        {ID_STOP, &CMainFrame::OnStop},
        {ID_SAVE_OUTPUT, &CMainFrame::OnSaveOutput},
        {ID_EXPORT_HTML, &CMainFrame::OnExportHtml},
        {ID_EXPORT_DXL, &CMainFrame::OnExportDxl},
        {ID_SAVE_LOG, &CMainFrame::OnSaveLog},
        {ID_HELP, &CMainFrame::OnHelp},
        {ID_ABOUT, &CMainFrame::OnAbout}};
    for (const auto& [id, handler] : handlers) {
        connect(ribbon_->Command(id), &QAction::triggered, this, handler);
    }
}

void CMainFrame::CreateStatusBar() {
    statusBar_ = new CRibbonStatusBarCls(this);
    setStatusBar(statusBar_);
}

void CMainFrame::CreatePanes() {
    setDockOptions(QMainWindow::AnimatedDocks);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);

    folderPane_ = new CFileView(this);
    addDockWidget(Qt::LeftDockWidgetArea, folderPane_);
    outputPane_ = new COutputWnd(this);
    addDockWidget(Qt::BottomDockWidgetArea, outputPane_);
    resizeDocks({folderPane_}, {kFolderPaneWidth}, Qt::Horizontal);
    resizeDocks({outputPane_}, {100}, Qt::Vertical);
    folderPane_->installEventFilter(this);
    outputPane_->installEventFilter(this);

    FolderTree()->SetFolderModel(&folderTreeModel);
    messageGrid_ = new CTarnellGridCtrl(this);
    messageGrid_->SetMessageModel(&messageList);
    setCentralWidget(messageGrid_);

    connect(FolderTree(), &CFolderTreeView::displayItemsRequested, this,
            [this](int hitCode, const QModelIndex& item) { OnDisplayItems(hitCode, item); });
    connect(FolderTree(), &CFolderTreeView::removeRequested, this,
            [this](const QModelIndex& item) { RemoveFromList(folderTreeModel.ItemAt(item)); });
    // The right-click report has no handler in the frame: it only moved the selection.
    connect(messageGrid_, &CTarnellGridCtrl::previewRequested, this,
            [this](int rowNumber) { OnPreviewItem(rowNumber); });
    connect(messageGrid_, &CTarnellGridCtrl::keyboardPreviewRequested, this,
            &CMainFrame::OnKeyboardPreview);
    connect(PreviewViewer(), &CTarnellStaticViewer::attachmentOpenRequested, this,
            &CMainFrame::OpenAttachment);
    connect(
        PreviewViewer(), &CTarnellStaticViewer::attachmentSaveRequested, this, [this](int index) {
            const QString name = PreviewViewer()->AttachmentNames().value(index);
            const QString lastFolder =
                ApplicationSettings()->value(QStringLiteral("Folders/LastAttachment")).toString();
            const QString target = QFileDialog::getSaveFileName(
                this, CTarnellStaticViewer::SaveAttachmentText(), QDir(lastFolder).filePath(name));
            if (!target.isEmpty()) {
                ApplicationSettings()->setValue(QStringLiteral("Folders/LastAttachment"),
                                                QFileInfo(target).absolutePath());
                SaveAttachmentAs(index, target);
            }
        });
}

void CMainFrame::CreateCaptionBar() {
    captionBar_ = new CCaptionBar(this);
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("ribbonArea"));
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ribbon_);
    layout->addWidget(captionBar_);
    setMenuWidget(top);
    SetStatusText(ApplicationTitle());
}

QProgressBar* CMainFrame::ProgressBar() const {
    return statusBar_->ProgressBar();
}
CFolderTreeView* CMainFrame::FolderTree() const {
    return folderPane_->Tree();
}
CTabWnd* CMainFrame::OutputTabs() const {
    return outputPane_->Tabs();
}
CTarnellListCtrl* CMainFrame::LogList() const {
    return outputPane_->LogList();
}
CTarnellStaticViewer* CMainFrame::PreviewViewer() const {
    return outputPane_->PreviewViewer();
}

// ---- The hand-over from the worker ----

void CMainFrame::Send(WindowMessage message, std::int64_t wParam, std::int64_t lParam) {
    if (QThread::currentThread() == thread()) {
        HandleMessage(message, wParam, lParam);
        return;
    }
    if (message == WM_APPEND_LOG) {
        QueueLogLine(pendingLogLine);
        return;
    }
    if (message == WM_PROGRESS_POS) {
        if (wParam > 0) {
            QueueProgressPos(ClampToInt(wParam));
        }
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { HandleMessage(message, wParam, lParam); },
        Qt::BlockingQueuedConnection);
}

void CMainFrame::RunOnUi(const std::function<void()>& fn) {
    if (QThread::currentThread() == thread()) {
        TakeQueuedHandOvers();
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, &fn] {
            TakeQueuedHandOvers();
            fn();
        },
        Qt::BlockingQueuedConnection);
}

void CMainFrame::QueueLogLine(const QString& line) {
    qsizetype queued = 0;
    {
        const std::lock_guard lock(queuedMutex_);
        queuedLogLines_.append(line);
        queued = queuedLogLines_.size();
    }
    if (queued >= kMaxQueuedLogLines) {
        RunOnUi([] {});  // takes the queue on the window thread before it returns
    }
}

void CMainFrame::QueueProgressPos(int position) {
    const std::lock_guard lock(queuedMutex_);
    queuedProgressPos_ = position;
}

void CMainFrame::TakeQueuedHandOvers() {
    QStringList lines;
    std::optional<int> position;
    {
        const std::lock_guard lock(queuedMutex_);
        lines.swap(queuedLogLines_);
        position = std::exchange(queuedProgressPos_, std::nullopt);
    }
    if (!lines.isEmpty()) {
        LogList()->AppendLines(lines);
    }
    if (position) {
        statusBar_->SetProgressPos(*position);
    }
}

NoticeAnswer CMainFrame::Notice(const QString& text, NoticeIcon icon, NoticeButtons buttons) {
    NoticeAnswer answer = NoticeAnswer::Ok;
    RunOnUi([&] {
        CloseOutlivedStopQuestion();  // a job's closing box is not to sit under it
        const bool yesNo = buttons == NoticeButtons::YesNo;
        const auto pressed =
            ShowMessage(this, text, ToMessageIcon(icon),
                        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
        answer = !yesNo ? NoticeAnswer::Ok
                        : (pressed == QMessageBox::Yes ? NoticeAnswer::Yes : NoticeAnswer::No);
        UpdateCommandUi();
    });
    return answer;
}

void CMainFrame::ShowProgress(bool visible) {
    RunOnUi([&] { ProgressBar()->setVisible(visible); });
}

void CMainFrame::SetProgressRange(int lower, int upper) {
    RunOnUi([&] {
        ProgressBar()->setRange(lower, upper);
        ProgressBar()->setValue(lower);
    });
}

void CMainFrame::SetProgressPos(int position) {
    if (QThread::currentThread() != thread()) {
        QueueProgressPos(position);
        return;
    }
    TakeQueuedHandOvers();
    ProgressBar()->setValue(position);
}

void CMainFrame::HandleMessage(WindowMessage message, std::int64_t wParam, std::int64_t lParam) {
    TakeQueuedHandOvers();
    switch (message) {
        case WM_PROGRESS_RANGE:
            // Bounds travel whole: a mailbox of more than 65535 messages keeps a true bar.
            ProgressBar()->setRange(ClampToInt(wParam), ClampToInt(lParam));
            ProgressBar()->setValue(ClampToInt(wParam));
            break;
        case WM_PROGRESS_POS:
            if (wParam > 0) {
                ProgressBar()->setValue(ClampToInt(wParam));
            }
            break;
        case WM_SHOW_OUTPUT_TAB:
            OutputTabs()->setCurrentIndex(ClampToInt(wParam));
            break;
        case WM_SET_STATUS_TEXT:
            captionBar_->setText(statusText);
            break;
        case WM_APPEND_LOG:
            LogList()->AppendLine(pendingLogLine);
            break;
        case WM_PREVIEW_ITEM:
            // Sent by the list job at its end: the row whose preview follows the listing, once
            // its worker has ended (OnWorkerFinished).
            listingPreviewRow_ = ClampToInt(wParam);
            break;
        case WM_UPDATE_PREVIEW_HEADER:
            PreviewViewer()->ShowPreviewPage(previewPagePath);
            break;
        case WM_DISPLAY_ITEMS:  // the tree reports its clicks with the item itself
        case WM_FOLDER_NOTIFY:  // the frame has no answer to a right click
        case WM_USER_BASE:
            break;
    }
    UpdateCommandUi();
}

// ---- Jobs and the one-job rule ----

bool CMainFrame::RefusedByOneJobRule(const QString& text) {
    if (!application.running.IsRunning()) {
        return false;
    }
    ShowMessage(this, text);
    return true;
}

bool CMainFrame::WaitForStoppedWorker() {
    if (worker_ == nullptr) {
        return true;
    }
    if (waitingForWorker_) {
        ShowMessage(this, StopRunningProcessText());
        return false;
    }
    waitingForWorker_ = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QEventLoop loop;
    connect(this, &CMainFrame::workerEnded, &loop, &QEventLoop::quit);
    if (worker_ != nullptr) {
        loop.exec();
    }
    QApplication::restoreOverrideCursor();
    waitingForWorker_ = false;
    // While waiting, the worker may have been followed by another request's job.
    return !application.running.IsRunning() && worker_ == nullptr;
}

void CMainFrame::StartWorker(const Job& job) {
    ++workerSerial_;
    worker_ = QThread::create([this, job] {
        if (job) {
            job(*this);
        } else {
            application.running.Set(0);
        }
    });
    worker_->setObjectName(QStringLiteral("vellumport worker"));
    connect(worker_, &QThread::finished, this, &CMainFrame::OnWorkerFinished);
    worker_->start();
    UpdateCommandUi();
}

void CMainFrame::OnWorkerFinished() {
    TakeQueuedHandOvers();
    QThread* finished = worker_;
    worker_ = nullptr;
    previewJobRunning_ = false;
    if (finished != nullptr) {
        finished->wait();  // it has returned from its job; this only joins the thread
        finished->deleteLater();
    }
    UpdateCommandUi();
    emit workerEnded();
    // The row a listing named at its end is previewed as a job of its own, unless the user
    // asked for something meanwhile (a request waiting for this worker goes first).
    const int listingPreviewRow = std::exchange(listingPreviewRow_, -1);
    if (listingPreviewRow >= 0 && !waitingForWorker_ && !application.running.IsRunning() &&
        worker_ == nullptr) {
        StartPreview(listingPreviewRow);
    }
    OpenNextMailboxFile();
    if (pendingKeyboardPreview_ >= 0) {
        const int rowNumber = std::exchange(pendingKeyboardPreview_, -1);
        QTimer::singleShot(0, this, [this, rowNumber] { OnKeyboardPreview(rowNumber); });
    }
}

void CMainFrame::UpdateCommandUi() {
    if (ribbon_ == nullptr) {
        return;
    }
    ribbon_->Command(ID_STOP)->setEnabled(application.running.IsRunning());
    CloseOutlivedStopQuestion();
    for (QAction* look : lookCommands_->actions()) {
        look->setChecked(look->data().toInt() == ApplicationLook());
    }
}

bool CMainFrame::StopQuestionOutlived() const {
    return !application.running.IsRunning() || workerSerial_ != stopQuestionWorker_;
}

void CMainFrame::CloseOutlivedStopQuestion() {
    QMessageBox* question = stopQuestion_;
    if (question != nullptr && StopQuestionOutlived() && question->isVisible()) {
        question->done(QMessageBox::No);
    }
}

void CMainFrame::ClearPreview() {
    PreviewViewer()->ClearPreview();
}

void CMainFrame::PreparePreview() {
    if (!tempFolder.isEmpty()) {
        Workspace::EmptyFolder(tempFolder);
    }
    ClearPreview();
    UpdatePreviewHeader(MakeBlankPage(tempFolder));
}

void CMainFrame::ClearMessageList() {
    messageList.Clear();
    messageGrid_->viewport()->update();
}

// ---- Commands ----

void CMainFrame::OnOpenSource() {
    if (RefusedByOneJobRule(StopRunningProcessText()) || !WaitForStoppedWorker()) {
        return;
    }
    CTarnellFileSettingDlg dialog(this);
    const int result = dialog.exec();
    // The file path is kept as soon as it passed, even if the dialog was then cancelled.
    if (!dialog.selectedPath.isEmpty()) {
        sources.selectedPath = dialog.selectedPath;
    }
    if (result != QDialog::Accepted) {
        return;
    }
    application.chosenTempPath = dialog.chosenTempPath;
    MoveWorkspace(dialog.chosenWorkspace);
    OpenMailboxFile(sources.selectedPath);
}

void CMainFrame::OnOpenFolder() {
    if (RefusedByOneJobRule(StopRunningProcessText()) || !WaitForStoppedWorker()) {
        return;
    }
    CTarnellFileSettingDlg dialog(this, CTarnellFileSettingDlg::Pick::Folder);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    application.chosenTempPath = dialog.chosenTempPath;
    MoveWorkspace(dialog.chosenWorkspace);
    OpenMailFolder(dialog.selectedPath);
}

bool CMainFrame::OpenMailFolder(const QString& path) {
    const QString folder = QFileInfo(path).absoluteFilePath();
    if (const TreeItem listed = ListedSource(folder); listed != kNoTreeItem) {
        FolderTree()->SelectItem(folderTreeModel.IndexOf(listed));
        FolderTree()->scrollTo(FolderTree()->currentIndex());
        AppendLog(folder + QStringLiteral(" is already in the list."));
        return false;
    }
    sources.selectedPath = folder;
    ApplicationSettings()->setValue(QStringLiteral("Folders/LastMailFolder"), folder);
    application.running.Set(1);
    UpdateCommandUi();
    ClearPreview();
    ClearMessageList();
    ShowOutputTab(COutputWnd::kLogTab);
    SetStatusText(folder);
    AppendLog(folder + QStringLiteral(" Folder is selected."));
    ShowProgress(true);
    SetProgressPos(0);
    SetProgressRange(0, 1000);
    StartWorker(folderScanJob);
    return true;
}

void CMainFrame::MoveWorkspace(const QString& workspace) {
    if (workspace.isEmpty() || workspace == tempFolder) {
        return;
    }
    // No job runs here (the Open command waited for that): nothing in the old workspace is
    // in use, and every later scratch file goes to the new one.
    const QString old = std::exchange(tempFolder, workspace);
    Workspace::EmptyFolder(old);
    attachmentScratch_.reset();  // the next opened attachment goes beside the new workspace
}

bool CMainFrame::OpenMailboxFile(const QString& path) {
    if (QFileInfo(path).isDir()) {
        ShowMessage(this, CTarnellFileSettingDlg::FolderNotMailboxText(path));
        return false;
    }
    if (const TreeItem listed = ListedSource(path); listed != kNoTreeItem) {
        // Once is enough: the source in the list is shown instead of a second copy.
        const TreeItem folder = folderTreeModel.GetChildItem(listed);
        const QModelIndex index = folderTreeModel.IndexOf(folder != kNoTreeItem ? folder : listed);
        FolderTree()->SelectItem(index);
        FolderTree()->scrollTo(FolderTree()->currentIndex());
        AppendLog(path + QStringLiteral(" is already in the list."));
        return false;
    }
    if (const MailboxLook look = LookAtMailbox(path); !look.looksLikeMailbox) {
        if (ShowMessage(this, NotAMailboxQuestion(path, look.reason), QMessageBox::Question,
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return false;
        }
    }
    sources.selectedPath = path;
    ApplicationSettings()->setValue(QStringLiteral("Folders/LastMailbox"),
                                    QFileInfo(path).absolutePath());
    StartScan();
    return true;
}

TreeItem CMainFrame::ListedSource(const QString& path) const {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (TreeItem item = folderTreeModel.GetRootItem(); item != kNoTreeItem;
         item = folderTreeModel.GetNextSiblingItem(item)) {
        const QString listed = folderTreeModel.GetItemText(item);
        if (listed == path ||
            (!wanted.isEmpty() && QFileInfo(listed).canonicalFilePath() == wanted)) {
            return item;
        }
    }
    return kNoTreeItem;
}

bool CMainFrame::RemoveFromList(TreeItem item) {
    if (item == kNoTreeItem) {
        return false;
    }
    // A job may be reading the file; a stopped one may still be winding up.
    if (application.running.IsRunning() || worker_ != nullptr) {
        ShowMessage(this, StopRunningProcessText());
        return false;
    }
    TreeItem fileItem = item;
    while (folderTreeModel.GetParentItem(fileItem) != kNoTreeItem) {
        fileItem = folderTreeModel.GetParentItem(fileItem);
    }
    const QString path = folderTreeModel.GetItemText(fileItem);
    // The entries keep their places, so that the entry numbers of the others stay true; only
    // their scanners go, which closes the files.
    bool shown = false;
    const TreeItem after = folderTreeModel.GetNextSiblingItem(fileItem);
    for (TreeItem at = fileItem; at != kNoTreeItem && at != after;
         at = folderTreeModel.GetNextItem(at)) {
        shown = shown ||
                (sources.selectedFolderItem != kNoTreeItem && sources.selectedFolderItem == at);
        if (MailboxEntry* entry = sources.Entry(folderTreeModel.GetItemData(at))) {
            if (sources.currentScanner == entry->scanner.get()) {
                sources.currentScanner = nullptr;
            }
            entry->scanner.reset();
        }
    }
    if (!folderTreeModel.RemoveTopLevelItem(fileItem)) {
        return false;
    }
    if (shown) {
        sources.selectedFolderItem = kNoTreeItem;
        messageGrid_->Header()->ClearFilters();
        ClearMessageList();
        PreparePreview();
        SetStatusText(ApplicationTitle());
    }
    AppendLog(path + QStringLiteral(" is removed from the list."));
    return true;
}

void CMainFrame::StartScan() {
    application.running.Set(1);
    UpdateCommandUi();
    ClearPreview();
    ClearMessageList();
    ShowOutputTab(COutputWnd::kLogTab);
    SetStatusText(sources.selectedPath);
    AppendLog(sources.selectedPath + QStringLiteral(" File is selected."));
    ShowProgress(true);
    SetProgressPos(0);
    SetProgressRange(0, 1000);
    StartWorker(scanJob);
}

void CMainFrame::OpenMailboxFiles(const QStringList& paths) {
    if (paths.isEmpty() || RefusedByOneJobRule(StopRunningProcessText()) ||
        !WaitForStoppedWorker()) {
        return;
    }
    // Named as the dialog names them, by full paths, taken now while the working folder is the
    // one they were given in.
    for (const QString& path : paths) {
        pendingMailboxFiles_.append(QFileInfo(path).absoluteFilePath());
    }
    OpenNextMailboxFile();
}

void CMainFrame::OpenNextMailboxFile() {
    while (!pendingMailboxFiles_.isEmpty() && worker_ == nullptr &&
           !application.running.IsRunning()) {
        const QString path = pendingMailboxFiles_.takeFirst();
        if (!QFileInfo::exists(path)) {
            ShowMessage(this, CTarnellFileSettingDlg::InvalidFileText());
            continue;
        }
        // The temporary folder last chosen in the dialog; the dialog's first one, the
        // system's, until then.
        if (application.chosenTempPath.isEmpty()) {
            application.chosenTempPath = Workspace::SystemTempFolder() + u'/';
        }
        OpenMailboxFile(path);
    }
}

void CMainFrame::OnStop() {
    if (!application.running.IsRunning()) {
        return;
    }
    // The job goes on behind the question; the window closes the question if it ends first.
    QMessageBox question(QMessageBox::Information, ApplicationTitle(), QString(),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("vellumportMessage"));
    SetUpMessageBox(question, ConfirmStopText());
    stopQuestion_ = &question;
    stopQuestionWorker_ = workerSerial_;
    const int answer = question.exec();
    stopQuestion_ = nullptr;
    if (answer != QMessageBox::Yes || StopQuestionOutlived()) {
        return;
    }
    pendingMailboxFiles_.clear();
    RequestStop(application.running, sources.currentScanner);
    UpdateCommandUi();
}

void CMainFrame::OnSaveOutput() {
    const QString refusal =
        SaveCommandRefusal(application.running.IsRunning(), folderTreeModel.GetCount(),
                           folderTreeModel.TickedItemCount());
    if (!refusal.isEmpty()) {
        ShowMessage(this, refusal);
        return;
    }
    if (!WaitForStoppedWorker()) {
        return;
    }
    CTarnellSaveRecDataDlg dialog(saveOptions, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The worker opens the chosen database in existing mode and clears the mode at its end.
    notesTarget.StartNotesSession();
    resumeSave = false;
    if (saveOptions.saveMode == 1) {
        // A second save of the same mailboxes would file every message twice: offer to save
        // only those the database lacks, as a resumed save does.
        const std::vector<HeldMailbox> held = HeldMessagesOfTickedMailboxes(
            notesTarget, saveOptions.savePath, folderTreeModel, sources);
        if (!held.empty()) {
            resumeSave = ShowMessage(this, SaveOnlyTheOthersQuestion(saveOptions.savePath, held),
                                     QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                                     {saveOptions.savePath}) == QMessageBox::Yes;
        }
    }
    notesTarget.existingDatabaseMode = saveOptions.saveMode == 1;
    AppendLog(SaveStartedLogLine(saveOptions.saveMode));
    StartWorker(saveJob);
}

void CMainFrame::OnExportHtml() {
    if (RefusedByOneJobRule(StopRunningProcessText()) || !WaitForStoppedWorker()) {
        return;
    }
    ExportListToHtml(*this, *messageGrid_->Proxy(), messageList.RowCount(), *shell);
    UpdateCommandUi();
}

void CMainFrame::OnExportDxl() {
    if (RefusedByOneJobRule(StopRunningProcessText()) || !WaitForStoppedWorker()) {
        return;
    }
    QString database;
    QString dxl;
    if (!ChooseDxlExport(*shell, &database, &dxl)) {
        return;
    }
    dxlDatabasePath = database;
    dxlFilePath = dxl;
    application.running.Set(1);
    UpdateCommandUi();
    ShowOutputTab(COutputWnd::kLogTab);
    StartWorker(dxlJob);
}

void CMainFrame::OnSaveLog() {
    if (RefusedByOneJobRule(StopRunningProcessText()) || !WaitForStoppedWorker()) {
        return;
    }
    SaveLogToFile(*this, folderTreeModel.GetCount(), LogList()->Lines(), *shell);
    UpdateCommandUi();
}

void CMainFrame::OnHelp() {
    OpenHelp(DataFolder(), *this, *shell);
}

void CMainFrame::OnAbout() {
    aboutDialog_->exec();
}

void CMainFrame::ApplyApplicationLook(int id) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ApplicationLook() = id;
    InstallVisualStyle();
    update();
    WriteApplicationLook(id);
    UpdateCommandUi();
    QApplication::restoreOverrideCursor();
}

bool CMainFrame::OnDisplayItems(int /*hitCode*/, const QModelIndex& treeItem) {
    if (application.running.IsRunning()) {
        FolderTree()->SelectItem(folderTreeModel.IndexOf(sources.selectedFolderItem));
        ShowMessage(this, StopRunningProcessText());
        return false;
    }
    if (!WaitForStoppedWorker()) {
        FolderTree()->SelectItem(folderTreeModel.IndexOf(sources.selectedFolderItem));
        return false;
    }
    const TreeItem item = folderTreeModel.ItemAt(treeItem);
    if (item != sources.selectedFolderItem) {
        // Filters typed for one mailbox would hide the rows of another.
        messageGrid_->Header()->ClearFilters();
    }
    sources.selectedFolderItem = item;
    application.running.Set(1);
    UpdateCommandUi();
    ClearPreview();
    UpdatePreviewHeader(MakeBlankPage(tempFolder));
    ShowOutputTab(COutputWnd::kLogTab);
    // Let the panes repaint before the list is emptied.
    QCoreApplication::processEvents();
    ClearMessageList();
    StartWorker(listJob);
    return true;
}

void CMainFrame::OnKeyboardPreview(int rowNumber) {
    // Walking the list with the keys is no request to stop anything: while a job runs there
    // is no message box. A preview in hand is followed by the row the keys rested on; other
    // jobs (a listing previews its own first row) just leave the row unpreviewed.
    if (application.running.IsRunning() || worker_ != nullptr) {
        pendingKeyboardPreview_ = previewJobRunning_ ? rowNumber : -1;
        return;
    }
    pendingKeyboardPreview_ = -1;
    OnPreviewItem(rowNumber);
}

bool CMainFrame::OnPreviewItem(int rowNumber) {
    if (RefusedByOneJobRule(StopRunningProcessText())) {
        return false;
    }
    if (!WaitForStoppedWorker()) {
        return false;
    }
    StartPreview(rowNumber);
    return true;
}

void CMainFrame::StartPreview(int rowNumber) {
    previewIndex = rowNumber;
    // A save makes each of its mailboxes current in turn: the row belongs to the one listed.
    MakeListedSourceCurrent();
    application.running.Set(1);
    UpdateCommandUi();
    PreparePreview();
    StartWorker(previewJob);
    previewJobRunning_ = true;
}

// ---- Window ----

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (application.running.IsRunning() || worker_ != nullptr) {
        ShowMessage(this, StopBeforeCloseText());
        event->ignore();
        return;
    }
    // The close question and the orderly exit; the event loop ends with the exit code, so
    // the window itself is not closed here.
    event->ignore();
    SaveWindowSettings();
    CloseApplication(*this, sources, *shell, ProductPage(DataFolder()));
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    const bool files =
        !urls.isEmpty() &&
        std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (files) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    event->acceptProposedAction();
    // After the drop has ended: the questions and boxes of the opening are modal.
    QTimer::singleShot(0, this, [this, paths] { OpenMailboxFiles(paths); });
}

void CMainFrame::MakeListedSourceCurrent() {
    const MailboxEntry* entry =
        sources.Entry(folderTreeModel.GetItemData(sources.selectedFolderItem));
    if (entry == nullptr || !entry->scanner ||
        folderTreeModel.GetParentItem(sources.selectedFolderItem) == kNoTreeItem) {
        return;
    }
    sources.currentScanner = entry->scanner.get();
    sources.selectedPath = entry->path;
    sources.currentIsImm = entry->isImm;
    sources.currentHasAttachmentsFolder = entry->hasAttachmentsFolder;
}

bool CMainFrame::SaveAttachmentAs(int index, const QString& target) {
    if (application.running.IsRunning() || worker_ != nullptr) {
        ShowMessage(this, StopRunningProcessText());
        return false;
    }
    MakeListedSourceCurrent();
    const std::optional<std::uint32_t> rowData = messageList.RowDataForNumber(previewIndex);
    const QString name = PreviewViewer()->AttachmentNames().value(index);
    if (!rowData || name.isEmpty()) {
        return false;
    }
    ScratchFolder& scratch = AttachmentScratch();
    const QString error =
        scratch.IsValid()
            ? WriteListedAttachment({sources.currentScanner, sources.currentIsImm, *rowData}, index,
                                    scratch.Path(), target)
            : scratch.ErrorString();
    if (!error.isEmpty()) {
        ShowMessage(this, QStringLiteral("The attachment %1 could not be written to %2: %3")
                              .arg(name, target, error));
        return false;
    }
    return true;
}

ScratchFolder& CMainFrame::AttachmentScratch() {
    if (!attachmentScratch_) {
        // Beside the workspace, not in it: the workspace is emptied at every preview, and a
        // copy handed to another program must stay until the window closes.
        const QString parent = tempFolder.isEmpty() ? Workspace::SystemTempFolder()
                                                    : Workspace::FolderHolding(tempFolder);
        attachmentScratch_ =
            std::make_unique<ScratchFolder>(parent, QStringLiteral("vellumport-open-"));
    }
    return *attachmentScratch_;
}

bool CMainFrame::OpenAttachment(int index) {
    ScratchFolder& scratch = AttachmentScratch();
    const QString name = PreviewViewer()->AttachmentNames().value(index);
    if (name.isEmpty() || !scratch.IsValid()) {
        return false;
    }
    // A folder per opening: two attachments of one name never overwrite each other.
    const QString folder = QString::number(++openedAttachments_);
    if (!scratch.CreateFolder(folder)) {
        return false;
    }
    const QString target = QDir(scratch.FilePath(folder)).filePath(QFileInfo(name).fileName());
    if (!SaveAttachmentAs(index, target)) {
        return false;
    }
    shell->OpenUrl(QUrl::fromLocalFile(target));
    return true;
}

bool CMainFrame::RestoreWindowSettings() {
    auto settings = ApplicationSettings();
    const QByteArray geometry = settings->value(QStringLiteral("Window/Geometry")).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        return false;
    }
    restoreState(settings->value(QStringLiteral("Window/State")).toByteArray());
    // The panes as shares of the window: a smaller window keeps room for the grid.
    const double folderShare = settings->value(QStringLiteral("Window/FolderPaneShare")).toDouble();
    const double outputShare = settings->value(QStringLiteral("Window/OutputPaneShare")).toDouble();
    if (folderShare > 0 && folderShare < 1 && outputShare > 0 && outputShare < 1) {
        folderPaneShare_ = folderShare;
        outputPaneShare_ = outputShare;
        sharesSize_ = QSize();  // applied at the window's next size
    }
    KeepInsideScreen();
    return true;
}

void CMainFrame::KeepInsideScreen() {
    if (isMaximized() || isFullScreen()) {
        return;
    }
    const QScreen* screen =
        this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // The window system's frame around the window (none without a window manager).
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    QRect inside = geometry();
    inside.setWidth(std::min(inside.width(), area.width() - frame.left() - frame.right()));
    inside.setHeight(std::min(inside.height(), area.height() - frame.top() - frame.bottom()));
    const QRect room = area.marginsRemoved(frame);
    inside.moveLeft(std::clamp(inside.left(), room.left(), room.right() + 1 - inside.width()));
    inside.moveTop(std::clamp(inside.top(), room.top(), room.bottom() + 1 - inside.height()));
    if (inside != geometry()) {
        setGeometry(inside);
    }
}

void CMainFrame::SaveWindowSettings() {
    auto settings = ApplicationSettings();
    settings->setValue(QStringLiteral("Window/Geometry"), saveGeometry());
    settings->setValue(QStringLiteral("Window/State"), saveState());
    NotePaneShares();
    settings->setValue(QStringLiteral("Window/FolderPaneShare"), folderPaneShare_);
    settings->setValue(QStringLiteral("Window/OutputPaneShare"), outputPaneShare_);
    settings->sync();
}

void CMainFrame::NotePaneShares() {
    if (width() > 0 && height() > 0 && folderPane_->isVisible() && outputPane_->isVisible()) {
        folderPaneShare_ = static_cast<double>(folderPane_->width()) / width();
        outputPaneShare_ = static_cast<double>(outputPane_->height()) / height();
    }
}

void CMainFrame::ApplyPaneShares() {
    if (folderPaneShare_ <= 0 || outputPaneShare_ <= 0) {
        return;
    }
    resizeDocks({folderPane_}, {static_cast<int>(folderPaneShare_ * width() + 0.5)},
                Qt::Horizontal);
    resizeDocks({outputPane_}, {static_cast<int>(outputPaneShare_ * height() + 0.5)}, Qt::Vertical);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (size() != sharesSize_) {
        sharesSize_ = size();
        ApplyPaneShares();
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // A pane resized while the window keeps its size: the user moved a splitter.
    if (event->type() == QEvent::Resize && (watched == folderPane_ || watched == outputPane_) &&
        size() == sharesSize_ && isVisible()) {
        NotePaneShares();
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

}  // namespace vp::ui
