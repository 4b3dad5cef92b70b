// The list job over a large generated mailbox (the message loader benchmark's generator)
// against a bare GMime parse of the same message blocks from memory (no scratch file, no
// hand-over, no model), and against the same parse that also decodes every part: what a list
// that parses each message whole would cost. All report messages per second; peak_rss_MiB is the
// process's peak resident size when the benchmark ends, so run each benchmark on its own
// (--benchmark_filter) to read its peak.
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
#include "mailbox_generator.h"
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
        if (!file.open(QIODevice::WriteOnly)) {
            std::abort();
        }
        // The message loader benchmark's mailbox: its blocks joined give the file back.
        for (const QByteArray& block : bench::GenerateMailboxBlocks(MessageTotal())) {
            if (file.write(block) != block.size()) {
                std::abort();
            }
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

// The peer, as in the message loader benchmark: GMime parses each block from memory, from its
// headers on, and nothing is read.
void BM_BareParse(benchmark::State& state) {
    Mailbox& mailbox = SharedMailbox();
    for (auto _ : state) {
        for (const QByteArray& block : mailbox.blocks) {
            const qsizetype start = bench::HeaderStartOfBlock(block);
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(
                block.constData() + start, static_cast<std::size_t>(block.size() - start));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            benchmark::DoNotOptimize(message);
            if (message != nullptr) {
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    ReportRates(state, mailbox.blocks.size());
}

void DecodePart(GMimeObject*, GMimeObject* part, gpointer sink) {
    if (!GMIME_IS_PART(part)) {
        return;
    }
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part))) {
        g_mime_data_wrapper_write_to_stream(content, static_cast<GMimeStream*>(sink));
    }
}

// The peer the list must keep up with: what a list that parses every message whole costs.
// GMime parses each block from memory and decodes every part's content (base64,
// quoted-printable) into a null stream.
void BM_BareParseAndDecode(benchmark::State& state) {
    Mailbox& mailbox = SharedMailbox();
    GMimeStream* sink = g_mime_stream_null_new();
    for (auto _ : state) {
        for (const QByteArray& block : mailbox.blocks) {
            const qsizetype start = bench::HeaderStartOfBlock(block);
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(
                block.constData() + start, static_cast<std::size_t>(block.size() - start));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            if (message != nullptr) {
                g_mime_message_foreach(message, DecodePart, sink);
                g_object_unref(message);
            }
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    g_object_unref(sink);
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
BENCHMARK(BM_BareParseAndDecode)->Unit(benchmark::kMillisecond);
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
