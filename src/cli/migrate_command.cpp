// vellumport-cli migrate: a plan of mailbox sources and their databases, one row per line, each
// row converted into its own database, several rows side by side.
//
// Each row runs in a process of its own, "vellumport-cli convert --into DATABASE --resume": a
// row that crashes, runs out of memory or is killed takes no other row with it, each row's
// store, GMime and scratch folder are its own, and a row can be killed and run again at any
// moment (the resume saves what is missing, each message once). The rows share nothing, so
// threads would gain nothing over processes but the start of a program per row.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "app/data_folder.h"
#include "cli/cli_command.h"
#include "platform/notes/ln_database.h"
#include "platform/notes/ln_notes_session.h"
#include "reports/log_file.h"

// The process environment, copied into each row's environment in StartRow with the progress
// variable replaced.
extern char** environ;

namespace vp::cli {

namespace {

// The exit status of convert when some messages were not saved; FinishRow keeps it as the row's
// status, while every other nonzero code becomes kExitFailure.
constexpr int kExitSomeNotSaved = 3;
// The descriptor on which a row's process reports the messages it has done so far.
constexpr int kProgressFd = 3;
// Also the poll timeout, so the stop flag is checked and the progress line is redrawn at least
// this often even when no row writes anything.
constexpr int kRedrawMilliseconds = 250;

struct PlanRow {
    int line = 0;         // 1-based line of the plan
    QString source;       // absolute
    QString database;     // absolute
    // Used only to find two rows that write the same database. It is compared through
    // ResolvedPath, so different spellings or symbolic links to one file still collide.
    QString databaseKey;  // the database's path with every existing part resolved
};

// path with "." and ".." taken out and every part that exists resolved as the file system
// resolves it (symbolic links included); the parts that do not exist yet are kept as written.
QString ResolvedPath(const QString& absolutePath) {
    // Example: for "/a/b/../new/x.nsf", where /a is a link to /srv and b exists, the steps give
    // "/srv", then "/srv/b", then "/srv" for "..", then "/srv/new". Because new is missing,
    // lookups stop and the result is "/srv/new/x.nsf".
    QString resolved = QStringLiteral("/");
    bool exists = true;
    for (const QString& part : absolutePath.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QStringLiteral(".")) {
            continue;
        }
        if (part == QStringLiteral("..")) {
            resolved = QFileInfo(resolved).path();
            continue;
        }
        QString next = resolved.endsWith(u'/') ? resolved + part : resolved + u'/' + part;
        // Once one part is missing, no later part can exist, so the remaining parts are appended
        // without further file system lookups.
        if (exists) {
            const QString canonical = QFileInfo(next).canonicalFilePath();
            if (canonical.isEmpty()) {
                exists = false;
            } else {
                next = canonical;
            }
        }
        resolved = next;
    }
    return resolved;
}

// The rows of the plan at planPath; on a refusal the error (already said) and its exit status.
struct Plan {
    std::vector<PlanRow> rows;
    // 0 when the plan was read; otherwise kExitFailure for an unreadable file or kExitUsage for a
    // refused line. The error has already been written through Err.
    int status = 0;
};

Plan ReadPlan(const QString& planPath) {
    Plan plan;
    QFile file(planPath);
    if (!file.open(QIODevice::ReadOnly)) {
        Err(QStringLiteral("vellumport-cli: cannot open %1: %2\n")
                .arg(planPath, file.errorString()));
        plan.status = kExitFailure;
        return plan;
    }
    // Relative sources and databases are taken against the plan's own folder, not the current
    // directory.
    const QDir folder = QFileInfo(planPath).absoluteDir();
    const QList<QByteArray> lines = file.readAll().split('\n');
    std::map<QString, int> rowOfDatabase;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString text = QString::fromUtf8(lines.at(i));
        // Accepts CRLF plans. A trailing "\r" left in a field would otherwise become part of the
        // database's file name.
        if (text.endsWith(u'\r')) {
            text.chop(1);
        }
        // Blank and comment lines are skipped but still counted, so lineNumber matches the line in
        // an editor. A "#" counts only in the first column.
        if (text.trimmed().isEmpty() || text.startsWith(u'#')) {
            continue;
        }
        const auto lineNumber = static_cast<int>(i + 1);
        const QStringList fields = text.split(u'\t');
        QString problem;
        if (fields.size() < 2) {
            problem = QStringLiteral("no tab between the source and the database");
        } else if (fields.size() > 2) {
            problem = QStringLiteral("more than one tab: a row is SOURCE<TAB>DATABASE");
        } else if (fields.at(0).isEmpty()) {
            problem = QStringLiteral("the source is empty");
        } else if (fields.at(1).isEmpty()) {
            problem = QStringLiteral("the database is empty");
        }
        if (!problem.isEmpty()) {
            // The first bad line refuses the whole plan, so no row runs.
            Err(QStringLiteral("vellumport-cli: %1, line %2: %3\n")
                    .arg(planPath, QString::number(lineNumber), problem));
            plan.status = kExitUsage;
            return plan;
        }
        PlanRow row;
        row.line = lineNumber;
        row.source = QDir::cleanPath(folder.absoluteFilePath(fields.at(0)));
        row.database = QDir::cleanPath(folder.absoluteFilePath(fields.at(1)));
        // Built from the raw joined path rather than the cleaned one, so that a ".." after a
        // symbolic link is resolved as the file system resolves it.
        row.databaseKey = ResolvedPath(folder.absoluteFilePath(fields.at(1)));
        const int index = static_cast<int>(plan.rows.size());
        // The key maps to the 0-based index of the row that first named it. The message gives both
        // indices, the same numbering that --row takes.
        if (const auto [earlier, fresh] = rowOfDatabase.emplace(row.databaseKey, index); !fresh) {
            Err(QStringLiteral("vellumport-cli: Rows %1 and %2 write the same database %3.\n")
                    .arg(QString::number(earlier->second), QString::number(index), row.database));
            plan.status = kExitUsage;
            return plan;
        }
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

// What became of one row.
struct RowResult {
    int row = 0;
    QString source;
    QString database;
    qint64 saved = 0;
    qint64 skipped = 0;
    qint64 notSaved = 0;
    // Starts as a failure, so a result that is never filled in counts as a row that could not run.
    int status = kExitFailure;  // 0 complete, 3 some messages not saved, 1 the row could not run
    // May hold several lines, one per error. RowLine shows only the first, while RunRows' finish
    // writes each one through Err.
    QString error;

    bool Complete() const { return status == kExitSuccess; }
};

QJsonObject RowJson(const RowResult& result) {
    return QJsonObject{
        {QStringLiteral("row"), result.row},
        {QStringLiteral("source"), result.source},
        {QStringLiteral("database"), result.database},
        {QStringLiteral("saved"), result.saved},
        {QStringLiteral("skipped"), result.skipped},
        {QStringLiteral("notSaved"), result.notSaved},
        {QStringLiteral("complete"), result.Complete()},
        {QStringLiteral("status"), result.status},
        {QStringLiteral("error"), result.error.isEmpty() ? QJsonValue() : QJsonValue(result.error)},
    };
}

QString RowLine(const RowResult& result) {
    const QString where = QStringLiteral("%1 -> %2").arg(result.source, result.database);
    // Failed rows show the error and no counts, because a row that could not run has no report to
    // count from.
    if (result.status == kExitFailure) {
        return QStringLiteral("Row %1 failed: %2 (%3)\n")
            .arg(QString::number(result.row), result.error.section(u'\n', 0, 0), where);
    }
    return QStringLiteral("Row %1 %2: %3 saved, %4 skipped, %5 not saved (%6)\n")
        .arg(QString::number(result.row),
             result.Complete() ? QStringLiteral("complete") : QStringLiteral("incomplete"),
             QString::number(result.saved), QString::number(result.skipped),
             QString::number(result.notSaved), where);
}

// Stop (Ctrl-C, or the TERM signal of a scheduler ending the job): no row starts any more, and
// the running rows are stopped as convert's Ctrl-C stops it, after the message in hand. A
// second one is handed on as well, and ends them.
volatile sig_atomic_t stopsReceived = 0;

extern "C" void CountStop(int) {
    // Does nothing but bump the counter; all reactions happen in the RunRows loop.
    stopsReceived = stopsReceived + 1;
}

class StopSignals {
public:
    // No SA_RESTART is set, so a stop breaks a blocking poll or waitpid with EINTR; RunRows
    // retries or loops on that and sees the new count at once.
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = &CountStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    // Puts the earlier handlers back when RunRows returns. Copying is deleted so the saved actions
    // are restored exactly once.
    ~StopSignals() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

struct MigrateOptions {
    QString planPath;
    // Set to CoreCount by RunMigrate before the options are parsed.
    int jobs = 0;
    // Empty means every row of the plan; a value is a 0-based row index.
    std::optional<int> row;
    bool json = false;
    bool htmlBody = false;
    bool gmailLabels = false;
    QString logDir;
};

// One row's process: "vellumport-cli convert --into DATABASE --resume --json ... SOURCE".
struct RowProcess {
    RowResult result;
    pid_t pid = -1;
    // Read ends of the child's stdout, stderr and progress pipes, each -1 once ReadFrom has seen
    // its end.
    int out = -1;
    int err = -1;
    int progress = -1;
    QByteArray outText;
    QByteArray errText;
    QByteArray progressText;
    qint64 messagesDone = 0;

    // A row is reaped only after all three pipes have reached end of file, so none of its output
    // is lost.
    bool Open() const { return out >= 0 || err >= 0 || progress >= 0; }
};

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        // Resetting to -1 keeps a second call from closing a reused descriptor, and it is what
        // Open and the poll setup test.
        fd = -1;
    }
}

QString LogPath(const MigrateOptions& options, int row) {
    // Example: a log folder /logs and row 4 give /logs/4.log.
    return QDir(options.logDir).filePath(QString::number(row) + QStringLiteral(".log"));
}

// The database of a row, made from the template when missing (its folder too); an empty
// string when it is there, else what went wrong.
QString MakeDatabaseIfMissing(const QString& database, LNNotesSession& session) {
    // An existing file is resumed as it is; nothing checks that it is a database.
    if (QFileInfo::exists(database)) {
        return QString();
    }
    const QString folder = QFileInfo(database).absolutePath();
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot make the folder %1").arg(folder);
    }
    LNCreateDatabaseOptions createOptions;
    // The new database takes only the design of the sample.nsf template in the data folder, not
    // its documents.
    createOptions.SetCopyDesignOnly(true);
    LNDatabase made;
    // The copy is moved into place whole, so a row killed here leaves no half database.
    NsfStatus status = session.CreateDatabaseCopyOrReplica(
        LNString(QFile::encodeName(DataFolder() + QStringLiteral("/sample.nsf"))), LNString(),
        LNString(QFile::encodeName(database)), LNString(), createOptions, &made);
    // Another process made the file between the exists check and the copy; that counts as success.
    if (status == kNsfFileExists) {
        return QString();  // made meanwhile by someone else: the row resumes into it
    }
    if (status != kNsfOk) {
        // The system error, when there is one, is more specific than the status text, so strerror
        // is preferred.
        const int error = made.GetSystemError(status);
        return QStringLiteral("cannot make the database %1: %2")
            .arg(database,
                 error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : NsfStatusText(status));
    }
    return QString();
}

