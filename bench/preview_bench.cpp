// Preview speed: from a row click to the message shown in the browser, over a real mailbox.
//
// Ours: the click's steps (clear the pane, blank page, the preview job writing the message
// page and reading the header band) and our browser rendering the page, until the engine
// reports the message page loaded. Peer, in the same run: the engine's own MHTML loader
// opening the same ".mht" pages as files. Prints median and 90th percentile of each, the
// first click apart (it starts the engine's renderer).
//
// With --after-hostile the mailbox is made here: groups of four messages, the first an HTML
// message whose stylesheet, refresh, picture, frame and video point at a port on 127.0.0.1
// (closed, or with --listen a listener that counts what reaches it), then three plain ones.
// It prints the message shown right after a hostile one against the message shown after a
// plain one (the fourth of each group), median and worst, in the same run.
//
// Usage: preview_bench [mailbox] [clicks]   (default: the third-party mailparser mailbox, 50)
//        preview_bench --after-hostile [groups] [--listen]   (default 15 groups)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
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

// A mailbox of groups: one hostile HTML message pointing at the port, three plain messages.
QString WriteHostileMailbox(const QString& folder, int groups, quint16 port) {
    const QByteArray remote = "http://127.0.0.1:" + QByteArray::number(port);
    QByteArray mailbox;
    for (int g = 0; g < groups; ++g) {
        mailbox += "From a@example.com Mon Jan  1 00:00:00 2024\nFrom: a@example.com\nSubject: hostile " +
                   QByteArray::number(g) +
                   "\nContent-Type: text/html\n\n<html><head><link rel=\"stylesheet\" href=\"" + remote +
                   "/s.css\"><meta http-equiv=\"refresh\" content=\"0;url=" + remote +
                   "/refresh\"></head><body><p>hostile</p><img src=\"" + remote + "/p.png\"><iframe src=\"" +
                   remote + "/frame\"></iframe><video src=\"" + remote + "/v.mp4\"></video></body></html>\n\n";
        for (int k = 1; k <= 3; ++k) {
            mailbox += "From a@example.com Mon Jan  1 00:00:00 2024\nFrom: a@example.com\nSubject: plain " +
                       QByteArray::number(g) + "." + QByteArray::number(k) +
                       "\nContent-Type: text/plain\n\nplain body " + QByteArray::number(k) + "\n\n";
        }
    }
    const QString path = folder + QStringLiteral("/hostile.mbox");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(mailbox) != mailbox.size()) {
        return {};
    }
    return path;
}

void ReportWorst(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.1f ms   worst %7.1f ms   (n=%zu)\n", name, ms[ms.size() / 2], ms.back(),
                ms.size());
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
    const bool afterHostile = argc > 1 && QByteArray(argv[1]) == "--after-hostile";
    const bool listen = afterHostile && QCoreApplication::arguments().contains(QStringLiteral("--listen"));
    const int groups = afterHostile && argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 15;
    mime::InitializeMessageComponent();

    QTemporaryDir dir;
    QTcpServer listener;
    int connections = 0;
    QString mailbox = argc > 1 ? QString::fromLocal8Bit(argv[1])
                               : QStringLiteral("/work/shared/testdata/mbox/mailparser.mbox");
    int clicks = argc > 2 ? std::atoi(argv[2]) : 50;
    if (afterHostile) {
        // A port of our own on the loopback: left listening with --listen, else closed again.
        if (!listener.listen(QHostAddress::LocalHost)) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
            return 1;
        }
        const quint16 port = listener.serverPort();
        if (listen) {
            QObject::connect(&listener, &QTcpServer::newConnection, [&] {
                while (QTcpSocket* socket = listener.nextPendingConnection()) {
                    ++connections;
                    socket->abort();
                    socket->deleteLater();
                }
            });
        } else {
            listener.close();
        }
        mailbox = WriteHostileMailbox(dir.path(), groups, port);
        clicks = groups * 4;
    }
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

    if (afterHostile) {
        // Row 4g + 1 comes right after the hostile row 4g; row 4g + 3 after a plain one.
        std::vector<double> afterHostileMs;
        std::vector<double> afterPlainMs;
        for (int i = 0; i < clicks; ++i) {
            if (i % 4 == 1) {
                afterHostileMs.push_back(ours[static_cast<std::size_t>(i)]);
            } else if (i % 4 == 3) {
                afterPlainMs.push_back(ours[static_cast<std::size_t>(i)]);
            }
        }
        std::printf("%d groups of a hostile and three plain messages, listener %s\n", groups,
                    listen ? "open" : "closed");
        ReportWorst("plain message after a hostile one", afterHostileMs);
        ReportWorst("peer: plain after a plain one", afterPlainMs);
        if (listen) {
            std::printf("connections that reached the listener: %d\n", connections);
        }
        return 0;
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
