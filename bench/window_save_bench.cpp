// The window's Save against `vellumport-cli convert` of the same mailbox, in one run.
//
// A generated mailbox (bench/mailbox_generator.h) is opened in the real window once; then each
// round saves it into a new database twice, alternately, each timed as a user sees it:
// through the window, from the press of OK in the "Save output" dialog until the completion
// box shows; and through `vellumport-cli convert --new` in a child process, from the
// program's start until it exits (its time includes its scan of the mailbox, which the window
// did before the round).
// Prints every round, the medians and the ratio window/convert, of the wall-clock time and of
// the CPU time (on a shared machine the CPU time is the steadier figure; a save also waits on
// the disk at each commit, which the CPU time leaves out).
//
//   xvfb-run -a build/bench/window_save_bench [messages] [rounds] [mailbox]
//
// 20000 messages and 5 rounds unless given; the mailbox is written into a scratch folder, or
// to the path given (and kept there).
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "mailbox_generator.h"
#include "ui/application_state.h"
#include "ui/dialogs/save_output_dialog.h"
#include "ui/main_frame.h"
#include "ui/tarnell_list_ctrl.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// CPU seconds (user and system) of this process, or of its children that have ended.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

[[noreturn]] void Fail(const QString& what) {
    std::fprintf(stderr, "window_save_bench: %s\n", qPrintable(what));
    std::exit(1);
}

void WriteMailbox(const QString& path, int messages) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Fail(QStringLiteral("cannot write ") + path);
    }
    // The blocks already carry the line feed before each separator: together they are the file.
    for (const QByteArray& block : vp::bench::GenerateMailboxBlocks(messages)) {
        file.write(block);
    }
}

// Runs the window's event loop until its worker has ended, as the program's own loop would:
// asleep whenever nothing happens.
void WaitForWorker(vp::ui::CMainFrame& frame) {
    if (!frame.WorkerAlive()) {
        return;
    }
    QEventLoop loop;
    QObject::connect(&frame, &vp::ui::CMainFrame::workerEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

// Answers the window's modal windows as they show: fills the "Save output" dialog with the
// round's folder and presses OK, and presses OK on every message box, noting when the first
// box of the save came up and what it said. It waits on the windows' Show events, not on a
// timer, so the bench adds no wake-ups of its own to the window's thread.
class Answerer : public QObject {
public:
    Answerer() { QCoreApplication::instance()->installEventFilter(this); }
    QString saveFolder;
    QStringList boxes;
    std::function<void()> onOk;  // right before OK is pressed in the "Save output" dialog
    std::function<void()> onBox;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) {
            return false;
        }
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            boxes.append(box->text());
            if (onBox) {
                onBox();
            }
            // Pressed from the box's own event loop, once it runs.
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        } else if (auto* dialog = qobject_cast<vp::ui::CTarnellSaveRecDataDlg*>(watched)) {
            QTimer::singleShot(0, dialog, [this, dialog] {
                dialog->NewModeButton()->click();
                dialog->FolderEdit()->setText(saveFolder);
                for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                    if (button->isDefault()) {
                        if (onOk) {
                            onOk();
                        }
                        button->click();  // OK: the dialog keeps the answers and closes
                        break;
                    }
                }
            });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir dir;
    const QString mailbox =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : dir.filePath(QStringLiteral("Bench.mbox"));
    WriteMailbox(mailbox, messages);
    const QString cli = QStringLiteral(VP_BIN_DIR "/vellumport-cli");
    if (!QFile::exists(cli)) {
        Fail(cli + QStringLiteral(" is not built"));
    }

    vp::ui::ApplicationState state;
    vp::ui::CMainFrame frame(state);
    frame.resize(1200, 800);
    frame.show();
    Answerer answerer;
    frame.sources.selectedPath = mailbox;
    frame.StartScan();
    WaitForWorker(frame);
    auto& tree = frame.folderTreeModel;
    const vp::TreeItem folder = tree.GetChildItem(tree.GetRootItem());
    tree.SetItemTicked(folder, true);

    // The box shows its text as rich text: line breaks come as <br>.
    const QRegularExpression savedLine(QStringLiteral("Messages saved: %1(\n|<br>)").arg(messages));
    std::vector<double> windowSeconds;
    std::vector<double> convertSeconds;
    std::vector<double> windowCpu;
    std::vector<double> convertCpu;
    for (int round = 0; round < rounds; ++round) {
        // The window: from the press of OK in the dialog to the completion box.
        const QString windowTarget = dir.filePath(QStringLiteral("window%1").arg(round));
        QDir().mkpath(windowTarget);
        answerer.saveFolder = windowTarget;
        answerer.boxes.clear();
        QElapsedTimer clock;
        double windowTime = -1;
        double cpuBefore = 0;
        answerer.onOk = [&] {
            cpuBefore = CpuSeconds(RUSAGE_SELF);
            clock.start();
        };
        answerer.onBox = [&] {
            if (windowTime < 0) {
                windowTime = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            }
        };
        frame.OnSaveOutput();
        WaitForWorker(frame);
        if (answerer.boxes.size() != 1 || !answerer.boxes[0].contains(savedLine)) {
            Fail(QStringLiteral("the window's save ended with: ") + answerer.boxes.join(u'|'));
        }
        windowSeconds.push_back(windowTime);
        windowCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpuBefore);
        frame.LogList()->clear();  // each round starts from the same pane
        QDir(windowTarget).removeRecursively();

        // convert: from the start of the program to its exit.
        const QString convertTarget = dir.filePath(QStringLiteral("convert%1").arg(round));
        QDir().mkpath(convertTarget);
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        const double childCpuBefore = CpuSeconds(RUSAGE_CHILDREN);
        clock.restart();
        process.start(cli, {QStringLiteral("convert"), QStringLiteral("--new"), convertTarget,
                            mailbox});
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            Fail(QStringLiteral("convert failed with status %1").arg(process.exitCode()));
        }
        convertSeconds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        convertCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - childCpuBefore);
        QDir(convertTarget).removeRecursively();

        std::printf(
            "round %d: window %.2f s (%.0f msgs/s, CPU %.2f s), convert %.2f s "
            "(%.0f msgs/s, CPU %.2f s)\n",
            round + 1, windowSeconds.back(), messages / windowSeconds.back(), windowCpu.back(),
            convertSeconds.back(), messages / convertSeconds.back(), convertCpu.back());
        std::fflush(stdout);
    }
    const double window = Median(windowSeconds);
    const double convert = Median(convertSeconds);
    const double cpuWindow = Median(windowCpu);
    const double cpuConvert = Median(convertCpu);
    std::printf(
        "median of %d rounds, %d messages: window %.2f s (%.0f msgs/s; OK in the dialog "
        "to the completion box), convert %.2f s (%.0f msgs/s; vellumport-cli convert --new "
        "from start to exit), window/convert %.2f\n",
        rounds, messages, window, messages / window, convert, messages / convert, window / convert);
    std::printf(
        "CPU time (the window's whole process, without the X server): window %.2f s, "
        "convert %.2f s, window/convert %.2f\n",
        cpuWindow, cpuConvert, cpuWindow / cpuConvert);
    return 0;
}