// Starts the row's process; false with result.error set when it cannot.
bool StartRow(RowProcess& process, const MigrateOptions& options) {
    // The whole argument list is built before fork, so the child only reads memory that already
    // exists. The QByteArrays in args own the strings that argv points into.
    QList<QByteArray> args{QFile::encodeName(QCoreApplication::applicationFilePath()),
                           "convert",
                           "--into",
                           QFile::encodeName(process.result.database),
                           "--resume",
                           "--json"};
    if (options.htmlBody) {
        args.append("--html-body");
    }
    if (options.gmailLabels) {
        args.append("--gmail-labels");
    }
    if (!options.logDir.isEmpty()) {
        args.append("--log");
        args.append(QFile::encodeName(LogPath(options, process.result.row)));
    }
    // Ends the options, so a source whose name starts with "-" is still taken as the file.
    args.append("--");
    args.append(QFile::encodeName(process.result.source));
    std::vector<char*> argv;
    for (QByteArray& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    QByteArray progressVariable = "VP_PROGRESS_FD=" + QByteArray::number(kProgressFd);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Drops any inherited VP_PROGRESS_FD entry so that the child sees only this one; 15 is the
        // length of "VP_PROGRESS_FD=".
        if (std::strncmp(*entry, "VP_PROGRESS_FD=", 15) != 0) {
            envp.push_back(*entry);
        }
    }
    envp.push_back(progressVariable.data());
    envp.push_back(nullptr);

    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    for (auto& pipe : pipes) {
        // O_CLOEXEC keeps every pipe end out of exec'd programs. In the child the dup2 copies
        // clear that flag, so only the three target descriptors survive the exec.
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            process.result.error = QStringLiteral("cannot start the row: %1")
                                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
            // Closes the pipes made so far; ends still at -1 are skipped by CloseFd.
            for (auto& made : pipes) {
                CloseFd(made[0]);
                CloseFd(made[1]);
            }
            return false;
        }
    }
    // Taken before fork so the child can tell whether it has already been orphaned.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork from here to exec.
        ::setpgid(0, 0);                     // Ctrl-C reaches the rows through this program, once
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // and a row never outlives it
        // The parent may have died before PR_SET_PDEATHSIG took effect; in that case the death
        // signal would never come, so the child quits at once.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        const int targets[3] = {STDOUT_FILENO, STDERR_FILENO, kProgressFd};
        for (int i = 0; i < 3; ++i) {
            // Moved out of the way of the targets first, so that no dup2 overwrites another.
            pipes[i][1] = ::fcntl(pipes[i][1], F_DUPFD_CLOEXEC, 10);
        }
        for (int i = 0; i < 3; ++i) {
            if (pipes[i][1] < 0 || ::dup2(pipes[i][1], targets[i]) < 0) {
                ::_exit(127);
            }
        }
        // The row's process gets an empty standard input instead of the terminal.
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing >= 0) {
            ::dup2(nothing, STDIN_FILENO);
        }
        // The mask is inherited across execve, so any signal blocked in this program would
        // otherwise stay blocked in the row.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        const char message[] = "vellumport-cli: cannot run the row's process\n";
        [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    // errno is kept at once, because the closes below may change it.
    const int forkError = errno;
    // The parent closes its copies of the write ends. Otherwise the pipes would stay open after
    // the child exits, and ReadFrom would never see end of file.
    for (auto& pipe : pipes) {
        CloseFd(pipe[1]);
    }
    if (child < 0) {
        for (auto& pipe : pipes) {
            CloseFd(pipe[0]);
        }
        process.result.error = QStringLiteral("cannot start the row: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(forkError)));
        return false;
    }
    process.pid = child;
    process.out = pipes[0][0];
    process.err = pipes[1][0];
    process.progress = pipes[2][0];
    return true;
}

// Takes in what the row's process wrote on fd; closes fd at its end.
void ReadFrom(int& fd, QByteArray& text) {
    // Reads at most 64 KiB per call; RunRows calls this once per ready descriptor in each pass,
    // and output longer than that is taken over several passes.
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
        text.append(buffer, got);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseFd(fd);
    }
}

