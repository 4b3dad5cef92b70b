// The list job over a large generated mailbox against a bare GMime parse of the same message
// blocks from memory (no scratch file, no hand-over, no model). Both report messages per
// second; peak_rss_MiB is the process's peak resident size when the benchmark ends, so run
// each benchmark on its own (--benchmark_filter) to read its peak.
//
//   bench/list_job_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// A third benchmark, the message loader alone on files written beforehand, splits the gap
// between the two into the loader's share and the list job's own.
//
// VP_BENCH_MESSAGES sets the number of generated messages (default 4000).
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "app/job_host.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_sources.h"
#include "mailbox/scan_job.h"
#include "messagelist/list_job.h"
#include "messagelist/message_list_model.h"
#include "platform/mime/message_component.h"
#include "reader/message_loader.h"

namespace {

using namespace vp;

// A host that shows nothing: what the command-line converter does without a terminal.
class SilentHost : public JobHost {
public:
    using JobHost::JobHost;
    void Send(WindowMessage, std::int64_t, std::int64_t) override {}
    void RunOnUi(const std::function<void()>& fn) override { fn(); }
    NoticeAnswer Notice(const QString&, NoticeIcon, NoticeButtons) override {
        return NoticeAnswer::Ok;
    }
    void ShowProgress(bool) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
};

int MessageTotal() {
    const char* text = std::getenv("VP_BENCH_MESSAGES");
    const int count = text != nullptr ? std::atoi(text) : 0;
    return count > 0 ? count : 4000;
}

// A mailbox of plain, encoded-word and multipart messages with an attachment, 1 to 6 KiB.
QByteArray GenerateMailbox(int messages) {
    QByteArray box;
    for (int i = 0; i < messages; ++i) {
        const QByteArray n = QByteArray::number(i);
        box += "From sender" + n + "@example.org Mon Mar  9 10:30:00 2009\n";
        box += "From: Sender " + n + " <sender" + n + "@example.org>\n";
        box += "To: Team <team@example.org>, Ann <ann@example.org>\n";
        box += "Date: Mon, 09 Mar 2009 10:30:" + QByteArray::number(10 + i % 50) + " +0000\n";
        box += "Message-ID: <" + n + "@example.org>\n";
        if (i % 3 == 1) {
            box += "Subject: =?UTF-8?B?0J/RgNC40LLQtdGC?= " + n + "\n";
        } else {
            box += "Subject: Weekly report number " + n + "\n";
        }
        box += "MIME-Version: 1.0\n";
        const QByteArray body = QByteArray("Line of the report body with some words. ")
                                    .repeated(20 + (i % 7) * 15)
                                    .replace(". L", ".\nL");
        if (i % 4 == 0) {
            box += "Content-Type: multipart/mixed; boundary=\"b" + n + "\"\n\n";
            box += "--b" + n + "\nContent-Type: text/plain; charset=utf-8\n\n" + body + "\n";
            box += "--b" + n + "\nContent-Type: application/pdf; name=\"r" + n + ".pdf\"\n";
            box += "Content-Disposition: attachment; filename=\"r" + n + ".pdf\"\n";
            box += "Content-Transfer-Encoding: base64\n\n";
            box += QByteArray(1200, 'x').toBase64() + "\n";
            box += "--b" + n + "--\n\n";
        } else {
            box += "Content-Type: text/plain; charset=utf-8\n\n" + body + "\n\n";
        }
    }
    return box;
}

// The generated mailbox on disk, scanned once, shared by both benchmarks.
struct Mailbox {
    QTemporaryDir dir;
    QTemporaryDir workspace;
    QString path;
    RunningFlag running;
    SilentHost host{running};
    MailboxSources sources;
    FolderTreeModel tree;
    TreeItem folder = kNoTreeItem;
    std::vector<QByteArray> blocks;
    std::vector<QString> blockFiles;  // each block written once, for the loader alone

    Mailbox() {
        mime::InitializeMessageComponent();
        path = dir.filePath(QStringLiteral("bench.mbox"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(GenerateMailbox(MessageTotal())) < 0) {
            std::abort();
        }
        file.close();
        host.tempFolder = workspace.path() + u'/';
        sources.selectedPath = path;
        running.Set(1);
        RunScanJob(host, sources, tree);
        folder = tree.GetChildItem(tree.GetRootItem());
        CMailboxFile& scanner = *sources.mailboxEntries.at(0).scanner;
        blocks.resize(scanner.MessageCount());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            scanner.ReadBlock(i, blocks[i]);
            blockFiles.push_back(dir.filePath(QStringLiteral("block%1.eml").arg(i)));
            QFile blockFile(blockFiles.back());
            if (!blockFile.open(QIODevice::WriteOnly) || blockFile.write(blocks[i]) < 0) {
                std::abort();
            }
        }
    }
};

Mailbox& SharedMailbox() {
    static Mailbox mailbox;
    return mailbox;
}

void ReportRates(benchmark::State& state, std::size_t messages) {
    state.counters["msgs_per_s"] = benchmark::Counter(
        static_cast<double>(messages), benchmark::Counter::kIsIterationInvariantRate);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The peer: GMime parses each block from memory and the list's fields are read.
void BM_BareParse(benchmark::State& state) {
    Mailbox& mailbox = SharedMailbox();
    for (auto _ : state) {
        for (const QByteArray& block : mailbox.blocks) {
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(
                block.constData(), static_cast<gsize>(block.size()));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            if (message != nullptr) {
                benchmark::DoNotOptimize(g_mime_message_get_subject(message));
                char* to =
                    internet_address_list_to_string(g_mime_message_get_to(message), nullptr, FALSE);
                char* from = internet_address_list_to_string(g_mime_message_get_from(message),
                                                             nullptr, FALSE);
                benchmark::DoNotOptimize(g_mime_message_get_date(message));
                g_free(to);
                g_free(from);
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    ReportRates(state, mailbox.blocks.size());
}

// The loader alone on files written beforehand: what the list job spends beyond it is its
// own (scratch file, raw reads, rows).
void BM_LoadMessageInfoOnly(benchmark::State& state) {
    Mailbox& mailbox = SharedMailbox();
    for (auto _ : state) {
        for (const QString& file : mailbox.blockFiles) {
            benchmark::DoNotOptimize(LoadMessageInfo(file, false, false));
        }
    }
    ReportRates(state, mailbox.blockFiles.size());
}

// The list job as the command-line converter runs it: scratch files, loader, rows.
void BM_ListJob(benchmark::State& state) {
    Mailbox& mailbox = SharedMailbox();
    MessageListModel list;
    for (auto _ : state) {
        list.Clear();
        mailbox.sources.selectedFolderItem = mailbox.folder;
        mailbox.running.Set(1);
        FillMessageList(mailbox.host, mailbox.sources, mailbox.tree, list);
        if (static_cast<std::size_t>(list.RowCount()) != mailbox.blocks.size()) {
            state.SkipWithError("the list job left messages out");
            break;
        }
    }
    ReportRates(state, mailbox.blocks.size());
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadMessageInfoOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListJob)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
