/*
 * Shows a running job on the command line. TerminalJobHost takes the job's window messages and
 * host calls, rewords or drops log lines meant for the window, and echoes the rest through Info or
 * Err by verbosity. It keeps one progress line that it redraws in place, clearing it before every
 * echoed line and redrawing it after, so the two never mix. A range in Messages units also feeds a
 * running message total to the pipe named by VP_PROGRESS_FD. SetProgressLabel must come before the
 * range it describes, because the unit is read when the range arrives.
 */
#include "cli/terminal_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>

#include "cli/cli_command.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_sources.h"
#include "mailbox/scan_job.h"
#include "nsfexport/save_log_lines.h"
#include "reports/log_file.h"

namespace vp::cli {

namespace {

// How often the progress line is redrawn at most.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// Rate and time left are shown once the job has run this long.
constexpr double kSteadyAfterSeconds = 0.5;

// "1:05" or "2:03:07".
QString DurationText(std::int64_t seconds) {
    // Hours appear only from 3600 s on: 65 gives 1:05 and 3727 gives 1:02:07; the leading field is
    // not padded.
    const auto two = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); };
    if (seconds >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(QString::number(seconds / 3600), two(seconds / 60 % 60), two(seconds % 60));
    }
    return QStringLiteral("%1:%2").arg(QString::number(seconds / 60), two(seconds % 60));
}

// PerMille shows a whole percent by integer division (437 of 1000 gives 43%). After half a second
// with progress the rate is done/elapsed: 200 of 1000 messages after 4 s gives 50 msg/s and 800/50
// = 16 s, shown as "0:16 left".
QString ProgressLineText(const QString& label, ProgressUnit unit, std::int64_t done,
                         std::int64_t total, double elapsed) {
    QString text = label + QStringLiteral(": ");
    if (unit == ProgressUnit::PerMille) {
        text += QString::number(total > 0 ? done * 100 / total : 0) + u'%';
    } else {
        text += QStringLiteral("%1/%2 messages").arg(done).arg(total);
    }
    if (elapsed >= kSteadyAfterSeconds && done > 0) {
        const double rate = static_cast<double>(done) / elapsed;
        if (unit == ProgressUnit::Messages) {
            text += QStringLiteral(", %1 msg/s").arg(static_cast<std::int64_t>(rate + 0.5));
        }
        const auto left = static_cast<std::int64_t>(static_cast<double>(total - done) / rate + 0.5);
        text += QStringLiteral(", %1 left").arg(DurationText(left));
    }
    return text;
}

// The descriptor named by VP_PROGRESS_FD when it is a pipe that migrate handed over, else -1.
int ProgressPipe() {
    bool number = false;
    const int fd = qEnvironmentVariable("VP_PROGRESS_FD").toInt(&number);
    struct stat info {};
    // Rejects a missing or non-numeric value, descriptors 0 to 2, and any descriptor that fstat
    // fails on or that is not a FIFO.
    if (!number || fd <= STDERR_FILENO || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return -1;
    }
    return fd;
}

bool IsNotSavedCountLine(const QString& text) {
    // The first word is read as the count and the whole text must equal the line made for it, so a
    // count of 0 or other wording never matches.
    const qint64 count = text.section(u' ', 0, 0).toLongLong();
    return count > 0 && text == MessagesNotSavedCountLine(count);
}

}  // namespace

// Drawing needs stderr to be a terminal and output not quiet; the pipe is found independently, so
// it gets progress even when nothing is drawn.
TerminalJobHost::TerminalJobHost(RunningFlag& flag)
    : JobHost(flag),
      terminal_(::isatty(STDERR_FILENO) == 1 && Output().verbosity != Verbosity::Quiet),
      progressFd_(ProgressPipe()) {}

// A forced last report gives the pipe the final total before the line is erased.
TerminalJobHost::~TerminalJobHost() {
    ReportProgress(true);
    ClearLine();
}

// Lines with these openings go to Err and are echoed at every verbosity.
bool TerminalJobHost::IsErrorText(const QString& text) {
    return text.startsWith(QStringLiteral("Could not open ")) ||
           text.startsWith(QStringLiteral("Could not read ")) ||
           text.startsWith(QStringLiteral("No mailbox found in ")) ||
           text.startsWith(QStringLiteral("Message not saved: ")) ||
           (text.startsWith(QStringLiteral("Message ")) &&
            text.contains(QStringLiteral(" could not be read: "))) ||
           IsNotSavedCountLine(text) ||
           text.startsWith(QStringLiteral("Saving process stopped at ")) ||
           text.startsWith(QStringLiteral("The database is in use by another program: ")) ||
           text.startsWith(DatabaseNotCreatedText());
}

bool TerminalJobHost::IsPerMessageLine(const QString& line) {
    // Besides the messages, a walk's line for every mailbox it found.
    return line.endsWith(QStringLiteral("]  is saving....")) ||
           (line.startsWith(QStringLiteral("Found ")) &&
            line.contains(QStringLiteral("): Notes folder \"")));
}