void TakeProgress(RowProcess& process) {
    // Only complete lines count, and only the last one matters. Example: "12\n15\n1" sets
    // messagesDone to 15 and keeps "1" for the next read. A line that is not a number gives 0.
    const qsizetype end = process.progressText.lastIndexOf('\n');
    if (end < 0) {
        return;
    }
    const QList<QByteArray> lines = process.progressText.left(end).split('\n');
    process.messagesDone = lines.back().toLongLong();
    process.progressText.remove(0, end + 1);
}

// The row's result from how its process ended and what it reported; stopped: the row was
// handed the user's Stop.
void FinishRow(RowProcess& process, int waitStatus, bool stopped) {
    RowResult& result = process.result;
    // The row's stdout is expected to hold one JSON object with the counts. If it does not parse,
    // report is empty and all three counts are 0.
    const QJsonObject report = QJsonDocument::fromJson(process.outText.trimmed()).object();
    result.saved = report.value(QStringLiteral("saved")).toInteger();
    result.skipped = report.value(QStringLiteral("skipped")).toInteger();
    result.notSaved = report.value(QStringLiteral("notSaved")).toInteger();
    QStringList errors;
    const QByteArray errText = process.errText.trimmed();
    const QJsonDocument errDocument = QJsonDocument::fromJson(errText);
    // A JSON object on stderr is the child's gathered-errors object, which its --json makes it
    // write; any other text is kept whole as one error.
    if (errDocument.isObject()) {
        for (const QJsonValue error :
             errDocument.object().value(QStringLiteral("errors")).toArray()) {
            errors.append(error.toString());
        }
    } else if (!errText.isEmpty()) {
        errors.append(QString::fromUtf8(errText));
    }
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        // The signal goes first among the errors because it explains any others.
        errors.prepend(
            QStringLiteral("the row's process was ended by signal %1 (%2)")
                .arg(QString::number(signal), QString::fromLocal8Bit(::strsignal(signal))));
        result.status = kExitFailure;
    } else {
        const int code = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : kExitFailure;
        // Exit 127 from a failed exec, a usage error, or any other code becomes a failure.
        result.status = code == kExitSuccess || code == kExitSomeNotSaved ? code : kExitFailure;
        // A clean exit with no readable report is still a failure, because nothing shows what was
        // saved.
        if (code == kExitSuccess && report.isEmpty()) {
            result.status = kExitFailure;
            errors.append(QStringLiteral("the row's process gave no report"));
        }
    }
    // A stopped row whose process said nothing gets a reason. Example: 10 saved, 2 skipped and 0
    // not saved give "Stopped by the user after 12 messages."
    if (stopped && result.status == kExitSomeNotSaved && errors.isEmpty()) {
        errors.append(QStringLiteral("Stopped by the user after %1 messages.")
                          .arg(result.saved + result.skipped + result.notSaved));
    }
    result.error = errors.join(u'\n');
}

