// vellumport-cli scan: the boundary table the scan job builds for one source file.
#include <QFileInfo>
#include <csignal>

#include "app/running_flag.h"
#include "cli/cli_command.h"
#include "cli/terminal_host.h"
#include "mailbox/collection_scan_job.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_sources.h"

namespace vp::cli {

namespace {

// Ctrl-C during the scan does what the Stop command does; a second one ends the program.
RunningFlag* interruptedFlag = nullptr;
// InterruptStopsScan sets these before it installs the handler: a file scan sets
// interruptedScanner, a folder scan sets interruptedSources, and the handler prefers the sources.
CMailboxFile* interruptedScanner = nullptr;
MailboxSources* interruptedSources = nullptr;

extern "C" void StopOnInterrupt(int) {
    // Only stores to lock-free atomics: safe in a signal handler.
    interruptedFlag->Set(0);
    // With sources set, the scanner is read when the signal arrives, since it may change while the
    // walk runs; a null one means no scanner is told to stop.
    CMailboxFile* scanner =
        interruptedSources != nullptr ? interruptedSources->currentScanner : interruptedScanner;
    if (scanner != nullptr) {
        scanner->keepGoing.store(0);
    }
}

// Scoped guard that routes SIGINT to StopOnInterrupt while it lives and puts the saved action back
// when destroyed; its destructor leaves the globals as they are.
class InterruptStopsScan {
public:
    InterruptStopsScan(RunningFlag& flag, CMailboxFile* scanner, MailboxSources* sources) {
        interruptedFlag = &flag;
        interruptedScanner = scanner;
        interruptedSources = sources;
        struct sigaction action {};
        action.sa_handler = &StopOnInterrupt;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND restores the default action once the handler has run, so a second Ctrl-C
        // terminates the process instead of being caught again.
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, &previous_);
    }
    ~InterruptStopsScan() { sigaction(SIGINT, &previous_, nullptr); }
    // Not copyable, since two copies would both restore the one saved action.
    InterruptStopsScan(const InterruptStopsScan&) = delete;
    InterruptStopsScan& operator=(const InterruptStopsScan&) = delete;

private:
    struct sigaction previous_ {};
};

QString JsonString(const QString& text) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'"':
                quoted += QStringLiteral("\\\"");
                break;
            case u'\\':
                quoted += QStringLiteral("\\\\");
                break;
            case u'\n':
                quoted += QStringLiteral("\\n");
                break;
            case u'\r':
                quoted += QStringLiteral("\\r");
                break;
            case u'\t':
                quoted += QStringLiteral("\\t");
                break;
            default:
                if (c.unicode() < 0x20) {
                    quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + u'"';
}

// Only path goes through JsonString, so format must need no escaping, as the "mbox" and "imm" that
// RunScan passes do not.
QString AsJson(const QString& path, const QString& format, const CMailboxFile& scanner) {
    QStringList offsets;
    offsets.reserve(static_cast<qsizetype>(scanner.offsets.size()));
    for (const std::uint64_t offset : scanner.offsets) {
        offsets.append(QString::number(offset));
    }
    // The multi-argument arg() fills %1 to %5 in one pass, so a path that itself contains "%2" is
    // not substituted again.
    return QStringLiteral(
               "{\"path\": %1, \"format\": \"%2\", \"offsets\": [%3], \"count\": %4, "
               "\"complete\": %5}\n")
        .arg(JsonString(path), format, offsets.join(QStringLiteral(", ")),
             QString::number(scanner.MessageCount()),
             scanner.ScanComplete() ? QStringLiteral("true") : QStringLiteral("false"));
}

QString AsText(const QString& path, const QString& format, const CMailboxFile& scanner) {
    QString text;
    text += QStringLiteral("File: ") + path + u'\n';
    text += QStringLiteral("Format: ") + format + u'\n';
    text += QStringLiteral("Boundary table (%1 entries):\n").arg(scanner.offsets.size());
    for (const std::uint64_t offset : scanner.offsets) {
        text += QStringLiteral("  ") + QString::number(offset) + u'\n';
    }
    text += QStringLiteral("Messages: %1\n").arg(scanner.MessageCount());
    // Without ScanComplete the table lacks the closing file-length entry that the help text
    // describes.
    text += scanner.ScanComplete()
                ? QStringLiteral("Scan: complete\n")
                : QStringLiteral("Scan: ended early, the table has no end sentinel\n");
    return text;
}

// Path and folder name are escaped; the format name is inserted raw.
QString FolderAsJson(const QString& path, const CollectionScanOutcome& outcome) {
    QStringList mailboxes;
    for (const ScannedMailbox& mailbox : outcome.opened) {
        mailboxes.append(QStringLiteral("{\"path\": %1, \"folder\": %2, \"format\": \"%3\", "
                                        "\"count\": %4}")
                             .arg(JsonString(mailbox.path), JsonString(mailbox.folderName),
                                  MailboxFormatName(mailbox.format),
                                  QString::number(mailbox.count)));
    }
    return QStringLiteral("{\"path\": %1, \"mailboxes\": [%2], \"skipped\": %3}\n")
        .arg(JsonString(path), mailboxes.join(QStringLiteral(", ")),
             QString::number(outcome.skipped));
}

// Unlike FolderAsJson nothing is escaped; each mailbox is one tab-separated line.
QString FolderAsText(const QString& path, const CollectionScanOutcome& outcome) {
    QString text = QStringLiteral("Folder: ") + path + u'\n';
    text += QStringLiteral("Mailboxes (%1):\n").arg(outcome.opened.size());
    for (const ScannedMailbox& mailbox : outcome.opened) {
        text += QStringLiteral("  %1\t%2\t%3\t%4\n")
                    .arg(mailbox.folderName, MailboxFormatName(mailbox.format),
                         QString::number(mailbox.count), mailbox.path);
    }
    text += QStringLiteral("Skipped: %1\n").arg(outcome.skipped);
    return text;
}

// The walk of Open Folder and the scan of every mailbox it finds.
int ScanFolder(bool json, const QString& path) {
    RunningFlag running;
    running.Set(1);
    TerminalJobHost host(running);
    // An empty label with the Status unit makes the host draw the job's status text instead of a
    // percentage line.
    host.SetProgressLabel(QString(), ProgressUnit::Status);
    MailboxSources sources;
    FolderTreeModel tree;
    sources.selectedPath = path;
    CollectionScanOutcome outcome;
    {
        // The guard lives only for the job, so a Ctrl-C after the job returns meets the previous
        // SIGINT action again.
        InterruptStopsScan interrupt(running, nullptr, &sources);
        outcome =
            RunCollectionScanJob(host, sources, tree, Output().verbosity == Verbosity::Verbose);
    }
    // The guard's destructor leaves this pointer set; clearing it stops the global from referring
    // to sources from here on.
    interruptedSources = nullptr;
    sources.CloseAll();
    // A stopped walk prints no table, not even for mailboxes already scanned.
    if (outcome.stopped) {
        Err(QStringLiteral("vellumport-cli: the scan of %1 was stopped before its end\n")
                .arg(path));
        return 1;
    }
    if (outcome.mailboxes == 0) {
        return 1;  // the log said "No mailbox found in <folder>." or why nothing opened
    }
    Out(json ? FolderAsJson(path, outcome) : FolderAsText(path, outcome));
    // The table is printed even when a mailbox could not be read; incomplete only turns the exit
    // status to 1.
    return outcome.incomplete ? 1 : 0;
}

int RunScan(const QStringList& args) {
    const JsonFileArgs parsed =
        ParseJsonAndFile(args, QStringLiteral("scan"), QStringLiteral("FILE or FOLDER"));
    // A non-zero usageStatus is returned as the exit status before anything is scanned.
    if (parsed.usageStatus != 0) {
        return parsed.usageStatus;
    }
    const bool json = parsed.json;
    const QString& path = parsed.path;
    if (QFileInfo(path).isDir()) {
        return ScanFolder(json, QFileInfo(path).absoluteFilePath());
    }
    // The suffix test is case-sensitive, so "box.IMM" is scanned as MBOX.
    const bool isImm = path.endsWith(QStringLiteral(".imm"), Qt::CaseSensitive);

    WarnIfNotAMailbox(path);
    RunningFlag running;
    running.Set(1);  // as the Open command does before it starts the scan
    TerminalJobHost host(running);
    host.SetProgressLabel(QStringLiteral("Scanning ") + QFileInfo(path).fileName(),
                          ProgressUnit::PerMille);
    CMailboxFile scanner;
    scanner.notifyWindow = &host;
    scanner.runningFlag = &running;
    // An .imm file takes attachments from an Attachments folder beside it, e.g. /m/a.imm uses
    // /m/Attachments/.
    if (isImm) {
        scanner.attachmentsFolder =
            QFileInfo(path).absolutePath() + QStringLiteral("/Attachments/");
    }
    if (!scanner.OpenSource(path)) {
        Err(QStringLiteral("vellumport-cli: cannot open %1: %2\n")
                .arg(path, scanner.ErrorString()));
        return 1;
    }
    bool scanned = false;
    {
        InterruptStopsScan interrupt(running, &scanner, nullptr);
        scanned = isImm ? scanner.ScanImm(path) : scanner.ScanMbox();
    }
    // The progress line is cleared before the table is written, then the job is marked as no
    // longer running.
    host.ShowProgress(false);
    running.Set(0);

    const QString format = isImm ? QStringLiteral("imm") : QStringLiteral("mbox");
    // The table is printed even when the scan failed, so a partial table comes before the error
    // and the exit status 1.
    Out(json ? AsJson(path, format, scanner) : AsText(path, format, scanner));
    if (!scanned) {
        Err(QStringLiteral("vellumport-cli: cannot read %1: %2\n")
                .arg(path, scanner.ErrorString()));
        return 1;
    }
    return 0;
}

// The help text spells out the JSON shapes that AsJson and FolderAsJson build, so a change to one
// needs the other.
const CliRegistration registration({
    QStringLiteral("scan"),
    QStringLiteral("scan [--json] FILE | scan [--json] FOLDER"),
    QStringLiteral(
        "Scans FILE as the Open command does and prints its boundary table (the byte\n"
        "offsets at which messages begin, ending with the file length) and the message\n"
        "count. A name ending in \".imm\" is read as an .imm container, any other as MBOX.\n"
        "--json prints {\"path\", \"format\": \"mbox\"|\"imm\", \"offsets\", \"count\", "
        "\"complete\"};\n"
        "complete is false when the scan ended without its end sentinel (Ctrl-C stops it\n"
        "like the Stop command). Exit status 1 when FILE cannot be opened or read.\n"
        "Of a FOLDER, walks it as Open Folder does and prints the mailboxes found in it by\n"
        "their content (MBOX and .imm files, maildirs, folders of .eml files), each with\n"
        "its Notes folder (levels separated by \"\\\"), format and message count, and the\n"
        "number of files skipped (--verbose names each); --json prints {\"path\",\n"
        "\"mailboxes\": [{\"path\", \"folder\", \"format\": \"mbox\"|\"imm\"|\"maildir\"|\"eml\",\n"
        "\"count\"}], \"skipped\"}. Exit status 1 when no mailbox is found in FOLDER (\"No\n"
        "mailbox found in FOLDER.\"), a mailbox cannot be read, or Ctrl-C stopped the walk."),
    &RunScan,
});

}  // namespace

}  // namespace vp::cli
