// NSF store benchmark.
//
//   nsf_store_bench docs [DOCUMENTS [ROUNDS]]
//       Saves typical mail documents (nine items of about 3 KB in all, a source record, one
//       folder entry) into a new store as the save job does (opened for exclusive use, in
//       batches of 500), and inserts the same rows with plain SQLite statements into an empty
//       file of the same schema, also 500 documents per transaction. Rounds alternate between
//       the two so both see the same machine; prints the median documents per second of each
//       and the ratio of the store's time to the plain insert's.
//   nsf_store_bench attachment [MEGABYTES [ROUNDS]]
//       Attaches one file of MEGABYTES (default 1024) to a document and saves it, in a fresh
//       process each round, against copying the same file with read/write in a fresh process;
//       prints median times and the peak resident memory of each process.
//
// Files go to $TMPDIR (or /tmp); use a real disk, not a RAM disk, for figures to quote.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/notes/ln_database.h"
#include "platform/notes/ln_notes_session.h"
#include "platform/notes/nsf_template_builder.h"

namespace vp {
namespace {

using Clock = std::chrono::steady_clock;

// Documents per transaction on both sides, as the save job commits them.
constexpr int kBatch = 500;

// The design of the template store. The folder named "Mailbox" is the one StoreRound and
// PlainRound look up by name.
const char kTemplate[] = R"json({
  "title": "Bench",
  "forms": [{"name": "Memo", "fields": [{"name": "Subject", "type": "text"}]}],
  "views": [{"name": "($All)", "selection": "SELECT @All"}],
  "folders": [{"name": "($Inbox)"}, {"name": "Mailbox"}]
})json";

// Converts a path to an LNString in the file system's encoding through QFile::encodeName.
LNString Narrow(const QString& path) {
    return LNString(QFile::encodeName(path));
}