// The progress line: rows done of all, messages, rate.
class MigrateProgress {
public:
    explicit MigrateProgress(int rows)
        : rows_(rows),
          terminal_(::isatty(STDERR_FILENO) == 1 && Output().verbosity != Verbosity::Quiet) {
        clock_.start();
    }
    ~MigrateProgress() { Clear(); }
    MigrateProgress(const MigrateProgress&) = delete;
    MigrateProgress& operator=(const MigrateProgress&) = delete;

    void Draw(int rowsDone, qint64 messages) {
        if (!terminal_) {
            return;
        }
        const double seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
        QString text =
            QStringLiteral("Migrating: %1/%2 rows done, %3 messages")
                .arg(QString::number(rowsDone), QString::number(rows_), QString::number(messages));
        // The rate is left out for the first half second, when it would swing wildly. Example:
        // 1000 messages after 4 seconds give 250 msg/s, rounded to the nearest whole number.
        if (seconds >= 0.5 && messages > 0) {
            text += QStringLiteral(", %1 msg/s")
                        .arg(QString::number(
                            static_cast<qint64>(static_cast<double>(messages) / seconds + 0.5)));
        }
        // "\r\x1b[K" returns to the start of the line and erases it, so each draw replaces the
        // last one.
        Info(QStringLiteral("\r\x1b[K") + text);
        drawn_ = true;
    }

