// Preview speed: from a row click to the message shown in the browser, over a real mailbox.
//
// Ours: the click's steps (clear the pane, blank page, the preview job writing the message
// page and reading the header band) and our browser rendering the page, until the engine
// reports the message page loaded. Peer, in the same run: the engine's own MHTML loader
// opening the same ".mht" pages as files. Prints median and 90th percentile of each, the
// first click apart (it starts the engine's renderer).
//
// Usage: preview_bench [mailbox] [clicks]   (default: the third-party mailparser mailbox, 50)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "mailbox/scan_job.h"
#include "messagelist/list_job.h"
#include "platform/mime/message_component.h"
#include "preview/preview_job.h"
#include "preview/preview_page.h"
#include "ui/preview/quillborough_web_browser.h"
#include "ui/preview/tarnell_static_viewer.h"
#include "ui/preview/viewer_preview_sink.h"

namespace {

using namespace vp;

// A host that answers on the calling thread, as the window answers a worker's hand-over.
class InlineHost : public JobHost {
public:
    InlineHost(RunningFlag& flag, ui::CTarnellStaticViewer& viewer) : JobHost(flag), viewer_(viewer) {}
    void Send(WindowMessage message, std::int64_t, std::int64_t) override {
        if (message == WM_UPDATE_PREVIEW_HEADER) {
            viewer_.ShowPreviewPage(previewPagePath);
        }
    }
    void RunOnUi(const std::function<void()>& fn) override { fn(); }
    NoticeAnswer Notice(const QString&, NoticeIcon, NoticeButtons) override { return NoticeAnswer::Yes; }
    void ShowProgress(bool) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}

private:
    ui::CTarnellStaticViewer& viewer_;
};


bool WaitForLoad(QWebEnginePage* page, const std::function<bool()>& isTarget) {
    QEventLoop loop;
    bool ok = false;
    const auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, &loop, [&](bool result) {
        if (isTarget()) {
            ok = result;
            loop.quit();
        }
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return ok;
}

void Report(const char* name, std::vector<double> ms) {
    const double first = ms.front();
    std::vector<double> rest(ms.begin() + 1, ms.end());
    std::sort(rest.begin(), rest.end());
    const double median = rest[rest.size() / 2];
    const double p90 = rest[std::min(rest.size() - 1, rest.size() * 9 / 10)];
    std::printf("%-28s first %7.1f ms   median %7.1f ms   p90 %7.1f ms   (n=%zu)\n", name, first, median, p90,
                rest.size());
}

}  // namespace

int main(int argc, char** argv) {
    PrepareWebEngineProcess();
    QApplication app(argc, argv);
    const QString mailbox = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QStringLiteral("/work/shared/testdata/mbox/mailparser.mbox");
    const int clicks = argc > 2 ? std::atoi(argv[2]) : 50;
    mime::InitializeMessageComponent();

    QTemporaryDir dir;
    RunningFlag running;
    ui::CTarnellStaticViewer viewer;
    viewer.resize(1000, 700);
    viewer.show();
    InlineHost host(running, viewer);
    host.tempFolder = dir.path() + QLatin1Char('/');
    MailboxSources sources;
    FolderTreeModel tree;
    MessageListModel list;
    sources.selectedPath = mailbox;
    running.Set(1);
    RunScanJob(host, sources, tree);
    sources.selectedFolderItem = tree.GetChildItem(tree.GetRootItem());
    running.Set(1);
    FillMessageList(host, sources, tree, list);
    if (list.RowCount() == 0) {
        std::fprintf(stderr, "no messages in %s\n", qPrintable(mailbox));
        return 1;
    }
    WaitForLoad(viewer.Browser()->View()->page(), [] { return true; });  // the first row's preview

    ui::ViewerPreviewSink sink(viewer);
    std::vector<double> ours;
    QStringList pages;
    QWebEnginePage* page = viewer.Browser()->View()->page();
    for (int i = 0; i < clicks; ++i) {
        const int row = i % list.RowCount();
        QElapsedTimer timer;
        timer.start();
        // The click: the window thread's steps, then the preview job.
        running.Set(1);
        host.previewIndex = row;
        viewer.ClearPreview();
        if (!qEnvironmentVariableIsSet("VP_BENCH_NO_BLANK")) {
            viewer.ShowPreviewPage(MakeBlankPage(host.tempFolder));
        }
        RunPreviewJob(host, sources, list, sink);
        const double jobMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (qEnvironmentVariableIsSet("VP_BENCH_PHASES")) {
            std::printf("row %d job %.1f ms\n", row, jobMs);
        }
        const QUrl target = viewer.Browser()->CurrentUrl();
        if (!WaitForLoad(page, [&] { return page->url() == target; })) {
            std::fprintf(stderr, "row %d did not load\n", row);
        }
        ours.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (qEnvironmentVariableIsSet("VP_BENCH_PHASES")) {
            std::printf("row %d shown after %.1f ms (page %s, %lld bytes)\n", row, ours.back(),
                        qPrintable(host.previewPagePath), static_cast<long long>(QFileInfo(host.previewPagePath).size()));
        }
        // Keep the page for the peer before the next click empties nothing (pages stay).
        pages.append(host.previewPagePath);
    }

    // The peer: the engine's own MHTML loader on the same files.
    QWebEngineProfile profile;
    QWebEnginePage peer(&profile);
    QWebEngineView peerView;
    peerView.setPage(&peer);
    peerView.resize(1000, 575);
    peerView.show();
    std::vector<double> theirs;
    for (const QString& mht : pages) {
        QElapsedTimer timer;
        timer.start();
        const QUrl target = QUrl::fromLocalFile(mht);
        peer.load(target);
        WaitForLoad(&peer, [&] { return true; });
        theirs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    peerView.setPage(nullptr);

    std::printf("mailbox %s: %d messages, %d clicks\n", qPrintable(mailbox), list.RowCount(), clicks);
    Report("click to message shown", ours);
    Report("peer: engine MHTML loader", theirs);
    return 0;
}