void TerminalJobHost::Send(WindowMessage message, std::int64_t wParam, std::int64_t lParam) {
    switch (message) {
        // The appended text is kept for SaveLog only while keepLog_ is set, and is always
        // remembered as lastLogLine_ for Notice.
        case WM_APPEND_LOG:
            if (keepLog_) {
                logLines_.append(pendingLogLine);
            }
            lastLogLine_ = pendingLogLine;
            EchoLogLine(pendingLogLine);
            break;
        case WM_PROGRESS_RANGE:
            // A messages range adds its progress to messagesBefore_ before being replaced, so the
            // reported total grows across ranges: 120 done in one and 30 in the next report 150.
            if (rangeInMessages_) {
                messagesBefore_ += std::max(std::int64_t{0}, position_ - lower_);
            }
            rangeInMessages_ = unit_ == ProgressUnit::Messages;
            lower_ = wParam;
            upper_ = lParam;
            // Position restarts at lower, rangeStart_ restarts the rate clock, and a false
            // drawnOnce_ lets the first position draw at once.
            position_ = wParam;
            rangeStart_ = Clock::now();
            drawnOnce_ = false;
            shown_ = true;
            break;
        case WM_PROGRESS_POS:
            Progress(wParam);
            break;
        case WM_SET_STATUS_TEXT:
            if (unit_ == ProgressUnit::Status) {
                drawnOnce_ = false;  // a new step is drawn at once
                DrawLine(false);
            }
            break;
        default:
            break;  // status text, tabs and previews have nothing to show on a terminal
    }
}