    // Clearing also happens in the destructor, so the results printed after RunRows never start on
    // the progress line.
    void Clear() {
        if (drawn_) {
            Info(QStringLiteral("\r\x1b[K"));
            drawn_ = false;
        }
    }

private:
    int rows_;
    bool terminal_;
    bool drawn_ = false;
    QElapsedTimer clock_;
};

// Runs the rows, jobs at once, and gives their results in row order.
std::vector<RowResult> RunRows(const std::vector<PlanRow>& plan, const std::vector<int>& rows,
                               const MigrateOptions& options) {
    std::map<int, RowResult> results;
    std::deque<int> pending(rows.begin(), rows.end());
    std::vector<RowProcess> running;
    // One session, opened in this process only, is used to make the missing databases. A failed
    // start is not fatal: each row reports it in place of making its database.
    LNNotesSession session;
    const NsfStatus sessionStatus = session.Initialize();
    StopSignals stopSignals;
    int stopsHandedOn = 0;
    qint64 messagesOfFinishedRows = 0;
    // Sized by the rows chosen to run, which is a single row under --row.
    MigrateProgress progress(static_cast<int>(rows.size()));
    QElapsedTimer sinceDraw;
    sinceDraw.start();

    // Every finished row, whether started, refused or stopped before starting, goes through here
    // exactly once. The progress line is cleared first so that the errors and the row line are not
    // written over it.
    const auto finish = [&](RowResult result) {
        progress.Clear();
        // Every error of the row, each naming the row: the messages not saved among them.
        for (const QString& line : result.error.split(u'\n', Qt::SkipEmptyParts)) {
            Err(QStringLiteral("vellumport-cli: row %1 (%2): %3\n")
                    .arg(QString::number(result.row), result.source, line));
        }
        if (!options.json) {
            Out(RowLine(result));
        }
        // LogPath was removed before the row started, so a log found here was written by this
        // run's process.
        if (!options.logDir.isEmpty() && !QFileInfo::exists(LogPath(options, result.row))) {
            // The row's process kept no log of its own (it never ran, or it was killed).
            QString error;
            if (!WriteLogFile(LogPath(options, result.row),
                              {QStringLiteral("Row %1 (%2 -> %3) did not finish: %4")
                                   .arg(QString::number(result.row), result.source, result.database,
                                        result.error)},
                              &error)) {
                Err(QStringLiteral("vellumport-cli: %1\n").arg(error));
            }
        }
        // Kept in a map keyed by row so the results come out in row order, whatever order the rows
        // end in.
        results.emplace(result.row, std::move(result));
    };

    while (!pending.empty() || !running.empty()) {
        if (stopsReceived > 0) {
            // After a stop no pending row starts. Each one is finished at once as incomplete,
            // status 3, not as a failure.
            while (!pending.empty()) {
                RowResult result;
                result.row = pending.front();
                result.source = plan[static_cast<size_t>(result.row)].source;
                result.database = plan[static_cast<size_t>(result.row)].database;
                result.status = kExitSomeNotSaved;
                result.error = QStringLiteral("Stopped by the user before the row started.");
                pending.pop_front();
                finish(std::move(result));
            }
            // Each stop received is handed on once, even if several arrived between passes. The
            // rows lead their own process groups, so a terminal's Ctrl-C reaches them only through
            // this.
            for (; stopsHandedOn < stopsReceived; ++stopsHandedOn) {
                for (const RowProcess& process : running) {
                    ::kill(process.pid, SIGINT);
                }
            }
        }
        while (!pending.empty() && static_cast<int>(running.size()) < options.jobs) {
            RowProcess process;
            process.result.row = pending.front();
            pending.pop_front();
            const PlanRow& row = plan[static_cast<size_t>(process.result.row)];
            process.result.source = row.source;
            process.result.database = row.database;
            if (!options.logDir.isEmpty()) {
                // Removed before the row starts, so the check in finish tells a log of this run
                // from one left by an earlier run.
                QFile::remove(LogPath(options, process.result.row));  // a log of an earlier run
            }
            // A row whose mailbox is missing makes no database.
            process.result.error =
                !QFileInfo::exists(row.source)
                    ? QStringLiteral("cannot open %1: no such file").arg(row.source)
                : sessionStatus != kNsfOk ? QStringLiteral("cannot make the database %1: %2")
                                                .arg(row.database, NsfStatusText(sessionStatus))
                                          : MakeDatabaseIfMissing(row.database, session);
            if (process.result.error.isEmpty() && StartRow(process, options)) {
                running.push_back(std::move(process));
            } else {
                finish(std::move(process.result));
            }
        }
        // With no rows running, the start loop above has already emptied pending (jobs is at least
        // 1), so this ends the loop.
        if (running.empty()) {
            continue;
        }

        // Rebuilt each pass, because descriptors are closed and rows come and go between passes.
        std::vector<pollfd> fds;
        for (RowProcess& process : running) {
            for (const int fd : {process.out, process.err, process.progress}) {
                if (fd >= 0) {
                    fds.push_back(pollfd{fd, POLLIN, 0});
                }
            }
        }
        // An EINTR, such as from Ctrl-C, just goes on to the next pass, where the stop is handled.
        // Any other poll error ends the loop with the running rows left as they are.
        if (!fds.empty() && ::poll(fds.data(), fds.size(), kRedrawMilliseconds) < 0 &&
            errno != EINTR) {
            break;
        }
        const auto ready = [&fds](int fd) {
            return std::any_of(fds.begin(), fds.end(), [fd](const pollfd& entry) {
                // POLLHUP and POLLERR count as ready so that ReadFrom can see the end and close
                // the descriptor.
                return entry.fd == fd && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            });
        };
        for (RowProcess& process : running) {
            // Looked up before reading: a descriptor closed here may be reused by the next.
            const bool outReady = process.out >= 0 && ready(process.out);
            const bool errReady = process.err >= 0 && ready(process.err);
            const bool progressReady = process.progress >= 0 && ready(process.progress);
            if (outReady) {
                ReadFrom(process.out, process.outText);
            }
            if (errReady) {
                ReadFrom(process.err, process.errText);
            }
            if (progressReady) {
                ReadFrom(process.progress, process.progressText);
                TakeProgress(process);
            }
        }
        // A row is waited for only after all three of its pipes have closed. waitpid then blocks
        // until that process exits, and it is retried when a signal interrupts it.
        for (auto it = running.begin(); it != running.end();) {
            if (it->Open()) {
                ++it;
                continue;
            }
            int status = 0;
            while (::waitpid(it->pid, &status, 0) < 0 && errno == EINTR) {
            }
            // A row counts as stopped once any stop has been handed on, even if the row had
            // already finished its work.
            FinishRow(*it, status, stopsHandedOn > 0);
            // The larger of the last progress count and the report's total. Either one may lag or
            // be missing for a row that was killed.
            messagesOfFinishedRows += std::max(
                it->messagesDone, it->result.saved + it->result.skipped + it->result.notSaved);
            finish(std::move(it->result));
            it = running.erase(it);
        }
        // Redrawn at most once per interval. The count adds the finished rows' totals to the
        // running rows' latest progress.
        if (sinceDraw.elapsed() >= kRedrawMilliseconds) {
            qint64 messages = messagesOfFinishedRows;
            for (const RowProcess& process : running) {
                messages += process.messagesDone;
            }
            // results.size() also counts rows that were refused or stopped before they started.
            progress.Draw(static_cast<int>(results.size()), messages);
            sinceDraw.restart();
        }
    }
    std::vector<RowResult> ordered;
    for (auto& [row, result] : results) {
        ordered.push_back(std::move(result));
    }
    return ordered;
}

