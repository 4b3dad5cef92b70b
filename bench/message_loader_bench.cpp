// LoadMessageInfo over every message of a generated mailbox, each block first written to a
// file as the list job does, against the floor: a bare GMime parse of the same blocks from
// memory. Also the hostile messages, read through every property, against the same floor.
//
//   build/bench/message_loader_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <QFile>
#include <QTemporaryDir>

#include "mailbox_generator.h"
#include "platform/mime/hostile_messages.h"
#include "platform/mime/message.h"
#include "platform/mime/message_component.h"
#include "reader/message_loader.h"

namespace {

constexpr int kMessageCount = 4000;

const std::vector<QByteArray>& Blocks() {
    static const std::vector<QByteArray> blocks = vp::bench::GenerateMailboxBlocks(kMessageCount);
    return blocks;
}

void WriteNewFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(bytes) != bytes.size()) {
        std::abort();
    }
}

// As the list job does: each block goes to a new scratch file, is loaded, and the file is
// deleted before the next one.
void BM_LoadMessageInfo(benchmark::State& state) {
    QTemporaryDir folder;
    std::int64_t withDate = 0;
    std::int64_t serial = 0;
    for (auto _ : state) {
        for (const QByteArray& block : Blocks()) {
            const QString path = folder.filePath(QStringLiteral("Tmp%1.eml").arg(++serial, 0, 16));
            WriteNewFile(path, block);
            const vp::MessageInfo info = vp::LoadMessageInfo(path, false, false);
            QFile::remove(path);
            withDate += info.dateText.isEmpty() ? 0 : 1;
            benchmark::DoNotOptimize(info);
        }
    }
    if (withDate != static_cast<std::int64_t>(state.iterations()) * kMessageCount) {
        state.SkipWithError("a message lost its date");
    }
    state.SetItemsProcessed(state.iterations() * kMessageCount);
}

// The loader's reads without the file: the same blocks opened from memory. The difference to
// BM_LoadMessageInfo is the file write and read the list job pays for each message.
void BM_ReadMessageInfoFromMemory(benchmark::State& state) {
    for (auto _ : state) {
        for (const QByteArray& block : Blocks()) {
            vp::MessageInfo info;
            vp::ReadMessageInfo(*vp::mime::Message::OpenBytes(block), false, false, info);
            benchmark::DoNotOptimize(info);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessageCount);
}

// The floor: GMime parses each block from memory (from its headers on) and nothing is read.
void BM_BareGMimeParse(benchmark::State& state) {
    for (auto _ : state) {
        for (const QByteArray& block : Blocks()) {
            const qsizetype start = vp::bench::HeaderStartOfBlock(block);
            GMimeStream* stream = g_mime_stream_mem_new_with_buffer(
                block.constData() + start, static_cast<std::size_t>(block.size() - start));
            GMimeParser* parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
            benchmark::DoNotOptimize(message);
            g_object_unref(message);
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessageCount);
}

QByteArray HostileMessage(int which) {
    switch (which) {
        case 0:
            return vp::test::UnclosedElementsMessage(20000);
        case 1:
            return vp::test::NestedElementsMessage(20000);
        case 2:
            return vp::test::HugeHeadersMessage(1 << 20);
        default:
            return vp::test::DeeplyNestedMessage(1000);
    }
}

// One hostile message opened and read through every property the jobs use.
void BM_HostileReadAll(benchmark::State& state) {
    const QByteArray bytes = HostileMessage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto message = vp::mime::Message::OpenBytes(bytes);
        message->SetAutoGenerateTextBody(true);
        benchmark::DoNotOptimize(message->Subject());
        benchmark::DoNotOptimize(message->To());
        benchmark::DoNotOptimize(message->From());
        benchmark::DoNotOptimize(message->HTMLBody());
        benchmark::DoNotOptimize(message->TextBody());
        benchmark::DoNotOptimize(message->Attachments().Count());
    }
}

void BM_HostileBareGMimeParse(benchmark::State& state) {
    const QByteArray bytes = HostileMessage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(
            bytes.constData(), static_cast<std::size_t>(bytes.size()));
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
        benchmark::DoNotOptimize(message);
        g_object_unref(message);
        g_object_unref(parser);
        g_object_unref(stream);
    }
}

}  // namespace

BENCHMARK(BM_LoadMessageInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadMessageInfoFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareGMimeParse)->Unit(benchmark::kMillisecond)->UseRealTime();
// 0: 20,000 unclosed <div>; 1: 20,000 nested elements; 2: 1 MB headers; 3: 1,000 nested parts
BENCHMARK(BM_HostileReadAll)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostileBareGMimeParse)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    vp::mime::InitializeMessageComponent();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
