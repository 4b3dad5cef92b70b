// Writes arbitrary bytes to a file and scans it as an MBOX and as an .imm container, through
// the mapped file and through the streaming read (in small reads, so that separators and
// markers straddle two reads). Checks what the scanner promises: both paths build the same
// table, it begins at 0, ends at the file length and never goes back, and every block reads
// back as the bytes between its offsets.
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mailbox/mailbox_file.h"
#include "scratch_folder.h"

namespace {

QString g_path;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<std::uint64_t> Scan(bool imm, bool streamed, std::size_t readSize,
                                const QByteArray& bytes) {
    vp::CMailboxFile scanner;
    Check(scanner.OpenSource(g_path));
    scanner.ForceStreamingFallback(streamed, readSize);
    Check(imm ? scanner.ScanImm(g_path) : scanner.ScanMbox());
    Check(scanner.ScanComplete());
    const std::vector<std::uint64_t> offsets = scanner.offsets.ToVector();
    const auto length = static_cast<std::uint64_t>(bytes.size());
    if (length == 0) {
        return offsets;
    }
    Check(offsets.size() >= 2 && offsets.front() == 0 && offsets.back() == length);
    QByteArray block;
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
        Check(offsets[i] <= offsets[i + 1]);
        Check(scanner.ReadBlock(i, block));
        const qsizetype begin = static_cast<qsizetype>(offsets[i]);
        Check(block == bytes.mid(begin, static_cast<qsizetype>(offsets[i + 1]) - begin));
        if (imm) {
            scanner.CollectAttachmentNames(block.constData(), static_cast<std::uint64_t>(block.size()));
            (void)vp::CMailboxFile::ExtractRawFrom(block.constData(), static_cast<std::uint64_t>(block.size()));
            (void)vp::CMailboxFile::ExtractRawTo(block.constData(), static_cast<std::uint64_t>(block.size()));
            (void)vp::CMailboxFile::ExtractRawSubject(block.constData(), static_cast<std::uint64_t>(block.size()));
        }
    }
    return offsets;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_path = QDir(vp::fuzz::ScratchFolder("mailbox-scan-fuzzer"))
                 .filePath(QStringLiteral("mailbox.imm"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(g_path);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(file.write(bytes) == bytes.size());
    }
    // A read size from 1 to 64 bytes, taken from the input so that the fuzzer explores it.
    const std::size_t readSize = size == 0 ? 1 : 1 + data[size - 1] % 64;
    // And the whole input in one read, as the normal read size (1 MiB, beyond any input here)
    // takes it, without clearing a 1 MiB buffer at every run.
    const std::size_t wholeSize = size + 1;
    for (const bool imm : {false, true}) {
        const std::vector<std::uint64_t> mapped = Scan(imm, false, 0, bytes);
        Check(Scan(imm, true, readSize, bytes) == mapped);
        Check(Scan(imm, true, wholeSize, bytes) == mapped);
    }
    return 0;
}