int CoreCount() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // The affinity mask gives the cores this process may actually use, which can be fewer than the
    // machine has. The online processor count, at least 1, is the fallback.
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        return CPU_COUNT(&cpus);
    }
    return std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

// A whole number from min on; nullopt otherwise.
std::optional<int> NumberFrom(const QString& text, int min) {
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt refuses text that is not a number, and such text gives nullopt just as a number below
    // min does.
    return ok && value >= min ? std::optional<int>(value) : std::nullopt;
}

int RunMigrate(const QStringList& args) {
    MigrateOptions options;
    options.jobs = CoreCount();
    QStringList plans;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Checked before ++i. A trailing --jobs, --row or --log-dir with no value is refused
        // instead of reading past the end.
        const bool hasValue = i + 1 < args.size();
        if (arg == QStringLiteral("--jobs")) {
            const std::optional<int> jobs = hasValue ? NumberFrom(args.at(++i), 1) : std::nullopt;
            if (!jobs) {
                return UsageError(QStringLiteral("--jobs needs a number from 1 on"));
            }
            options.jobs = *jobs;
        } else if (arg == QStringLiteral("--row")) {
            options.row = hasValue ? NumberFrom(args.at(++i), 0) : std::nullopt;
            if (!options.row) {
                return UsageError(QStringLiteral("--row needs a row number from 0 on"));
            }
        } else if (arg == QStringLiteral("--log-dir")) {
            if (!hasValue) {
                return UsageError(QStringLiteral("--log-dir needs a folder"));
            }
            // Made absolute here, so that each row's log path names the same folder in every row's
            // process.
            options.logDir = QFileInfo(args.at(++i)).absoluteFilePath();
        } else if (arg == QStringLiteral("--json")) {
            options.json = true;
        } else if (arg == QStringLiteral("--html-body")) {
            options.htmlBody = true;
        } else if (arg == QStringLiteral("--gmail-labels")) {
            options.gmailLabels = true;
        } else if (arg == QStringLiteral("--")) {
            // Everything after "--" is taken as a plan name, so a plan whose name starts with "-"
            // can still be given.
            plans.append(args.mid(i + 1));
            break;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            return UsageError(QStringLiteral("unknown option '%1'").arg(arg));
        } else {
            plans.append(arg);
        }
    }
    if (plans.size() != 1) {
        return UsageError(QStringLiteral("migrate needs one plan file"));
    }
    options.planPath = plans.front();
    const Plan plan = ReadPlan(options.planPath);
    if (plan.status != 0) {
        // ReadPlan has already written the error.
        return plan.status;
    }
    std::vector<int> rows;
    if (options.row) {
        // Example: a plan with 3 rows refuses --row 3 and names "(0 to 2)" as the valid range.
        if (*options.row >= static_cast<int>(plan.rows.size())) {
            return UsageError(QStringLiteral("--row %1: %2 has %3 rows (0 to %4)")
                                  .arg(QString::number(*options.row), options.planPath,
                                       QString::number(plan.rows.size()),
                                       QString::number(static_cast<int>(plan.rows.size()) - 1)));
        }
        rows.push_back(*options.row);
    } else {
        for (int row = 0; row < static_cast<int>(plan.rows.size()); ++row) {
            rows.push_back(row);
        }
    }
    if (!options.logDir.isEmpty() && !QDir().mkpath(options.logDir)) {
        Err(QStringLiteral("vellumport-cli: cannot make the log folder %1\n").arg(options.logDir));
        return kExitFailure;
    }

    const std::vector<RowResult> results = RunRows(plan.rows, rows, options);
    bool failed = false;
    bool incomplete = false;
    QJsonArray rowsJson;
    for (const RowResult& result : results) {
        // An empty plan runs nothing and has no results, so it counts as complete and exits 0.
        failed = failed || result.status == kExitFailure;
        incomplete = incomplete || !result.Complete();
        rowsJson.append(RowJson(result));
    }
    if (options.json) {
        Out(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("rows"), rowsJson},
                                                        {QStringLiteral("complete"), !incomplete}})
                                  .toJson(QJsonDocument::Compact)) +
            u'\n');
    }
    // A row that could not run outweighs rows that are only incomplete: one failed row and one
    // incomplete row give 1.
    return failed ? kExitFailure : incomplete ? kExitSomeNotSaved : kExitSuccess;
}

