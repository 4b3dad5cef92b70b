// Save benchmark: converts a generated mailbox into a new Notes database and compares the rate
// and peak memory with the bare parse of the same messages, in the same run.
//
//   save_bench generate FILE MEGABYTES [mixed|text]
//                                        writes a mailbox of about that size: "mixed" (the
//                                        default) is half plain text, 30% HTML alternatives
//                                        and 20% with one 2-60 KB attachment; "text" is
//                                        plain text only
//   save_bench run FILE [ROUNDS]         alternates parse and convert runs, ROUNDS each (3)
//
// Every measured run is a child process of its own, so its peak resident memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "app/job_host.h"
#include "mailbox_generator.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_sources.h"
#include "nsfexport/notes_target.h"
#include "nsfexport/save_job.h"
#include "nsfexport/save_options.h"
#include "platform/mime/message.h"
#include "platform/mime/message_component.h"
#include "reader/content_type_fix_up.h"
#include "reader/message_loader.h"

namespace {

using vp::JobHost;

// A host that shows nothing: the benchmark measures the job, not a terminal.
class QuietHost : public JobHost {
public:
    // Ties the host to the caller's running flag. Every other override does nothing or answers at
    // once, so a job run through it never waits on a dialog or draws progress.
    explicit QuietHost(vp::RunningFlag& flag) : JobHost(flag) {}
    void Send(vp::WindowMessage, std::int64_t, std::int64_t) override {}
    // Runs the hand-over inline on the calling thread, so work a job passes to the window finishes
    // before the call returns.
    void RunOnUi(const std::function<void()>& fn) override { fn(); }
    vp::NoticeAnswer Notice(const QString&, vp::NoticeIcon, vp::NoticeButtons) override {
        // Any question a job asks is answered Ok, so the save never stops for input.
        return vp::NoticeAnswer::Ok;
    }
    void ShowProgress(bool) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
};

// Twenty-four short words that generated bodies and subjects are built from. Words picks among
// them uniformly, and subjects pick by message number.
const char* const kWords[] = {"the",      "report",   "meeting",  "quarter",  "figures",  "please",
                              "review",   "attached", "budget",   "project",  "status",   "update",
                              "monday",   "thanks",   "regards",  "schedule", "draft",    "final",
                              "customer", "invoice",  "shipping", "order",    "question", "answer"};

// Appends random words until the text reaches at least the asked size. It can overshoot by one
// word and its separator, and a final line feed is always added.
QByteArray Words(std::mt19937& rng, int bytes) {
    QByteArray text;
    std::uniform_int_distribution<int> pick(0, int(std::size(kWords)) - 1);
    int line = 0;
    while (text.size() < bytes) {
        const char* word = kWords[pick(rng)];
        text += word;
        line += int(qstrlen(word)) + 1;
        if (line > 70) {
            text += '\n';
            line = 0;
        } else {
            text += ' ';
        }
    }
    // The final line feed makes the body end a line, so a boundary line appended right after it
    // starts on its own line.
    return text + '\n';
}

// kind "text": plain text messages only. "mixed": half plain text, 30% multipart/alternative
// (the text and an HTML version of it), 20% multipart/mixed with one attachment of 2 to 60 KB.
int Generate(const QString& path, qint64 megabytes, const QString& kind) {
    // Any kind other than text or mixed is refused with exit code 2, the same code main returns
    // for bad usage.
    const bool mixed = kind == QStringLiteral("mixed");
    if (!mixed && kind != QStringLiteral("text")) {
        std::fprintf(stderr, "unknown kind %s: text or mixed\n", qPrintable(kind));
        return 2;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    // A fixed seed makes repeated generates of the same size and kind write the same messages with
    // the same library.
    std::mt19937 rng(20260101);
    std::uniform_int_distribution<int> bodySize(1500, 4000);
    std::uniform_int_distribution<int> attachmentSize(2 * 1024, 60 * 1024);
    // The size is checked before each message, so the last message carries the file past the
    // target; e.g. 10 MB writes until at least 10485760 bytes.
    const qint64 target = megabytes * 1024 * 1024;
    qint64 count = 0;
    while (file.size() < target) {
        ++count;
        QByteArray m;
        // Sender numbers cycle through 97 values and the extra recipient through 13, so addresses
        // repeat across the mailbox. Every third message also gets a Cc.
        m += "From sender" + QByteArray::number(count % 97) +
             "@example.org Mon Jan  5 10:00:00 2009\n";
        m += "From: Sender " + QByteArray::number(count % 97) + " <sender" +
             QByteArray::number(count % 97) + "@example.org>\n";
        m += "To: Receiver <receiver@example.org>, other" + QByteArray::number(count % 13) +
             "@example.org\n";
        if (count % 3 == 0) {
            m += "Cc: copy@example.org\n";
        }
        m += "Subject: Message " + QByteArray::number(count) + " about the " +
             kWords[count % std::size(kWords)] + "\n";
        // The minute 10 + count % 50 runs from 10 to 59, so the Date header stays valid for every
        // count.
        m += "Date: Mon, 05 Jan 2009 10:" + QByteArray::number(10 + count % 50) + ":00 +0000\n";
        m += "Message-ID: <" + QByteArray::number(count) + "@bench.example.org>\n";
        m += "MIME-Version: 1.0\n";
        const QByteArray body = Words(rng, bodySize(rng));
        // Example: message 7 has slot 7 and in mixed mode becomes an alternative. Message 18 has
        // slot 8 and carries an attachment. In text mode every slot is plain.
        const int slot = static_cast<int>(count % 10);  // 0-4 plain, 5-7 alternative, 8-9 file
        if (!mixed || slot < 5) {
            m += "Content-Type: text/plain; charset=us-ascii\n\n" + body;
        } else if (slot < 8) {
            // The HTML part is declared quoted-printable, so its attribute's equals sign is
            // written as =3D. The generated words hold no equals signs, so the body needs no
            // further encoding.
            m += "Content-Type: multipart/alternative; boundary=\"a1\"\n\n--a1\n"
                 "Content-Type: text/plain; charset=us-ascii\n\n" +
                 body +
                 "--a1\nContent-Type: text/html; charset=us-ascii\n"
                 "Content-Transfer-Encoding: quoted-printable\n\n"
                 "<html><body><p style=3D\"margin:0\">" +
                 body + "</p></body></html>\n--a1--\n";
        } else {
            // Attachment bytes cover the full byte range, so the part is written base64-encoded.
            QByteArray blob(attachmentSize(rng), '\0');
            for (char& c : blob) {
                c = char(rng() & 0xff);
            }
            m += "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\n"
                 "Content-Type: text/plain; charset=us-ascii\n\n" +
                 body + "--b1\nContent-Type: application/octet-stream; name=\"data" +
                 QByteArray::number(count) +
                 ".bin\"\nContent-Disposition: attachment; filename=\"data" +
                 QByteArray::number(count) + ".bin\"\nContent-Transfer-Encoding: base64\n\n" +
                 vp::bench::Base64Lines(blob) + "--b1--\n";
        }
        // The blank line ends the message before the next From separator line.
        m += '\n';
        file.write(m);
    }
    // Reports the real size, which exceeds the target by up to one message.
    std::printf("wrote %lld %s messages, %lld bytes to %s\n", count, qPrintable(kind), file.size(),
                qPrintable(path));
    return 0;
}

// Declared ahead because BareParse and Convert call it before its definition below.
void ResetPeak();

// The outcome of one measured run. InChild copies it raw through a pipe, so it holds only plain
// values.
struct Result {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system: what the run costs whatever else the machine runs
    long long messages = 0;
    long long peakKb = 0;
};

// Returns null when the file cannot be opened or scanned; BareParse then counts zero messages.
std::unique_ptr<vp::CMailboxFile> Scan(const QString& path) {
    auto scanner = std::make_unique<vp::CMailboxFile>();
    if (!scanner->OpenSource(path) || !scanner->ScanMbox()) {
        return nullptr;
    }
    return scanner;
}

// The peer: every message cut out, fixed up and parsed, with the properties the writer reads.
Result BareParse(const QString& path) {
    Result result;
    QElapsedTimer timer;
    timer.start();
    // The scan falls inside the timed span but before ResetPeak, so its time counts toward the
    // rate while its memory does not count toward the peak.
    std::unique_ptr<vp::CMailboxFile> scanner = Scan(path);
    ResetPeak();
    const std::uint64_t count = scanner ? scanner->MessageCount() : 0;
    qint64 sink = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        QByteArray bytes;
        if (!scanner->ReadBlock(i, bytes)) {
            continue;
        }
        // A block read back can begin with the line feed that precedes its separator. That byte is
        // dropped so the message starts at its From line.
        if (!bytes.isEmpty() && bytes.front() == '\n') {
            bytes.remove(0, 1);
        }
        bytes = vp::FixUpContentType(std::move(bytes));
        // Messages the MIME library rejects are skipped and not counted, so the rate uses only
        // parsed messages.
        try {
            std::unique_ptr<vp::mime::Message> message = vp::mime::Message::OpenBytes(bytes);
            // Sums the sizes of what is read into sink, so each read result has a use.
            sink += message->To().size() + message->From().size() + message->CC().size() +
                    message->BCC().size() + message->Subject().size();
            sink += vp::MessageDate(*message).value_or(0) > 0 ? 1 : 0;
            message->SetAutoGenerateTextBody(true);
            sink += message->TextBody().size();
            const vp::mime::BodyParts& parts = message->Attachments();
            // Attachment items are numbered from 1 through Count inclusive.
            for (long p = 1; p <= parts.Count(); ++p) {
                sink += parts.Item(p)->FileName().size();
            }
            ++result.messages;
        } catch (const vp::mime::MimeError&) {
        }
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (sink == 42) {
        std::puts("");  // keeps the reads
    }
    return result;
}

// Builds by hand the state a user's choice would leave, then runs the save job into a fresh
// temporary folder. That state is one mailbox entry and a tree holding the file with one folder
// under it, both with data 1 and the file ticked.
Result Convert(const QString& path, const QString& templatePath) {
    Result result;
    QTemporaryDir out(QDir::tempPath() + QStringLiteral("/save-bench-XXXXXX"));
    QElapsedTimer timer;
    timer.start();
    vp::RunningFlag running;
    QuietHost host(running);
    vp::MailboxSources sources;
    vp::FolderTreeModel tree;
    vp::MailboxEntry entry;
    entry.scanner = Scan(path);
    ResetPeak();
    entry.path = path;
    sources.mailboxEntries.push_back(std::move(entry));
    const vp::TreeItem file = tree.InsertItem(path, 1, 1, vp::kNoTreeItem);
    tree.SetItemData(file, 1);
    const vp::TreeItem folder =
        tree.InsertItem(QStringLiteral("bench.mbox(1)"), 0, 0, file, vp::InsertPosition::First);
    tree.SetItemData(folder, 1);
    tree.SetItemTicked(file, true);
    vp::SaveOptions options{out.path() + u'/', 0, 0};
    vp::NotesTarget target;
    target.templatePath = templatePath;
    // The Notes session starts inside the timed span, so its cost counts toward the convert rate.
    target.StartNotesSession();
    vp::SaveJob job(host, sources, tree, options, target);
    job.RunSaveJob();
    // The rate uses the job's saved count, so messages the job does not save lower it.
    result.messages = job.SavedCount();
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    return result;
}

// The mapped scan makes the whole file resident for a moment; the measured peak is that of the
// work after the scan ("5" resets the high-water mark to the current resident size).
void ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// Returns the resident high-water mark in kB from the process status, e.g. "VmHWM:   51234 kB"
// gives 51234. Returns 0 when the file or line is absent.
long long PeakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                return line.mid(6).trimmed().split(' ').first().toLongLong();
            }
        }
    }
    return 0;
}

