// How long the window goes unanswered while a long mailbox is listed.
//
// A timer on the window thread ticks every 5 ms; the longest gap between two ticks is the
// longest time the window could not answer the user. The peer is the same window, idle, for
// the same time in the same run. Each round scans and lists a generated mbox of N messages
// (100,000 by default) through the frame's own jobs on the worker thread.
//
//   ui_responsiveness_bench [messages] [rounds]     (QT_QPA_PLATFORM=offscreen or under xvfb)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/application_state.h"
#include "ui/main_frame.h"

namespace {

struct Gaps {
    std::vector<qint64> gapsUs;
    qint64 Longest() const { return gapsUs.empty() ? 0 : *std::max_element(gapsUs.begin(), gapsUs.end()); }
    qint64 Percentile(double p) const {
        if (gapsUs.empty()) {
            return 0;
        }
        std::vector<qint64> sorted = gapsUs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
};

// Records the gaps between ticks of a 5 ms timer on the window thread.
class GapMeter : public QObject {
public:
    GapMeter() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed() / 1000;
            if (last_ >= 0) {
                gaps.gapsUs.push_back(now - last_);
            }
            last_ = now;
        });
    }
    void Start() {
        gaps = {};
        last_ = -1;
        clock_.start();
        timer_.start(5);
    }
    void Stop() { timer_.stop(); }
    Gaps gaps;

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
};

void WriteMailbox(const QString& path, int count) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        file.write("From sender" + n + "@example.org Mon Jan  5 09:12:00 2004\nFrom: Sender " + n +
                   " <sender" + n + "@example.org>\nTo: archive@example.org\nSubject: Message " +
                   n + "\nDate: Mon, 5 Jan 2004 09:12:00 +0000\n\nBody of message " + n + ".\n\n");
    }
}

// Answers the scan job's completion notice.
void AnswerBoxes() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->button(QMessageBox::Ok)->click();
    }
}

void WaitFor(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

void Report(const char* what, const Gaps& gaps, qint64 elapsedMs) {
    std::printf("%-8s %8.1f s  ticks %7zu  median gap %6.2f ms  p99 %6.2f ms  longest %7.2f ms\n",
                what, static_cast<double>(elapsedMs) / 1000.0, gaps.gapsUs.size(),
                static_cast<double>(gaps.Percentile(0.5)) / 1000.0,
                static_cast<double>(gaps.Percentile(0.99)) / 1000.0,
                static_cast<double>(gaps.Longest()) / 1000.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    QTemporaryDir dir;
    const QString mailbox = dir.filePath(QStringLiteral("Large.mbox"));
    WriteMailbox(mailbox, messages);

    vp::ui::ApplicationState state;
    vp::ui::CMainFrame frame(state);
    frame.resize(1200, 800);
    frame.show();
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &AnswerBoxes);
    answerer.start(20);

    GapMeter meter;
    std::vector<qint64> listLongest;
    std::vector<qint64> idleLongest;
    for (int round = 0; round < rounds; ++round) {
        frame.sources.selectedPath = mailbox;
        frame.StartScan();
        WaitFor([&] { return !frame.WorkerAlive(); });
        const vp::TreeItem folder =
            frame.folderTreeModel.GetChildItem(frame.folderTreeModel.GetRootItem());

        QElapsedTimer elapsed;
        meter.Start();
        elapsed.start();
        frame.OnDisplayItems(4, frame.folderTreeModel.IndexOf(folder));
        WaitFor([&] { return !frame.WorkerAlive(); });
        meter.Stop();
        const qint64 listMs = elapsed.elapsed();
        Report("listing", meter.gaps, listMs);
        listLongest.push_back(meter.gaps.Longest());
        if (frame.messageList.RowCount() != messages) {
            std::fprintf(stderr, "listed %d rows of %d\n", frame.messageList.RowCount(), messages);
            return 1;
        }

        // The peer: the same window, idle, for the same time.
        meter.Start();
        elapsed.restart();
        WaitFor([&] { return elapsed.elapsed() >= std::min<qint64>(listMs, 20000); });
        meter.Stop();
        Report("idle", meter.gaps, elapsed.elapsed());
        idleLongest.push_back(meter.gaps.Longest());
    }
    std::sort(listLongest.begin(), listLongest.end());
    std::sort(idleLongest.begin(), idleLongest.end());
    const double listMedian = static_cast<double>(listLongest[listLongest.size() / 2]) / 1000.0;
    const double idleMedian = static_cast<double>(idleLongest[idleLongest.size() / 2]) / 1000.0;
    std::printf("median of the longest gaps over %d round(s): listing %.2f ms, idle %.2f ms "
                "(ratio %.2f)\n",
                rounds, listMedian, idleMedian, idleMedian > 0 ? listMedian / idleMedian : 0.0);
    return 0;
}