// CPU seconds (user and system) this process has used: on a machine shared with other work
// the wall clock measures the others as much as the code.
double CpuSeconds() {
    // RUSAGE_SELF counts this process only. CPU time of the attachment children is not included
    // here; RunChild reads it through wait4.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed separately. Example: user 1 s 600000 us and system 0 s
    // 500000 us give 1 + 1.1 = 2.1.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds of the last round.
double lastRoundCpu = 0;

// The vector is taken by value, so sorting leaves the caller's order alone. An even count averages
// the two middle values: {1, 2, 3, 4} gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The nine items of one typical mail document, as the document writer makes them.
struct MailValues {
    // All fields are short except body, which is 2800 bytes.
    QByteArray sendTo, from, copyTo, subject, body, sha256;
};

// Both rounds write these same bytes into their source records.
const QByteArray sourcePath = QByteArrayLiteral("/home/user/Mail/archive.mbox");
const QByteArray sourceTime = QByteArrayLiteral("2026-01-01T00:00:00.000Z");

// n varies the sender, subject and sha256, so no two rows are identical. sha256 is n in hex,
// left-padded with zeros to 64 characters: n = 255 gives 62 zeros followed by "ff".
MailValues MakeMail(int n) {
    MailValues mail;
    mail.sendTo = QByteArrayLiteral("Ann Example <ann@example.org>, bob@example.org");
    mail.from = "Sender " + QByteArray::number(n) + " <sender@example.com>";
    mail.copyTo = QByteArrayLiteral("carol@example.net");
    mail.subject = "Quarterly figures, revision " + QByteArray::number(n);
    QByteArray body;
    // Repeats the sentence until the body has at least 2800 bytes, then cuts it to exactly 2800.
    while (body.size() < 2800) {
        body += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ";
    }
    mail.body = body.left(2800);
    mail.sha256 = QByteArray::number(n, 16).rightJustified(64, '0');
    return mail;
}

// Builds the template at most once per folder and copies its design into a new file. Every round's
// file, on either side, therefore starts with the same schema, view and folders. If the copy
// fails, the whole process exits.
QString NewStore(LNNotesSession& session, const QString& folder, const QString& name) {
    const QString templatePath = folder + QStringLiteral("/template.nsf");
    if (!QFile::exists(templatePath)) {
        BuildTemplateStore(QByteArray(kTemplate), templatePath, nullptr);
    }
    const QString path = folder + u'/' + name;
    LNDatabase database;
    LNCreateDatabaseOptions options;
    // Copying only the design gives a store with the forms, view and folders but no documents.
    options.SetCopyDesignOnly(true);
    if (session.CreateDatabaseCopyOrReplica(Narrow(templatePath), "", Narrow(path), "", options,
                                            &database) != kNsfOk) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

// Returns wall seconds for the save loop alone and leaves its CPU seconds in lastRoundCpu. Making
// the store, opening it and building the mail values all happen before the clock starts.
double StoreRound(LNNotesSession& session, const QString& folder, int documents, int round) {
    const QString path = NewStore(session, folder, QStringLiteral("store-%1.nsf").arg(round));
    LNDatabase database;
    session.GetDatabase(Narrow(path), &database);
    // Exclusive open and batch mode are set before timing begins, so only creating, saving and
    // filing documents is measured.
    database.Open(kDatabaseOpenExclusive);
    database.BeginBatch();
    LNViewFolder mailbox;
    database.GetViewFolder("Mailbox", &mailbox);
    std::vector<MailValues> mails;
    for (int n = 0; n < documents; ++n) {
        mails.push_back(MakeMail(n));
    }
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    for (int n = 0; n < documents; ++n) {
        const MailValues& mail = mails[static_cast<std::size_t>(n)];
        LNDocument document;
        database.CreateDocument(&document);
        // Each call creates one text item with flags 4 and kItemReplace. PlainRound writes the
        // same 4 into the items flags column.
        auto text = [&document](const char* name, const QByteArray& value) {
            LNText item;
            item.SetValue(LNString(value), true);
            document.CreateItem(name, item, 4, kItemReplace);
        };
        text("Form", QByteArrayLiteral("Memo"));
        text("SendTo", mail.sendTo);
        text("From", mail.from);
        text("CopyTo", mail.copyTo);
        text("Subject", mail.subject);
        // Every document gets the same posted time. PlainRound stores that moment as JSON text in
        // its posted value.
        LNDatetime when;
        when.SetDate(3, 7, 2009);
        when.SetTime(14, 5, 9, 0);
        LNDatetimes posted;
        posted.SetValue(when);
        document.CreateItem("PostedDate", posted, 4, kItemReplace);
        text("Type", QByteArrayLiteral("Memo"));
        text("Body", mail.body);
        text("Encoding", QByteArrayLiteral("us-ascii"));
        // The source record holds the path, size 123456789, the time, the index n and the sha256.
        // These are the values PlainRound inserts into document_sources.
        document.SetSource({sourcePath, 123456789, sourceTime, n, mail.sha256});
        if (document.Save(0) != kNsfOk || mailbox.FolderAddDocument(document) != kNsfOk) {
            std::fprintf(stderr, "save failed\n");
            std::exit(1);
        }
        // A batch is committed after every 500th document. A tail of fewer than 500 is committed
        // by Close, which is why a Close failure is reported as a commit failure. With 1200
        // documents, commits happen at 500 and 1000, and Close writes the last 200.
        if ((n + 1) % kBatch == 0 && database.CommitBatch() != kNsfOk) {
            std::fprintf(stderr, "commit failed\n");
            std::exit(1);
        }
    }
    // Close is inside the timed region, so the final commit is counted.
    if (database.Close() != kNsfOk) {
        std::fprintf(stderr, "commit failed\n");
        std::exit(1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lastRoundCpu = CpuSeconds() - cpuStart;
    // The file is deleted after timing, so rounds do not pile up on disk.
    QFile::remove(path);
    return seconds;
}

// The floor: the same rows into the same schema with prepared statements.
double PlainRound(LNNotesSession& session, const QString& folder, int documents, int round) {
    // Takes its file from the same NewStore, so it writes into the store's own tables with raw
    // SQLite statements.
    const QString path = NewStore(session, folder, QStringLiteral("plain-%1.nsf").arg(round));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = WAL; "
                 "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON",
                 nullptr, nullptr, nullptr);
    sqlite3_int64 folderId = 0;
    {
        sqlite3_stmt* find = nullptr;
        // Looks up the note_id of the Mailbox folder once. Every folder_entries row refers to it.
        sqlite3_prepare_v2(db, "SELECT note_id FROM notes WHERE name = 'Mailbox'", -1, &find,
                           nullptr);
        sqlite3_step(find);
        folderId = sqlite3_column_int64(find, 0);
        sqlite3_finalize(find);
    }
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* note = nullptr;
    sqlite3_stmt* item = nullptr;
    sqlite3_stmt* entry = nullptr;
    sqlite3_stmt* source = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO document_sources (note_id, path, size, modified, "
                       "message_index, sha256) VALUES (?1, ?2, 123456789, ?3, ?4, ?5)",
                       -1, &source, nullptr);
    // BEGIN IMMEDIATE and COMMIT are prepared once and stepped for each batch.
    sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    // created and modified are both bound to ?2, so each note row gets the same timestamp in both
    // columns.
    sqlite3_prepare_v2(db,
                       "INSERT INTO notes (unid, note_class, name, created, modified) "
                       "VALUES (?1, 'document', NULL, ?2, ?2)",
                       -1, &note, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO items (note_id, seq, name, kind, type, flags, value) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, 4, ?6)",
                       -1, &item, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO folder_entries (folder_id, note_id) VALUES (?1, ?2)", -1,
                       &entry, nullptr);
    std::vector<MailValues> mails;
    for (int n = 0; n < documents; ++n) {
        mails.push_back(MakeMail(n));
    }
    const QByteArray now = QByteArrayLiteral("2026-01-01T00:00:00.000Z");
    const QByteArray posted = QByteArrayLiteral("[\"2009-03-07T14:05:09\"]");
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    for (int n = 0; n < documents; ++n) {
        const MailValues& mail = mails[static_cast<std::size_t>(n)];
        // unid is n in hex, padded to 32 characters: n = 26 gives 30 zeros followed by "1a". This
        // makes it distinct within the round.
        const QByteArray unid = QByteArray::number(n, 16).rightJustified(32, '0');
        // A transaction opens at documents 0, 500, 1000 and so on. The reset lets the same
        // statement be stepped again for the next batch.
        if (n % kBatch == 0) {
            sqlite3_step(begin);
            sqlite3_reset(begin);
        }
        sqlite3_bind_text(note, 1, unid.constData(), static_cast<int>(unid.size()), SQLITE_STATIC);
        sqlite3_bind_text(note, 2, now.constData(), static_cast<int>(now.size()), SQLITE_STATIC);
        sqlite3_step(note);
        sqlite3_reset(note);
        // The row id of the note just inserted keys its item, source and folder entry rows.
        const sqlite3_int64 noteId = sqlite3_last_insert_rowid(db);
        // These are the same nine items, in the same order, as StoreRound. Type 1 is used for text
        // and 3 for the time item.
        const struct {
            const char* name;
            const char* kind;
            int type;
            const QByteArray& value;
        } items[] = {
            {"Form", "text", 1, QByteArrayLiteral("Memo")},
            {"SendTo", "text", 1, mail.sendTo},
            {"From", "text", 1, mail.from},
            {"CopyTo", "text", 1, mail.copyTo},
            {"Subject", "text", 1, mail.subject},
            {"PostedDate", "time", 3, posted},
            {"Type", "text", 1, QByteArrayLiteral("Memo")},
            {"Body", "text", 1, mail.body},
            {"Encoding", "text", 1, QByteArrayLiteral("us-ascii")},
        };
        // seq numbers the items 0 to 8 within one note.
        int seq = 0;
        for (const auto& it : items) {
            sqlite3_bind_int64(item, 1, noteId);
            sqlite3_bind_int(item, 2, seq++);
            sqlite3_bind_text(item, 3, it.name, -1, SQLITE_STATIC);
            sqlite3_bind_text(item, 4, it.kind, -1, SQLITE_STATIC);
            sqlite3_bind_int(item, 5, it.type);
            // With SQLITE_STATIC, SQLite keeps a pointer instead of a copy, so each bound buffer
            // must stay unchanged until the step and reset that follow.
            sqlite3_bind_text(item, 6, it.value.constData(), static_cast<int>(it.value.size()),
                              SQLITE_STATIC);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
        sqlite3_bind_int64(source, 1, noteId);
        sqlite3_bind_text(source, 2, sourcePath.constData(), static_cast<int>(sourcePath.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(source, 3, sourceTime.constData(), static_cast<int>(sourceTime.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(source, 4, n);
        sqlite3_bind_text(source, 5, mail.sha256.constData(), static_cast<int>(mail.sha256.size()),
                          SQLITE_STATIC);
        sqlite3_step(source);
        sqlite3_reset(source);
        sqlite3_bind_int64(entry, 1, folderId);
        sqlite3_bind_int64(entry, 2, noteId);
        sqlite3_step(entry);
        sqlite3_reset(entry);
        // Commits after every 500th document and after the last one, so a partial final batch is
        // committed inside the timed region. With 1200 documents, commits happen at 500, 1000 and
        // 1200.
        if ((n + 1) % kBatch == 0 || n + 1 == documents) {
            if (sqlite3_step(commit) != SQLITE_DONE) {
                std::fprintf(stderr, "plain insert failed: %s\n", sqlite3_errmsg(db));
                std::exit(1);
            }
            sqlite3_reset(commit);
        }
    }
    // Leaving WAL mode makes SQLite checkpoint the write-ahead log into the database file. This
    // happens inside the timed region, so the plain side also pays for getting its rows into the
    // main file.
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    lastRoundCpu = CpuSeconds() - cpuStart;
    // Finalizes the six statements still open before closing the connection; the lookup statement
    // was finalized earlier.
    for (sqlite3_stmt* s : {begin, commit, note, item, entry, source}) {
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    QFile::remove(path);
    return seconds;
}

// One session serves every round. Each round runs the plain insert first and then the store,
// recording wall and CPU time for both. Documents per second is documents divided by seconds: 5000
// in 2.5 s is 2000.
int RunDocuments(int documents, int rounds) {
    QTemporaryDir dir;
    LNNotesSession session;
    session.Initialize();
    std::vector<double> store;
    std::vector<double> plain;
    std::vector<double> storeCpu;
    std::vector<double> plainCpu;
    std::vector<double> ratios;  // per round: both sides saw the same moment of the machine
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(PlainRound(session, dir.path(), documents, round));
        plainCpu.push_back(lastRoundCpu);
        store.push_back(StoreRound(session, dir.path(), documents, round));
        storeCpu.push_back(lastRoundCpu);
        // A ratio above 1 means the store took longer than the plain insert in that round.
        ratios.push_back(store.back() / plain.back());
        std::printf("round %d: store %.0f docs/s, plain insert %.0f docs/s, ratio %.2f\n",
                    round + 1, documents / store.back(), documents / plain.back(), ratios.back());
        // Flushing makes each round's line appear as soon as the round ends, even when output goes
        // to a pipe.
        std::fflush(stdout);
    }
    // Each side's median is taken separately. The ratio of the medians is printed next to the
    // median of the per-round ratios; the two differ when rounds vary.
    const double storeMedian = Median(store);
    const double plainMedian = Median(plain);
    // Microseconds per document is the median seconds divided by documents, times 1e6: 2.5 s for
    // 5000 documents is 500 us.
    std::printf(
        "documents: %d per round, %d rounds\n"
        "store:        median %.0f documents/s (%.1f us each)\n"
        "plain insert: median %.0f documents/s (%.1f us each)\n"
        "ratio store time / plain insert time: %.2f of the medians, %.2f median of the rounds\n",
        documents, rounds, documents / storeMedian, storeMedian / documents * 1e6,
        documents / plainMedian, plainMedian / documents * 1e6, storeMedian / plainMedian,
        Median(ratios));
    // Throughput per CPU second uses the median CPU time of each side.
    std::printf(
        "per CPU second: store %.0f documents, plain insert %.0f documents, ratio of CPU "
        "times %.2f\n",
        documents / Median(storeCpu), documents / Median(plainCpu),
        Median(storeCpu) / Median(plainCpu));
    return 0;
}

// --- The large attachment, each round in a fresh process so its peak memory is its own. ---

int ChildAttach(const QString& source, const QString& folder) {
    // Runs in a child started by RunChild, and its exit status is that child's result. The store
    // file is deleted only on success.
    LNNotesSession session;
    session.Initialize();
    const QString path = NewStore(session, folder, QStringLiteral("attachment.nsf"));
    LNDatabase database;
    session.GetDatabase(Narrow(path), &database);
    database.Open();
    LNDocument document;
    database.CreateDocument(&document);
    LNAttachment attachment;
    // Save is attempted only if the attachment was created. status keeps the first failure for the
    // message printed below.
    NsfStatus status = document.CreateAttachment(Narrow(source), "", true, &attachment);
    if (status == kNsfOk) {
        status = document.Save(0);
    }
    // The store is closed whatever the status, before the process reports and exits.
    database.Close();
    if (status != kNsfOk) {
        std::fprintf(stderr, "attachment failed: %s\n", qPrintable(NsfStatusText(status)));
        return 1;
    }
    QFile::remove(path);
    return 0;
}

// The floor: the same bytes copied into a file with read and write, then synced.
int ChildCopy(const QString& source, const QString& folder) {
    // Both files stay open for the whole copy. An open failure on either one gives status 1.
    QFile in(source);
    QFile out(folder + QStringLiteral("/copy.bin"));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        return 1;
    }
    // The buffer is 256 KiB and left uninitialized, since each read overwrites what it returns.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 got;
    // read returns 0 at the end and -1 on error; either ends the loop. got then tells the return
    // value which one it was.
    while ((got = in.read(buffer.data(), buffer.size())) > 0) {
        if (out.write(buffer.constData(), got) != got) {
            return 1;
        }
    }
    // flush moves Qt's buffer into the file, and fsync then forces it to the device, so the timing
    // includes the disk write.
    out.flush();
    ::fsync(out.handle());
    out.close();
    // The copy is deleted so rounds do not leave the full-size file behind.
    out.remove();
    return got < 0 ? 1 : 0;
}

// The fixed cost: the library started and an empty store made, nothing attached.
int ChildIdle(const QString& folder) {
    // Its peak memory is the baseline printed beside the attachment figures.
    LNNotesSession session;
    session.Initialize();
    QFile::remove(NewStore(session, folder, QStringLiteral("idle.nsf")));
    return 0;
}

// seconds covers the whole child, from fork through exec to exit. peakMegabytes is its peak
// resident size.
struct ChildResult {
    double seconds;
    double peakMegabytes;
};

// Re-runs this same binary with a child mode as its first argument. storage owns the argument
// bytes, and argv points into it until execv.
ChildResult RunChild(const QStringList& args) {
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(QCoreApplication::applicationFilePath()));
    for (const QString& arg : args) {
        storage.push_back(arg.toUtf8());
    }
    std::vector<char*> argv;
    for (QByteArray& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    // If execv fails, the child leaves through _exit(127) without running the parent's exit
    // handlers. The parent then sees status 127 as a failure.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A nonzero exit code or a death by signal ends the whole benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(args.join(u' ')));
        std::exit(1);
    }
    // Example: a ru_maxrss of 524288 becomes 512.
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};  // ru_maxrss is in KiB
}

// Writes the source file once and measures the idle child once. Each round then runs a copy
// followed by an attach.
int RunAttachment(int megabytes, int rounds) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("large.bin"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        // Content that no layer can compress or skip: a cheap generator, 1 MiB at a time.
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        // Uses the same three shift-and-xor steps as a generator. Each step fills 8 bytes, so a 1
        // MiB block takes 131072 steps.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < megabytes; ++i) {
            for (qsizetype j = 0; j < block.size(); j += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(block.data() + j, &state, 8);
            }
            file.write(block);
        }
    }
    const QString folder = dir.path();
    // The idle process is measured once, not in every round.
    const ChildResult idle = RunChild({QStringLiteral("child-idle"), folder});
    std::vector<double> storeTimes, storePeaks, copyTimes, copyPeaks;
    for (int round = 0; round < rounds; ++round) {
        const ChildResult copy = RunChild({QStringLiteral("child-copy"), source, folder});
        const ChildResult store = RunChild({QStringLiteral("child-attach"), source, folder});
        copyTimes.push_back(copy.seconds);
        copyPeaks.push_back(copy.peakMegabytes);
        storeTimes.push_back(store.seconds);
        storePeaks.push_back(store.peakMegabytes);
        std::printf("round %d: store %.2f s (peak %.1f MB), plain copy %.2f s (peak %.1f MB)\n",
                    round + 1, store.seconds, store.peakMegabytes, copy.seconds,
                    copy.peakMegabytes);
        std::fflush(stdout);
    }
    // MiB/s is megabytes divided by median seconds: 1024 MiB in 4 s is 256 MiB/s.
    std::printf(
        "attachment: %d MiB, %d rounds\n"
        "store:      median %.2f s (%.0f MiB/s), peak memory median %.1f MB, max %.1f MB\n"
        "plain copy: median %.2f s (%.0f MiB/s), peak memory median %.1f MB\n"
        "idle store process (library started, empty store made): peak memory %.1f MB\n"
        "ratio store time / plain copy time: %.2f\n",
        megabytes, rounds, Median(storeTimes), megabytes / Median(storeTimes), Median(storePeaks),
        *std::max_element(storePeaks.begin(), storePeaks.end()), Median(copyTimes),
        megabytes / Median(copyTimes), Median(copyPeaks), idle.peakMegabytes,
        Median(storeTimes) / Median(copyTimes));
    return 0;
}

}  // namespace
}  // namespace vp

// Dispatches on the first argument. The child modes are the ones RunChild passes. Defaults are
// 5000 documents and 5 rounds, or 1024 MiB and 3 rounds. A non-numeric count becomes 0 through
// toInt, and an unknown mode prints the usage and returns 2.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    if (mode == QStringLiteral("docs")) {
        return vp::RunDocuments(args.value(2, QStringLiteral("5000")).toInt(),
                                args.value(3, QStringLiteral("5")).toInt());
    }
    if (mode == QStringLiteral("attachment")) {
        return vp::RunAttachment(args.value(2, QStringLiteral("1024")).toInt(),
                                 args.value(3, QStringLiteral("3")).toInt());
    }
    if (mode == QStringLiteral("child-attach")) {
        return vp::ChildAttach(args.value(2), args.value(3));
    }
    if (mode == QStringLiteral("child-copy")) {
        return vp::ChildCopy(args.value(2), args.value(3));
    }
    if (mode == QStringLiteral("child-idle")) {
        return vp::ChildIdle(args.value(2));
    }
    std::fprintf(stderr,
                 "usage: nsf_store_bench docs [DOCUMENTS [ROUNDS]] | attachment [MB [ROUNDS]]\n");
    return 2;
}