QString TerminalJobHost::ShellLine(const QString& line) const {
    if (line == ScanCompletedText()) {
        // The completion line becomes the last mailbox entry's path and count, e.g. "Scanned
        // a.mbox: 1 message."; without sources_ or its scanner the line is dropped.
        if (sources_ == nullptr || sources_->mailboxEntries.empty() ||
            !sources_->mailboxEntries.back().scanner) {
            return QString();
        }
        const MailboxEntry& entry = sources_->mailboxEntries.back();
        const std::uint64_t count = entry.scanner->MessageCount();
        return QStringLiteral("Scanned %1: %2 %3.")
            .arg(entry.path, QString::number(count),
                 count == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
    }
    // The shell user named the file, and the progress line shows the scan and the listing.
    if (line.endsWith(QStringLiteral(" File is selected.")) ||
        line == QStringLiteral("Processing File.") ||
        (line.startsWith(QStringLiteral("Please wait while ")) &&
         line.endsWith(QStringLiteral(" folder is scanning...."))) ||
        line == QStringLiteral("Displaying email items.") ||
        line == QStringLiteral("Click on emails items to see preview.")) {
        return QString();
    }
    return line;
}

void TerminalJobHost::EchoLogLine(const QString& logLine) {
    const QString line = ShellLine(logLine);
    if (line.isEmpty()) {
        return;
    }
    const bool error = IsErrorText(line);
    const Verbosity verbosity = Output().verbosity;
    // Lines are dropped when quiet, and per-message lines when normal, unless they are errors.
    if (!error && (verbosity == Verbosity::Quiet ||
                   (verbosity == Verbosity::Normal && IsPerMessageLine(line)))) {
        return;
    }
    // The progress line is wiped before the log line and redrawn with force after it, so the two
    // never share a row.
    ClearLine();
    error ? Err(line + u'\n') : Info(line + u'\n');
    DrawLine(true);
}

NoticeAnswer TerminalJobHost::Notice(const QString& text, NoticeIcon, NoticeButtons buttons) {
    // A notice that repeats the last log line, or begins with it, has been shown already
    // in that part; so has one whose every line the log line holds.
    QString rest = text;
    // E.g. a last log line "Could not open a.mbox" and a notice "Could not open a.mbox\nIs it in
    // use?" leave rest as "Is it in use?".
    if (!lastLogLine_.isEmpty() && rest.startsWith(lastLogLine_ + u'\n')) {
        rest = rest.sliced(lastLogLine_.size() + 1).trimmed();
    }
    const QStringList lines = rest.split(u'\n', Qt::SkipEmptyParts);
    const bool saidByLogLine =
        !lines.isEmpty() && std::all_of(lines.begin(), lines.end(), [&](const QString& line) {
            return lastLogLine_.contains(line);
        });
    if (!rest.isEmpty() && lastLogLine_ != rest && !saidByLogLine) {
        QStringList shellLines;
        // Blank lines are kept as separators, lines that ShellLine drops are left out, and the
        // repeat test below runs on the result.
        for (const QString& line : rest.split(u'\n')) {
            if (const QString shell = ShellLine(line); !shell.isEmpty() || line.isEmpty()) {
                shellLines.append(shell);
            }
        }
        rest = shellLines.join(u'\n').trimmed();
    }
    if (!rest.isEmpty() && lastLogLine_ != rest && !saidByLogLine) {
        ClearLine();
        // Err or Info is chosen from the original text, not from rest.
        IsErrorText(text) ? Err(rest + u'\n') : Info(rest + u'\n');
        DrawLine(true);
    }
    // No question is asked on a terminal: an Ok notice answers Ok, and any other button set
    // answers Yes.
    return buttons == NoticeButtons::Ok ? NoticeAnswer::Ok : NoticeAnswer::Yes;
}

void TerminalJobHost::ShowProgress(bool visible) {
    shown_ = visible;
    if (!visible) {
        ClearLine();
    }
}

void TerminalJobHost::SetProgressRange(int lower, int upper) {
    Send(WM_PROGRESS_RANGE, lower, upper);
}

void TerminalJobHost::SetProgressPos(int position) {
    Progress(position);
}

void TerminalJobHost::SetProgressLabel(const QString& label, ProgressUnit unit) {
    label_ = label;
    unit_ = unit;
}

bool TerminalJobHost::SaveLog(const QString& path) {
    QString error;
    // Only lines kept while keepLog_ was set are written; on failure the writer's error goes to
    // Err and nothing is logged.
    if (!WriteLogFile(path, logLines_, &error)) {
        Err(error + u'\n');
        return false;
    }
    AppendLog(LogSavedText());
    Notice(LogSavedText(), NoticeIcon::Information, NoticeButtons::Ok);
    return true;
}

void TerminalJobHost::Progress(std::int64_t position) {
    position_ = position;
    // The first position of a job and its last are always drawn; the rest a few times a second.
    DrawLine(!drawnOnce_ || position >= upper_);
    // Reaching upper_ forces the report too, so the pipe gets the end of every range.
    ReportProgress(position >= upper_);
}

// The total is messagesBefore_ plus this range's progress; nothing is written when it has not
// changed or, unless forced, when under 250 ms have passed since the last write.
void TerminalJobHost::ReportProgress(bool force) {
    if (progressFd_ < 0 || !rangeInMessages_) {
        return;
    }
    const std::int64_t done = messagesBefore_ + std::max(std::int64_t{0}, position_ - lower_);
    const Clock::time_point now = Clock::now();
    if (done == messagesReported_ || (!force && now - lastReport_ < kRedrawInterval)) {
        return;
    }
    lastReport_ = now;
    messagesReported_ = done;
    const QByteArray line = QByteArray::number(static_cast<qint64>(done)) + '\n';
    if (::write(progressFd_, line.constData(), static_cast<size_t>(line.size())) != line.size()) {
        progressFd_ = -1;  // the reader went away: the job goes on without it
    }
}

void TerminalJobHost::DrawLine(bool force) {
    if (unit_ == ProgressUnit::Status) {
        DrawStatusLine(force);
        return;
    }
    // Nothing is drawn without a terminal, while hidden, or without a range whose upper is above
    // its lower.
    if (!terminal_ || !shown_ || upper_ <= lower_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!force && now - lastDraw_ < kRedrawInterval) {
        return;
    }
    lastDraw_ = now;
    drawnOnce_ = true;
    drawn_ = true;
    // E.g. lower 10, upper 110: position 5 shows 0% and position 130 shows 100%.
    const std::int64_t done = std::clamp(position_ - lower_, std::int64_t{0}, upper_ - lower_);
    const double elapsed = std::chrono::duration<double>(now - rangeStart_).count();
    const QString label = label_.isEmpty() ? QStringLiteral("Working") : label_;
    // A carriage return and ESC [K erase the row, so each draw overwrites the last one without a
    // newline.
    Info(QStringLiteral("\r\x1b[K") +
         ProgressLineText(label, unit_, done, upper_ - lower_, elapsed));
}

// Appends the percent while a range is shown: position 3 in a range of 0 to 8 gives " (37%)".
void TerminalJobHost::DrawStatusLine(bool force) {
    if (!terminal_ || statusText.isEmpty()) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!force && now - lastDraw_ < kRedrawInterval) {
        return;
    }
    lastDraw_ = now;
    drawn_ = true;
    QString text = statusText;
    if (shown_ && upper_ > lower_) {
        const std::int64_t done = std::clamp(position_ - lower_, std::int64_t{0}, upper_ - lower_);
        text += QStringLiteral(" (%1%)").arg(done * 100 / (upper_ - lower_));
    }
    Info(QStringLiteral("\r\x1b[K") + text);
}

void TerminalJobHost::ClearLine() {
    // Resetting drawn_ makes repeated clears print nothing until something is drawn again.
    if (terminal_ && drawn_) {
        Info(QStringLiteral("\r\x1b[K"));
        drawn_ = false;
    }
}

}  // namespace vp::cli
