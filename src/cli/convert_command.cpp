// vellumport-cli convert: opens mailbox files as the Open command does, ticks every folder and
// runs the save job into a new or an existing Notes database.
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>

#include "cli/cli_command.h"
#include "cli/terminal_host.h"
#include "mailbox/collection_scan_job.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_sources.h"
#include "mailbox/scan_job.h"
#include "nsfexport/notes_target.h"
#include "nsfexport/save_job.h"
#include "nsfexport/save_options.h"
#include "platform/mime/message_component.h"

namespace vp::cli {

namespace {

// Exit statuses beyond the common ones: some messages could not be saved.
constexpr int kExitSomeNotSaved = 3;

// Ctrl-C during the save does what the Stop command does; a second one ends the program.
RunningFlag* interruptedSave = nullptr;

// Clears the flag the save job watches, so the job stops as it does after Stop. It is installed
// only while an InterruptStopsSave lives, which sets interruptedSave first.
extern "C" void StopSaveOnInterrupt(int) {
    interruptedSave->Set(0);  // a store to a lock-free atomic: safe in a signal handler
}

// A scoped SIGINT hook: it installs StopSaveOnInterrupt for the save and puts the earlier
// disposition back when it goes out of scope.
class InterruptStopsSave {
public:
    explicit InterruptStopsSave(RunningFlag& flag) {
        interruptedSave = &flag;
        struct sigaction action {};
        action.sa_handler = &StopSaveOnInterrupt;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND returns SIGINT to its default action once the handler has run, so a second
        // Ctrl-C ends the program.
        action.sa_flags = SA_RESETHAND;
        // The earlier action is kept in previous_ so that the destructor can restore it.
        sigaction(SIGINT, &action, &previous_);
    }
    ~InterruptStopsSave() { sigaction(SIGINT, &previous_, nullptr); }
    InterruptStopsSave(const InterruptStopsSave&) = delete;
    InterruptStopsSave& operator=(const InterruptStopsSave&) = delete;

private:
    struct sigaction previous_ {};
};

// The error line for a source that cannot be used, ending in a newline, e.g. "vellumport-cli:
// cannot open a.mbox: no such file".
QString CannotOpen(const QString& path, const QString& reason) {
    return QStringLiteral("vellumport-cli: cannot open %1: %2\n").arg(path, reason);
}

// Sources and targets are named by full paths, as the window's dialogs give them: the folder
// name of a source is the file name after the last '/' of its path.
QString AbsolutePath(const QString& path) {
    // An empty path is returned as it is, not resolved.
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// Every source must be a readable file or folder before anything is made.
bool CheckSources(const QStringList& files) {
    // Stops at the first failing source and reports only that one. The checks run in order:
    // missing, then neither file nor folder, then unreadable.
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.exists()) {
            Err(CannotOpen(file, QStringLiteral("no such file")));
            return false;
        }
        if (!info.isFile() && !info.isDir()) {
            Err(CannotOpen(file, QStringLiteral("neither a file nor a folder")));
            return false;
        }
        if (!info.isReadable()) {
            Err(CannotOpen(file, QStringLiteral("permission denied")));
            return false;
        }
    }
    return true;
}

// Parses the options and checks them and the sources before anything is made. It then scans every
// source into one tree, ticks every top-level folder and runs the save job on this thread. Returns
// 2 for wrong usage, and 1 when the database was not saved or the log was not written. Returns 3
// when messages were left out or the run was stopped or incomplete, otherwise 0.
int RunConvert(const QStringList& args) {
    SaveDialogEntries entries;
    bool modeGiven = false;
    QString logPath;
    bool json = false;
    bool resume = false;
    int lockWaitSeconds = 30;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // --new and --into share one branch: the first sets the mode and its path, and a second of
        // either kind is refused.
        if (arg == QStringLiteral("--new") || arg == QStringLiteral("--into")) {
            if (modeGiven) {
                return UsageError(QStringLiteral("convert takes one of --new and --into"));
            }
            // Checked before modeGiven is set, so a trailing "--into" with no path is a usage
            // error.
            if (i + 1 >= args.size()) {
                return UsageError(QStringLiteral("%1 needs a path").arg(arg));
            }
            modeGiven = true;
            // The path, made absolute, goes to the new-folder field or the existing-database
            // field, and ++i consumes it.
            entries.newDatabase = arg == QStringLiteral("--new");
            (entries.newDatabase ? entries.newFolderText : entries.existingPathText) =
                AbsolutePath(args.at(++i));
        } else if (arg == QStringLiteral("--html-body")) {
            entries.htmlBody = true;
        } else if (arg == QStringLiteral("--gmail-labels")) {
            entries.gmailLabels = true;
        } else if (arg == QStringLiteral("--json")) {
            json = true;
        } else if (arg == QStringLiteral("--log")) {
            if (i + 1 >= args.size()) {
                return UsageError(QStringLiteral("--log needs a file name"));
            }
            logPath = args.at(++i);
        } else if (arg == QStringLiteral("--resume")) {
            resume = true;
        } else if (arg == QStringLiteral("--lock-wait")) {
            bool number = false;
            // A missing value counts as -1, so the same refusal covers it. toInt fails on text
            // such as "5s", and negative numbers are refused too.
            lockWaitSeconds = i + 1 < args.size() ? args.at(i + 1).toInt(&number) : -1;
            if (!number || lockWaitSeconds < 0) {
                return UsageError(QStringLiteral("--lock-wait needs a number of seconds"));
            }
            // Skips the value just read.
            ++i;
        } else if (arg == QStringLiteral("--")) {
            // After "--", every argument is a source, even one that starts with '-'.
            for (const QString& file : args.mid(i + 1)) {
                files.append(AbsolutePath(file));
            }
            break;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            // A lone "-" is not an option; it falls through and is taken as a source path.
            return UsageError(QStringLiteral("unknown option '%1'").arg(arg));
        } else {
            files.append(AbsolutePath(arg));
        }
    }
    // These checks come after the whole loop, so an unknown option is reported before a missing
    // mode or source.
    if (!modeGiven) {
        return UsageError(QStringLiteral("convert needs --new FOLDER or --into FILE.nsf"));
    }
    if (files.isEmpty()) {
        return UsageError(QStringLiteral("convert needs at least one mailbox file or folder"));
    }
    // --resume skips messages the target database already holds, so it needs --into.
    if (resume && entries.newDatabase) {
        return UsageError(QStringLiteral("--resume goes with --into FILE.nsf"));
    }

