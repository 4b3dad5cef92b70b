// DXL export benchmark: vellumport-cli nsf export-dxl against a peer reading the same store.
//
//   dxl_export_bench docs [DOCUMENTS [ROUNDS]]
//       Makes a store of DOCUMENTS (default 20000) mail documents (text bodies of about 3 KB,
//       every fourth an HTML body, every tenth a 100 KB attachment, all in one folder), then
//       runs "nsf export-dxl" and "nsf dump --json" of that store in turns, each in a fresh
//       process. Prints the median time of each, documents per second, MB per second (of the
//       store read and of the output written), peak resident memory, and the ratio of the
//       export's time to the dump's.
//   dxl_export_bench attachment [MEGABYTES [ROUNDS]]
//       One document with one attachment of MEGABYTES (default 1024): "nsf export-dxl" against
//       "nsf extract" of the same document (the attachment copied out as a file), in turns,
//       and "nsf import-dxl" of the exported file; prints median times and the peak resident
//       memory of each process.
//
// Files go to $TMPDIR (or /tmp); use a real disk, not a RAM disk, for figures to quote.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/notes/ln_database.h"
#include "platform/notes/ln_notes_session.h"

namespace vp {
namespace {

using Clock = std::chrono::steady_clock;

// Converts a Qt path to the local file-system byte encoding and wraps it in an LNString, for the
// store and attachment paths handed to the Notes layer.
LNString Narrow(const QString& path) {
    return LNString(QFile::encodeName(path));
}

// Takes the values by copy, so sorting leaves the caller's vector in its round order; an odd count
// gives the middle value and an even count the mean of the two middle ones, e.g. {3, 1, 2} gives 2
// and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One child run: wall time from just before the fork until the child is reaped, the child's peak
// resident memory, and its exit code, which stays -1 unless the child exited normally.
struct ChildResult {
    double seconds = 0;
    double peakMegabytes = 0;
    int status = -1;
};

// Runs vellumport-cli with args in a fresh process, its standard output into outputPath.
ChildResult RunCli(const QStringList& args, const QString& outputPath) {
    // argv[0] is the CLI built into VP_BIN_DIR; storage owns the encoded bytes, and the char
    // pointers in argv point into it, so storage must stay alive until execv.
    std::vector<QByteArray> storage{QByteArrayLiteral(VP_BIN_DIR "/vellumport-cli")};
    for (const QString& arg : args) {
        storage.push_back(QFile::encodeName(arg));
    }
    std::vector<char*> argv;
    for (QByteArray& arg : storage) {
        argv.push_back(arg.data());
    }
    // execv needs the argument array to end in a null pointer.
    argv.push_back(nullptr);
    // Encoded before the fork so the child does no more than open, dup2 and execv.
    const QByteArray output = QFile::encodeName(outputPath);
    // The clock starts before the fork, so each figure includes process creation, exec and
    // start-up, not only the command's own work.
    const auto start = Clock::now();
    const pid_t child = ::fork();
    // In the child, standard output goes to the output file, truncated first so each round starts
    // empty; if execv returns, _exit(127) leaves the copied process without running the parent's
    // exit handlers, and the parent sees a nonzero status.
    if (child == 0) {
        const int fd = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // wait4 blocks until this one child ends and fills usage with that child's resource use alone.
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ChildResult result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // ru_maxrss in KiB divided by 1024, e.g. 524288 KiB gives 512 MB.
    result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
    // A child killed by a signal reports -1, so the callers' status != 0 checks count it as a
    // failed run.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Initializes a session, creates the store at path as a copy of sample.nsf beside the binary,
// opens it and lets fill write into it; true only when every step and the close succeed, and Close
// stands first in the && so the store is still closed when fill failed.
bool MakeStore(const QString& path, const std::function<bool(LNDatabase&)>& fill) {
    LNNotesSession session;
    if (session.Initialize() != kNsfOk) {
        return false;
    }
    LNDatabase database;
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(true);
    if (session.CreateDatabaseCopyOrReplica(VP_BIN_DIR "/sample.nsf", "", Narrow(path), "", options,
                                            &database) != kNsfOk ||
        database.Open() != kNsfOk) {
        return false;
    }
    const bool ok = fill(database);
    return database.Close() == kNsfOk && ok;
}

// A one-value text list made from the UTF-8 bytes of value, used for every text item below.
LNText Text(const QString& value) {
    LNText text;
    text << LNString(value.toUtf8());
    return text;
}

// Creates the folder, writes one shared 100 KB attachment file into scratch, builds the plain and
// HTML bodies once, then creates, saves and files each document in turn; the first failure to
// create the folder, open the file, save or add to the folder returns false at once.
bool FillMail(LNDatabase& database, int documents, const QString& scratch) {
    LNViewFolder folder;
    if (database.CreateFolder("bench.mbox", &folder) != kNsfOk) {
        return false;
    }
    const QString attachment = scratch + QStringLiteral("/attachment.bin");
    QFile file(attachment);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Bytes follow (i * 131) % 251, so they range over 0 to 250 and are not all equal; e.g. i = 2
    // gives 262 % 251 = 11.
    QByteArray bytes(100 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 131) % 251);
    }
    file.write(bytes);
    file.close();
    QString body;
    // 48 lines of about 59 characters make roughly 2.8 thousand characters; the & and angle
    // brackets give every body characters that XML output has to escape.
    for (int line = 0; line < 48; ++line) {
        body += QStringLiteral("Line %1 of a message body, with some words in it & <more>.\n")
                    .arg(line);
    }
    // The replace runs on a copy, so body stays plain text; each line feed becomes a paragraph
    // break, and the final line feed leaves an empty paragraph before the closing tags.
    const QString html = QStringLiteral("<html><body><p>") +
                         QString(body).replace(u'\n', QStringLiteral("</p>\n<p>")) +
                         QStringLiteral("</p></body></html>");
    // i % 4 == 3 picks every fourth document for HTML and i % 10 == 9 every tenth for the
    // attachment; both fall on the same document when i % 20 == 19, e.g. i = 19 and i = 39.
    for (int i = 0; i < documents; ++i) {
        LNDocument document;
        database.CreateDocument(&document);
        document.CreateItem("Form", Text(QStringLiteral("Memo")), 4, kItemReplace);
        document.CreateItem("SendTo", Text(QStringLiteral("Jane Doe <jane@example.org>")), 4,
                            kItemReplace);
        document.CreateItem("From", Text(QStringLiteral("Zoë <zoe@example.org>")), 4, kItemReplace);
        document.CreateItem("Subject", Text(QStringLiteral("Message number %1").arg(i)), 4,
                            kItemReplace);
        LNDatetime when;
        // Dates vary with i, with the day capped at 28 so it is valid in every month; e.g. i = 45
        // gives month 10, day 18, year 2005, time 21:45:45.
        when.SetDate(1 + i % 12, 1 + i % 28, 1990 + i % 30);
        when.SetTime(i % 24, i % 60, i % 60, 0);
        LNDatetimes posted;
        posted.SetValue(when);
        document.CreateItem("PostedDate", posted, 4, kItemReplace);
        document.CreateItem("Type", Text(QStringLiteral("Memo")), 4, kItemReplace);
        if (i % 4 == 3) {
            // The HTML body is written as raw type 21 data in UTF-16; the byte length is size() *
            // 2 because QString counts UTF-16 code units.
            document.CreateItem("Body", 21, html.utf16(),
                                static_cast<std::uint32_t>(html.size() * 2), 8, kItemAppend);
        } else {
            document.CreateItem("Body", Text(body), 4, kItemReplace);
        }
        if (i % 10 == 9) {
            // Every attachment document copies the same scratch file in under the name
            // attachment.bin.
            document.CreateAttachment(Narrow(attachment), "attachment.bin", true);
        }
        // The document is saved before it is added to the folder, and a failure in either stops
        // the whole fill.
        if (document.Save(0) != kNsfOk || folder.FolderAddDocument(document) != kNsfOk) {
            return false;
        }
    }
    return true;
}

int RunDocs(int documents, int rounds) {
    // The temporary directory holds the store and all outputs and is removed when RunDocs returns,
    // on failure as well.
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("bench.nsf"));
    std::printf("making a store of %d documents...\n", documents);
    if (!MakeStore(store, [&](LNDatabase& db) { return FillMail(db, documents, dir.path()); })) {
        std::fprintf(stderr, "cannot make the store\n");
        return 1;
    }
    // Store size in decimal MB, measured once after the fill, is the "MB/s of store" numerator for
    // both commands.
    const double storeMegabytes = static_cast<double>(QFileInfo(store).size()) / 1e6;
    std::vector<double> exportSeconds, dumpSeconds, exportPeak, dumpPeak;
    double dxlMegabytes = 0, jsonMegabytes = 0;
    for (int round = 0; round < rounds; ++round) {
        // Outputs of the previous round are removed so that each export starts with no earlier
        // files in place.
        const QString dxl = dir.filePath(QStringLiteral("out.dxl"));
        QFile::remove(dxl);
        QFile::remove(dir.filePath(QStringLiteral("out.folders.json")));
        // Export, then dump, in the same order every round; the dump writes its JSON to standard
        // output, so dump.json is the file whose size counts as written.
        const ChildResult exported =
            RunCli({QStringLiteral("nsf"), QStringLiteral("export-dxl"), store, dxl},
                   dir.filePath(QStringLiteral("export.txt")));
        const ChildResult dumped =
            RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), store},
                   dir.filePath(QStringLiteral("dump.json")));
        // Any nonzero or -1 status ends the benchmark before that round's figures are recorded.
        if (exported.status != 0 || dumped.status != 0) {
            std::fprintf(stderr, "a run failed (%d, %d)\n", exported.status, dumped.status);
            return 1;
        }
        exportSeconds.push_back(exported.seconds);
        dumpSeconds.push_back(dumped.seconds);
        exportPeak.push_back(exported.peakMegabytes);
        dumpPeak.push_back(dumped.peakMegabytes);
        // Output sizes are overwritten each round, so the last round's sizes are the ones printed.
        dxlMegabytes = static_cast<double>(QFileInfo(dxl).size()) / 1e6;
        jsonMegabytes =
            static_cast<double>(QFileInfo(dir.filePath(QStringLiteral("dump.json"))).size()) / 1e6;
        std::printf("round %d: export-dxl %.2f s, dump --json %.2f s\n", round + 1,
                    exported.seconds, dumped.seconds);
    }
    // Rates come from the medians, e.g. 20000 documents with a median of 8 s give 2500
    // documents/s, and a 400 MB store gives 50 MB/s.
    const double exportMedian = Median(exportSeconds);
    const double dumpMedian = Median(dumpSeconds);
    std::printf("store: %d documents, %.1f MB\n", documents, storeMegabytes);
    std::printf(
        "export-dxl:  median %.2f s, %.0f documents/s, %.1f MB/s of store, "
        "%.1f MB/s written (%.1f MB), peak %.1f MB\n",
        exportMedian, documents / exportMedian, storeMegabytes / exportMedian,
        dxlMegabytes / exportMedian, dxlMegabytes, Median(exportPeak));
    std::printf(
        "dump --json: median %.2f s, %.0f documents/s, %.1f MB/s of store, "
        "%.1f MB/s written (%.1f MB), peak %.1f MB\n",
        dumpMedian, documents / dumpMedian, storeMegabytes / dumpMedian, jsonMegabytes / dumpMedian,
        jsonMegabytes, Median(dumpPeak));
    // Above 1 means the export took longer than the dump.
    std::printf("export-dxl time / dump --json time: %.2f\n", exportMedian / dumpMedian);
    return 0;
}