// Runs one measurement in a child process and reads its result back through a pipe.
Result InChild(const std::function<Result()>& run) {
    // The child writes one Result into the pipe and leaves with _exit, skipping exit handlers and
    // static destructors it inherited through fork. The parent reads that Result back.
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Peak memory and CPU time are read in the child after the run, so they cover this
        // measurement's process alone.
        Result r = run();
        r.peakKb = PeakKb();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        (void)!::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    Result r;
    // A short read, as when the child dies before writing, yields a default Result instead of
    // partial bytes.
    if (::read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) {
        r = {};
    }
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return r;
}

// Returns 0 for an empty set. For an even count it returns the mean of the two middle values, e.g.
// {1,4,2,3} gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// Each round runs a parse child and then a convert child, so both see similar machine conditions.
// The template is sample.nsf beside the executable.
int Run(const QString& path, int rounds) {
    // Initialised once in the parent before any fork, so each child inherits it.
    vp::mime::InitializeMessageComponent();
    const QString templatePath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/sample.nsf");
    std::vector<double> parseRate, convertRate, parsePeak, convertPeak, parseCpu, convertCpu;
    for (int round = 1; round <= rounds; ++round) {
        const Result p = InChild([&] { return BareParse(path); });
        const Result c = InChild([&] { return Convert(path, templatePath); });
        std::printf(
            "round %d: parse %lld msgs in %.2f s (%.0f/s, peak %lld KB); "
            "convert %lld msgs in %.2f s (%.0f/s, peak %lld KB)\n",
            round, p.messages, p.seconds, p.messages / p.seconds, p.peakKb, c.messages, c.seconds,
            c.messages / c.seconds, c.peakKb);
        // Flushes each round's line so progress shows while later rounds run, and so the buffered
        // text is not copied into the next forked child.
        std::fflush(stdout);
        parseRate.push_back(p.messages / p.seconds);
        convertRate.push_back(c.messages / c.seconds);
        // The CPU rate divides by user plus system time, which depends less on other load than
        // wall time.
        parseCpu.push_back(p.messages / p.cpuSeconds);
        convertCpu.push_back(c.messages / c.cpuSeconds);
        parsePeak.push_back(double(p.peakKb));
        convertPeak.push_back(double(c.peakKb));
    }
    // A ratio below 1 means convert is slower than parse; e.g. 2000 against 5000 messages per
    // second gives 0.40.
    const double pr = Median(parseRate), cr = Median(convertRate);
    std::printf(
        "median: parse %.0f msgs/s, convert %.0f msgs/s, ratio %.2f; "
        "peak memory parse %.1f MB, convert %.1f MB\n",
        pr, cr, cr / pr, Median(parsePeak) / 1024, Median(convertPeak) / 1024);
    std::printf("median per CPU second: parse %.0f msgs, convert %.0f msgs, ratio %.2f\n",
                Median(parseCpu), Median(convertCpu), Median(convertCpu) / Median(parseCpu));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // generate needs the file and the megabytes, and the kind defaults to mixed. A non-numeric
    // size reads as 0, which writes no messages.
    if (args.size() >= 4 && args.at(1) == QStringLiteral("generate")) {
        return Generate(args.at(2), args.at(3).toLongLong(),
                        args.size() >= 5 ? args.at(4) : QStringLiteral("mixed"));
    }
    if (args.size() >= 3 && args.at(1) == QStringLiteral("run")) {
        // Rounds default to 3; a zero or non-numeric count runs no rounds.
        return Run(args.at(2), args.size() >= 4 ? args.at(3).toInt() : 3);
    }
    std::fprintf(stderr,
                 "usage: save_bench generate FILE MEGABYTES [mixed|text] | "
                 "save_bench run FILE [ROUNDS]\n");
    // Exit code 2 marks a usage error.
    return 2;
}