    SaveOptions options;
    // AcceptSaveOptions fills options from the entries and returns a refusal text, which is empty
    // when they are accepted. The error adds the target path it concerns.
    if (const QString refusal = AcceptSaveOptions(entries, options); !refusal.isEmpty()) {
        const QString& path =
            entries.newDatabase ? entries.newFolderText : entries.existingPathText;
        Err(QStringLiteral("vellumport-cli: %1 (%2)\n").arg(refusal, path));
        return 1;
    }
    // Sources are checked after the save options, so a refused target is reported first even when
    // a source is also bad.
    if (!CheckSources(files)) {
        return 1;
    }

    // The message component and the host are set up only after every check has passed, and the log
    // is kept only when --log asks for it.
    mime::InitializeMessageComponent();
    RunningFlag running;
    TerminalJobHost host(running);
    host.KeepLog(!logPath.isEmpty());
    MailboxSources sources;
    FolderTreeModel tree;
    host.ShowScansOf(&sources);

    // Open: one scan per file, as the Open command runs it.
    bool incomplete = false;
    for (const QString& file : files) {
        // Each scan starts with the flag set, as a running job has it.
        running.Set(1);
        if (QFileInfo(file).isDir()) {
            // Open Folder: every mailbox found in it, nested as its Notes folders.
            sources.selectedPath = file;
            host.SetProgressLabel(QString(), ProgressUnit::Status);
            const CollectionScanOutcome outcome =
                RunCollectionScanJob(host, sources, tree, Output().verbosity == Verbosity::Verbose);
            // A folder with no mailbox ends the whole run at once, even after earlier sources were
            // scanned, and nothing is saved.
            if (outcome.mailboxes == 0) {
                return 1;  // "No mailbox found in <folder>." is on standard error; nothing made
            }
            // A stopped or partial folder scan is still saved, but it marks the run incomplete for
            // the exit status and the JSON "complete" field.
            incomplete = incomplete || outcome.incomplete || outcome.stopped;
            continue;
        }
        WarnIfNotAMailbox(file);
        sources.selectedPath = file;
        host.SetProgressLabel(QStringLiteral("Scanning ") + QFileInfo(file).fileName(),
                              ProgressUnit::PerMille);
        RunScanJob(host, sources, tree);
        // The file's entry is taken as the last of mailboxEntries. A missing scanner or an
        // unfinished scan means the messages after the last one found are left out.
        const MailboxEntry& entry = sources.mailboxEntries.back();
        if (!entry.scanner || !entry.scanner->ScanComplete()) {
            const QString reason = entry.scanner ? entry.scanner->ErrorString() : QString();
            Err(QStringLiteral("vellumport-cli: %1 could not be read to its end%2; the "
                               "messages after the last one found are not saved\n")
                    .arg(file, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
            incomplete = true;
        }
    }
    // Every top-level item is ticked by walking the root and its siblings, so that the save takes
    // all scanned sources.
    for (TreeItem item = tree.GetRootItem(); item != kNoTreeItem;
         item = tree.GetNextSiblingItem(item)) {
        tree.SetItemTicked(item, true);
    }

    // Save: the command's steps after the dialog, then the worker on this thread.
    NotesTarget target;
    // saveMode 1 is the existing-database mode, and any other value creates a new database.
    target.existingDatabaseMode = options.saveMode == 1;
    // How long the target waits for another writer of the database: 30 seconds unless --lock-wait
    // changed it.
    target.lockWait = std::chrono::seconds(lockWaitSeconds);
    // The start line is logged before the Notes session starts, matching the steps that follow the
    // save dialog.
    host.AppendLog(SaveStartedLogLine(options.saveMode));
    target.StartNotesSession();
    host.SetProgressLabel(QStringLiteral("Saving"), ProgressUnit::Messages);
    SaveJob job(host, sources, tree, options, target);
    job.resume = resume;
    bool saved = false;
    {
        InterruptStopsSave interrupt(running);
        // The hook lives only around RunSaveJob, so Ctrl-C during the scans or after the save
        // keeps its earlier action. The run counts as saved only when the job returns non-zero and
        // no write failed.
        saved = job.RunSaveJob() != 0 && !job.WriteFailed();
    }
    if (!saved) {
        // A failure the job's log named already is not said twice.
        if (!job.WriteFailed() && !host.LastLogLine().endsWith(job.FailureText())) {
            // Into an existing database nothing is created: say that nothing was saved in it.
            Err(QStringLiteral("vellumport-cli: %1: %2\n")
                    .arg(options.saveMode == 1 ? QStringLiteral("nothing saved into the database")
                                               : QStringLiteral("database not created"),
                         job.FailureText()));
        }
    } else {
        // On success, standard output gets the database path. Under --json it gets one compact
        // object instead, with the three counts and whether every source was read to its end.
        Out(json ? QString::fromUtf8(
                       QJsonDocument(
                           QJsonObject{
                               {QStringLiteral("database"), target.DatabasePath()},
                               {QStringLiteral("saved"), static_cast<qint64>(job.SavedCount())},
                               {QStringLiteral("skipped"), static_cast<qint64>(job.SkippedCount())},
                               {QStringLiteral("notSaved"),
                                static_cast<qint64>(job.NotSavedCount())},
                               {QStringLiteral("complete"), !incomplete},
                           })
                           .toJson(QJsonDocument::Compact)) +
                       u'\n'
                 : target.DatabasePath() + u'\n');
    }
    // The log is saved even after a failed save, so it keeps what went wrong. Without --log it
    // counts as saved.
    const bool logSaved = logPath.isEmpty() || host.SaveLog(logPath);
    // A failed save or an unsaved log gives 1, ahead of the partial-result status.
    if (!saved || !logSaved) {
        return 1;
    }
    // A run that made the database but stopped, lost messages or read a source only partly exits
    // 3. For example, one message not saved gives 3, not 0.
    return job.NotSavedCount() > 0 || incomplete || job.Stopped() ? kExitSomeNotSaved : 0;
}

// Registered at static initialisation through a namespace-scope object, so that the command list
// holds "convert" before main looks it up.
const CliRegistration registration{CliCommand{
    QStringLiteral("convert"),
    QStringLiteral("convert (--new FOLDER | --into FILE.nsf [--resume] [--lock-wait SECONDS]) "
                   "[--html-body] [--gmail-labels] [--json] [--log LOGFILE] PATH..."),
    QStringLiteral(
        "Writes every message of the mailbox files (MBOX, .imm) into a Notes database,\n"
        "one Notes folder per file: a new database \"Output.nsf\" in a dated folder\n"
        "inside FOLDER, or the existing database FILE.nsf. A PATH that is a folder gives\n"
        "every mailbox found in it, as scan FOLDER shows them, each into its nested Notes\n"
        "folder (none found: \"No mailbox found in PATH.\", exit status 1, nothing made).\n"
        "--html-body keeps HTML\n"
        "bodies as HTML. --gmail-labels also files each document into one folder per label of\n"
        "its message's X-Gmail-Labels header (Google Takeout): \"Inbox\" into ($Inbox), \"Spam\"\n"
        "into ($JunkMail), \"Trash\" into ($Trash), \"Unread\" marks it unread, \"Opened\" and\n"
        "\"Archived\" make no folder, \"A/B\" nests as A\\B; still one document per message.\n"
        "Read marks always come along (Status, X-Mozilla-Status): an unread message gives an\n"
        "unread document; a message Thunderbird marked deleted goes into ($Trash) instead of\n"
        "its file's folder. --resume skips the messages FILE.nsf already holds from the\n"
        "same unchanged mailbox file (to finish a run that was cut short, or one that\n"
        "stopped on a full disk). While another program writes into FILE.nsf, waits up to\n"
        "--lock-wait seconds (30) for it, then gives up. --log saves\n"
        "the log as the window's Log command does. Prints\n"
        "the database path at the end (--json: {\"database\", \"saved\", \"skipped\",\n"
        "\"notSaved\", \"complete\"}: the messages saved, skipped by --resume and not saved,\n"
        "complete false when a file could not be read to its end). Exit status 1 when the database "
        "could not be\n"
        "made, opened or written (a full disk stops the conversion at the message it was\n"
        "on), or the log not saved, 3 when some messages were not saved\n"
        "(the errors on standard error name them). Ctrl-C during the save stops it as the\n"
        "Stop command does: after the message in hand (exit status 3), or at once while it\n"
        "waits for FILE.nsf (nothing saved, exit status 1); a second Ctrl-C ends the program."),
    &RunConvert}};

}  // namespace

}  // namespace vp::cli