int RunAttachment(int megabytes, int rounds) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("big.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        // Writes the 1 MiB block megabytes times, changing only every 4096th byte to the low byte
        // of i + j, so successive blocks differ, e.g. byte 4096 is 0 in block 0 and 1 in block 1;
        // the file closes at the end of the scope, before MakeStore reads it.
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < megabytes; ++i) {
            for (qsizetype j = 0; j < block.size(); j += 4096) {
                block[j] = static_cast<char>(i + j);
            }
            file.write(block);
        }
    }
    const QString store = dir.filePath(QStringLiteral("big.nsf"));
    std::printf("making a store with one %d MB attachment...\n", megabytes);
    std::int64_t noteId = 0;
    // One document holding the whole file as its only attachment; its note ID is captured for the
    // extract command.
    if (!MakeStore(store, [&](LNDatabase& db) {
            LNDocument document;
            db.CreateDocument(&document);
            document.CreateItem("Form", Text(QStringLiteral("Memo")), 4, kItemReplace);
            const bool ok = document.CreateAttachment(Narrow(source), "big.bin", true) == kNsfOk &&
                            document.Save(0) == kNsfOk;
            noteId = document.GetNoteID();
            return ok;
        })) {
        std::fprintf(stderr, "cannot make the store\n");
        return 1;
    }
    // Once the store is made, the attachment exists on disk only inside the store.
    QFile::remove(source);
    std::vector<double> exportSeconds, extractSeconds, importSeconds, exportPeak, extractPeak,
        importPeak;
    // Each round clears the previous outputs, then runs export, import of the exported file into
    // copy.nsf, and extract, removing each product before the next command starts so that no
    // earlier output stays on the disk.
    for (int round = 0; round < rounds; ++round) {
        const QString dxl = dir.filePath(QStringLiteral("big.dxl"));
        const QString out = dir.filePath(QStringLiteral("extracted"));
        QFile::remove(dxl);
        QFile::remove(dir.filePath(QStringLiteral("big.folders.json")));
        QDir(out).removeRecursively();
        const QString copy = dir.filePath(QStringLiteral("copy.nsf"));
        const ChildResult exported =
            RunCli({QStringLiteral("nsf"), QStringLiteral("export-dxl"), store, dxl},
                   dir.filePath(QStringLiteral("export.txt")));
        const ChildResult imported =
            RunCli({QStringLiteral("nsf"), QStringLiteral("import-dxl"), dxl, copy},
                   dir.filePath(QStringLiteral("import.txt")));
        QFile::remove(dxl);
        QFile::remove(copy);
        // extract is given the store, the note ID as decimal text and an output directory.
        const ChildResult extracted = RunCli(
            {QStringLiteral("nsf"), QStringLiteral("extract"), store, QString::number(noteId), out},
            dir.filePath(QStringLiteral("extract.txt")));
        QDir(out).removeRecursively();
        // Checked only after all three commands ran, so one failing command does not stop the
        // others of that round.
        if (exported.status != 0 || extracted.status != 0 || imported.status != 0) {
            std::fprintf(stderr, "a run failed (%d, %d, %d)\n", exported.status, extracted.status,
                         imported.status);
            return 1;
        }
        importSeconds.push_back(imported.seconds);
        importPeak.push_back(imported.peakMegabytes);
        exportSeconds.push_back(exported.seconds);
        extractSeconds.push_back(extracted.seconds);
        exportPeak.push_back(exported.peakMegabytes);
        extractPeak.push_back(extracted.peakMegabytes);
        std::printf(
            "round %d: export-dxl %.2f s, peak %.1f MB; extract %.2f s, peak %.1f MB; "
            "import-dxl %.2f s, peak %.1f MB\n",
            round + 1, exported.seconds, exported.peakMegabytes, extracted.seconds,
            extracted.peakMegabytes, imported.seconds, imported.peakMegabytes);
    }
    // MB/s is megabytes over the median time, e.g. 1024 MB in a median of 4 s gives 256 MB/s.
    std::printf("export-dxl: median %.2f s (%.0f MB/s), peak %.1f MB\n", Median(exportSeconds),
                megabytes / Median(exportSeconds), Median(exportPeak));
    std::printf("extract:    median %.2f s (%.0f MB/s), peak %.1f MB\n", Median(extractSeconds),
                megabytes / Median(extractSeconds), Median(extractPeak));
    std::printf("import-dxl: median %.2f s (%.0f MB/s), peak %.1f MB\n", Median(importSeconds),
                megabytes / Median(importSeconds), Median(importPeak));
    std::printf("export-dxl time / extract time: %.2f\n",
                Median(exportSeconds) / Median(extractSeconds));
    return 0;
}

}  // namespace
}  // namespace vp

// The mode is the first argument after the program name; docs defaults to 20000 documents and 5
// rounds, attachment to 1024 MB and 3 rounds, and a missing or unknown mode prints the usage line
// and returns 2.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString mode = args.value(0);
    if (mode == QStringLiteral("docs")) {
        return vp::RunDocs(args.value(1, QStringLiteral("20000")).toInt(),
                           args.value(2, QStringLiteral("5")).toInt());
    }
    if (mode == QStringLiteral("attachment")) {
        return vp::RunAttachment(args.value(1, QStringLiteral("1024")).toInt(),
                                 args.value(2, QStringLiteral("3")).toInt());
    }
    std::fprintf(stderr,
                 "usage: dxl_export_bench docs [DOCUMENTS [ROUNDS]] | "
                 "attachment [MEGABYTES [ROUNDS]]\n");
    return 2;
}