// Adds migrate to the registry during static initialization, before main looks it up.
const CliRegistration registration{CliCommand{
    QStringLiteral("migrate"),
    QStringLiteral("migrate PLAN.tsv [--jobs N] [--row K] [--json] [--html-body] [--gmail-labels] "
                   "[--log-dir DIR]"),
    QStringLiteral(
        "Converts each row of the plan, \"SOURCE<TAB>DATABASE\" (lines starting with \"#\" and\n"
        "blank lines are not rows; relative paths are relative to the plan's folder), as\n"
        "convert --into DATABASE --resume SOURCE does, each row in a process of its own:\n"
        "the database is made when missing (its folder too), otherwise resumed, so a row\n"
        "cut short is finished by running it again. A line without a tab or with an empty\n"
        "field, and two rows naming the same database, are refused before anything runs.\n"
        "--jobs runs N rows at once (the number of cores); --row runs only row K\n"
        "(0-based: for $SLURM_ARRAY_TASK_ID, $JOB_COMPLETION_INDEX, GNU parallel's {}).\n"
        "--html-body and --gmail-labels are passed to each row's convert.\n"
        "--log-dir keeps each row's log as DIR/<row>.log. Prints one line per row, or with\n"
        "--json {\"rows\": [{\"row\", \"source\", \"database\", \"saved\", \"skipped\", "
        "\"notSaved\",\n"
        "\"complete\", \"status\", \"error\"}], \"complete\"}. Exit status 0 when every row\n"
        "completed, 3 when some messages were not saved, 1 when a row could not run (the\n"
        "other rows still run), 2 when the plan or the options are refused. Ctrl-C stops\n"
        "the running rows after the message in hand and starts no more."),
    &RunMigrate}};

}  // namespace

}  // namespace vp::cli
