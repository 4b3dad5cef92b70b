// Faults met while convert writes: a database that runs out of space, and a
// second program writing into the same database. Real processes throughout: the conversion
// stops with one error naming the file and the reason, the database keeps every document the
// log names as saved and nothing else, and a later run finishes the job exactly once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "cli_runner.h"
#include "generated_mailbox.h"

namespace vp::test {
namespace {

const QString kCli = QStringLiteral(VP_BIN_DIR "/vellumport-cli");

std::string IntegrityCheck(const QString& database) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Attachments of that many bytes that belong to a document.
int FiledAttachmentsOfSize(const QString& database, qint64 bytes) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int count = -1;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM attachments WHERE note_id IS NOT NULL "
                           "AND size = ?1",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_int64(statement, 1, bytes) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// The subjects of folder's messages that a verbose log names as saved: a saving line, and no
// "Message not saved" line after it.
QStringList LoggedAsSaved(const QByteArray& err, const QString& folder) {
    QStringList saved;
    const QRegularExpression saving(QRegularExpression::escape(folder) +
                                    QStringLiteral(R"(\\([^\[]*)\[.*\]\[\d+/\d+\]  is saving\.\.\.\.)"));
    const QRegularExpression notSaved(QStringLiteral("^Message not saved: ") +
                                      QRegularExpression::escape(folder) +
                                      QStringLiteral(R"(\\([^\[]*)\[\d+/\d+\]: )"));
    for (const QString& line : QString::fromUtf8(err).split(u'\n')) {
        if (const auto match = saving.match(line); match.hasMatch()) {
            saved.append(match.captured(1));
        } else if (const auto failed = notSaved.match(line); failed.hasMatch()) {
            saved.removeAll(failed.captured(1));
        }
    }
    return saved;
}

// The first database holds the 3 messages of the fixture inbox.
QString NewDatabase(const QString& folder) {
    const CliRun made = RunCli({QStringLiteral("convert"), QStringLiteral("--new"), folder,
                                Fixture("save/inbox.mbox")});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return QString::fromUtf8(made.out).trimmed();
}

// A tmpfs of its own, or the reason there is none here.
class SmallDisk {
public:
    SmallDisk(const QString& path, int kilobytes) : path_(path) {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                    options.constData()) != 0) {
            error_ = std::strerror(errno);
        } else {
            mounted_ = true;
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

    // Fills the disk up to leaveKilobytes free.
    bool Fill(int leaveKilobytes) {
        QFile filler(path_ + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly)) {
            return false;
        }
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        const qint64 full = filler.size();
        return filler.resize(std::max<qint64>(0, full - qint64(leaveKilobytes) * 1024));
    }
    void Free() { QFile::remove(path_ + QStringLiteral("/filler")); }

private:
    QString path_;
    bool mounted_ = false;
    std::string error_;
};

enum class Fault { FileSizeLimit, FullDatabaseDisk };

struct FaultCase {
    const char* name;
    Fault fault;
    const char* reason;  // the system's words for the error met
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

const FaultCase kFaults[] = {
    {"file_size_limit", Fault::FileSizeLimit, "File too large"},
    {"full_database_disk", Fault::FullDatabaseDisk, "No space left on device"},
};

class WriteFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_P(WriteFaultTest, StopsNamingTheFileAndResumeFinishesExactlyOnce) {
    const FaultCase& c = GetParam();
    // Enough messages that the database fills after several batches have reached it.
    const int kMessages = 1000;
    const QString mailbox = Path(QStringLiteral("box.mbox"));
    ASSERT_TRUE(WriteFile(mailbox, MakeMbox("box", kMessages, 2 * 1024)));

    std::unique_ptr<SmallDisk> disk;
    QString databaseFolder = Path(QStringLiteral("db"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (c.fault != Fault::FileSizeLimit) {
        disk = std::make_unique<SmallDisk>(Path(QStringLiteral("disk")), 32 * 1024);
        if (!disk->Mounted()) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk->Error()
                         << "); the file size limit case covers a failed write";
        }
        databaseFolder = Path(QStringLiteral("disk"));
    }
    ASSERT_TRUE(QDir().mkpath(databaseFolder));
    const QString database = NewDatabase(databaseFolder);
    ASSERT_FALSE(database.isEmpty());
    const QString faultyFile = database;
    const qint64 databaseSize = QFileInfo(database).size();
    if (disk) {
        ASSERT_TRUE(disk->Fill(1024));
    }

    QProcess convert;
    convert.setProcessEnvironment(environment);
    if (c.fault == Fault::FileSizeLimit) {
        convert.setChildProcessModifier([databaseSize] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlim_t limit = static_cast<rlim_t>(databaseSize) + 1024 * 1024;
            const rlimit size{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
    }
    convert.start(kCli, {QStringLiteral("convert"), QStringLiteral("--verbose"),
                         QStringLiteral("--into"), database, mailbox});
    ASSERT_TRUE(convert.waitForFinished(TestWaitMs(120000)));
    const QByteArray err = convert.readAllStandardError();
    const std::string log = err.toStdString();

    EXPECT_EQ(convert.exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(convert.exitCode(), 1) << log;
    // One line says where the job stopped, what could not be written and why.
    const QRegularExpression stopped(
        QStringLiteral(R"(^Saving process stopped at box\.mbox\[\d+/%1\]: .*)").arg(kMessages) +
            QRegularExpression::escape(faultyFile) + QStringLiteral(".*: ") +
            QRegularExpression::escape(QString::fromLatin1(c.reason)) + u'$',
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(stopped.match(QString::fromUtf8(err)).hasMatch()) << log;
    EXPECT_FALSE(err.contains("Saving process completed")) << log;

    // With the space back, the database opens whole and holds exactly the messages the log
    // named as saved. (While the disk is full, a write-ahead log the failed job could not
    // fold back into the file leaves no room for the index a reader builds.)
    if (disk) {
        disk->Free();
    }
    EXPECT_EQ(IntegrityCheck(database), "ok");
    const QStringList logged = LoggedAsSaved(err, QStringLiteral("box.mbox"));
    EXPECT_LT(logged.size(), kMessages) << log;
    QMap<QString, int> counts = SubjectCounts(database);
    QStringList stored;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key().startsWith(QStringLiteral("box "))) {
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
            stored.append(it.key());
        }
    }
    QStringList expected = logged;
    expected.sort();
    stored.sort();
    EXPECT_EQ(stored, expected) << log;

    // Resume finishes the job: every message once.
    QProcess resume;
    resume.setProcessEnvironment(environment);
    resume.start(kCli, {QStringLiteral("convert"), QStringLiteral("--into"), database,
                        QStringLiteral("--resume"), mailbox});
    ASSERT_TRUE(resume.waitForFinished(TestWaitMs(120000)));
    EXPECT_EQ(resume.exitCode(), 0) << resume.readAllStandardError().toStdString();
    EXPECT_EQ(IntegrityCheck(database), "ok");
    counts = SubjectCounts(database);
    for (int i = 1; i <= kMessages; ++i) {
        EXPECT_EQ(counts.value(QStringLiteral("box %1").arg(i)), 1) << "box " << i;
    }
    int documents = 0;
    for (const int count : counts) {
        documents += count;
    }
    EXPECT_EQ(documents, kMessages + 3);
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             return std::string(param.param.name);
                         });

// Attachments go from the message into the database without a scratch copy: a temporary
// folder with no room left does not keep convert from saving every attachment.
TEST_F(WriteFaultTest, AFullTemporaryFolderDoesNotStopTheSave) {
    constexpr int kMessages = 20;
    const QString mailbox = Path(QStringLiteral("box.mbox"));
    ASSERT_TRUE(WriteFile(mailbox, MakeMbox("box", kMessages, 200, 150 * 1024)));
    SmallDisk disk(Path(QStringLiteral("tmp")), 32 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.Error() << ")";
    }
    ASSERT_TRUE(disk.Fill(100));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("db"))));
    const QString database = NewDatabase(Path(QStringLiteral("db")));
    ASSERT_FALSE(database.isEmpty());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), Path(QStringLiteral("tmp")));
    QProcess convert;
    convert.setProcessEnvironment(environment);
    convert.start(kCli, {QStringLiteral("convert"), QStringLiteral("--into"), database, mailbox});
    ASSERT_TRUE(convert.waitForFinished(TestWaitMs(120000)));
    const std::string log = convert.readAllStandardError().toStdString();
    EXPECT_EQ(convert.exitCode(), 0) << log;
    const QMap<QString, int> counts = SubjectCounts(database);
    for (int i = 1; i <= kMessages; ++i) {
        EXPECT_EQ(counts.value(QStringLiteral("box %1").arg(i)), 1) << "box " << i << log;
    }
    EXPECT_EQ(FiledAttachmentsOfSize(database, 150 * 1024), kMessages) << log;
}

// Space that runs out only when the job closes the database: every document is committed to
// the write-ahead log, but the file cannot grow to take them back in. The job, and a resume
// under the same fault, must fail naming the file, not complete with the file unfinished.

class CloseFaultTest : public WriteFaultTest {};

TEST_P(CloseFaultTest, FailsWhenTheDatabaseCannotBeFinished) {
    const FaultCase& c = GetParam();
    // The job's documents are mostly two attachments: the log and the growth of the file
    // at the close are each about their size.
    constexpr int kMessages = 2;
    constexpr int kAttachmentBytes = 512 * 1024;
    constexpr qint64 kJobBytes = kMessages * kAttachmentBytes;
    const QString mailbox = Path(QStringLiteral("box.mbox"));
    const QString earlier = Path(QStringLiteral("earlier.mbox"));
    ASSERT_TRUE(WriteFile(mailbox, MakeMbox("box", kMessages, 200, kAttachmentBytes)));
    ASSERT_TRUE(WriteFile(earlier, MakeMbox("earlier", 4, 200, kAttachmentBytes)));

    std::unique_ptr<SmallDisk> disk;
    QString databaseFolder = Path(QStringLiteral("db"));
    if (c.fault == Fault::FullDatabaseDisk) {
        disk = std::make_unique<SmallDisk>(Path(QStringLiteral("disk")), 32 * 1024);
        if (!disk->Mounted()) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk->Error()
                         << "); the file size limit case covers a close that fails";
        }
        databaseFolder = Path(QStringLiteral("disk"));
    }
    ASSERT_TRUE(QDir().mkpath(databaseFolder));
    const QString database = NewDatabase(databaseFolder);
    ASSERT_FALSE(database.isEmpty());
    // An earlier run made the file larger than the job's write-ahead log will be.
    const CliRun grown = RunCli({QStringLiteral("convert"), QStringLiteral("--into"), database,
                                 earlier});
    ASSERT_EQ(grown.exitCode, 0) << grown.err.toStdString();
    const qint64 databaseSize = QFileInfo(database).size();
    ASSERT_GT(databaseSize, kJobBytes);

    // Room for the log, not for the log and the file's growth together.
    const auto startConvert = [&](QProcess& convert, const QStringList& arguments) {
        if (c.fault == Fault::FileSizeLimit) {
            convert.setChildProcessModifier([databaseSize] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlim_t limit = static_cast<rlim_t>(databaseSize + kJobBytes / 2);
                const rlimit size{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &size);
            });
        }
        convert.start(kCli, arguments);
    };
    if (disk) {
        ASSERT_TRUE(disk->Fill(static_cast<int>(kJobBytes * 3 / 2 / 1024)));
    }
    const QRegularExpression notFinished(
        QStringLiteral("^Saving process stopped at closing the database: cannot write ") +
            QRegularExpression::escape(database) + QStringLiteral(": ") +
            QRegularExpression::escape(QString::fromLatin1(c.reason)) + u'$',
        QRegularExpression::MultilineOption);

    QProcess convert;
    startConvert(convert, {QStringLiteral("convert"), QStringLiteral("--verbose"),
                           QStringLiteral("--into"), database, QStringLiteral("--resume"),
                           mailbox});
    ASSERT_TRUE(convert.waitForFinished(TestWaitMs(120000)));
    const QByteArray err = convert.readAllStandardError();
    EXPECT_EQ(convert.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(convert.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(notFinished.match(QString::fromUtf8(err)).hasMatch()) << err.toStdString();
    EXPECT_FALSE(err.contains("Saving process completed")) << err.toStdString();
    EXPECT_TRUE(convert.readAllStandardOutput().isEmpty());
    // Every document reached the log before the close failed.
    QStringList logged = LoggedAsSaved(err, QStringLiteral("box.mbox"));
    EXPECT_EQ(logged.size(), kMessages) << err.toStdString();

    // A resume under the same fault has nothing left to save, but cannot finish the file
    // (or, on the full disk, not even read it): it fails naming the file.
    QProcess resumeFull;
    startConvert(resumeFull, {QStringLiteral("convert"), QStringLiteral("--into"), database,
                              QStringLiteral("--resume"), mailbox});
    ASSERT_TRUE(resumeFull.waitForFinished(TestWaitMs(120000)));
    const QByteArray resumeErr = resumeFull.readAllStandardError();
    EXPECT_EQ(resumeFull.exitStatus(), QProcess::NormalExit) << resumeErr.toStdString();
    EXPECT_EQ(resumeFull.exitCode(), 1) << resumeErr.toStdString();
    EXPECT_TRUE(resumeErr.contains(database.toUtf8())) << resumeErr.toStdString();
    if (c.fault == Fault::FileSizeLimit) {
        EXPECT_TRUE(notFinished.match(QString::fromUtf8(resumeErr)).hasMatch())
            << resumeErr.toStdString();
    }
    EXPECT_FALSE(resumeErr.contains("Saving process completed")) << resumeErr.toStdString();

    // With the space back the database opens whole with exactly the documents logged as
    // saved, and a resume finishes it and leaves it as one file at rest.
    if (disk) {
        disk->Free();
    }
    EXPECT_EQ(IntegrityCheck(database), "ok");
    QStringList stored;
    const QMap<QString, int> counts = SubjectCounts(database);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key().startsWith(QStringLiteral("box "))) {
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
            stored.append(it.key());
        }
    }
    logged.sort();
    stored.sort();
    EXPECT_EQ(stored, logged);
    const CliRun resume = RunCli({QStringLiteral("convert"), QStringLiteral("--into"), database,
                                  QStringLiteral("--resume"), mailbox});
    EXPECT_EQ(resume.exitCode, 0) << resume.err.toStdString();
    EXPECT_EQ(SubjectCounts(database), counts);
    EXPECT_FALSE(QFileInfo::exists(database + QStringLiteral("-wal")));
    EXPECT_EQ(IntegrityCheck(database), "ok");
}

INSTANTIATE_TEST_SUITE_P(Faults, CloseFaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             return std::string(param.param.name);
                         });

// Reads the process's standard error into seen until it holds text; false when the process
// ends first.
bool ReadUntil(QProcess& process, const QByteArray& text, QByteArray* seen) {
    process.setReadChannel(QProcess::StandardError);
    while (!seen->contains(text)) {
        if (!process.waitForReadyRead(TestWaitMs(60000))) {
            return false;
        }
        *seen += process.readAllStandardError();
    }
    return true;
}

// Ctrl-C is convert's Stop: the message in hand is finished, the database closed whole, and
// the job reads as stopped; a resume saves the rest.
TEST(ConvertStopTest, InterruptStopsAfterTheMessageInHand) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kMessages = 3000;
    const QString mailbox = dir.filePath(QStringLiteral("box.mbox"));
    ASSERT_TRUE(WriteFile(mailbox, MakeMbox("box", kMessages, 2000)));
    const QString database = NewDatabase(dir.path());
    ASSERT_FALSE(database.isEmpty());

    QProcess convert;
    convert.start(kCli, {QStringLiteral("convert"), QStringLiteral("--verbose"),
                         QStringLiteral("--into"), database, mailbox});
    QByteArray err;
    ASSERT_TRUE(ReadUntil(convert, "]  is saving....", &err));
    ASSERT_EQ(::kill(static_cast<pid_t>(convert.processId()), SIGINT), 0);
    ASSERT_TRUE(convert.waitForFinished(TestWaitMs(120000)));
    err += convert.readAllStandardError();
    EXPECT_EQ(convert.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(convert.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains("Stopped by the user after ")) << err.toStdString();

    const QStringList logged = LoggedAsSaved(err, QStringLiteral("box.mbox"));
    EXPECT_LT(logged.size(), kMessages);
    EXPECT_EQ(IntegrityCheck(database), "ok");
    EXPECT_FALSE(QFileInfo::exists(database + QStringLiteral("-wal")));
    QStringList stored;
    const QMap<QString, int> counts = SubjectCounts(database);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key().startsWith(QStringLiteral("box "))) {
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
            stored.append(it.key());
        }
    }
    QStringList expected = logged;
    expected.sort();
    stored.sort();
    EXPECT_EQ(stored, expected);

    const CliRun resume = RunCli({QStringLiteral("convert"), QStringLiteral("--into"), database,
                                  QStringLiteral("--resume"), mailbox});
    EXPECT_EQ(resume.exitCode, 0) << resume.err.toStdString();
    const QMap<QString, int> after = SubjectCounts(database);
    for (int i = 1; i <= kMessages; ++i) {
        EXPECT_EQ(after.value(QStringLiteral("box %1").arg(i)), 1) << "box " << i;
    }
}

// Two conversions into one database. The first is held still (stopped by a signal) once it
// has the database open, so the second meets it at a known point.
class TwoWritersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        database_ = NewDatabase(dir_.path());
        ASSERT_FALSE(database_.isEmpty());
        ASSERT_TRUE(WriteFile(dir_.filePath(QStringLiteral("first.mbox")),
                              MakeMbox("first", kFirst, 2000)));
        ASSERT_TRUE(WriteFile(dir_.filePath(QStringLiteral("second.mbox")),
                              MakeMbox("second", kSecond, 200)));
        // Held once it logs its hundredth message: the parsers run at most a few messages
        // ahead of the writer, so by then documents are written and the database is taken (a
        // writer keeps it from its first write on). Its folder line comes before any of that,
        // and a writer held there has taken nothing yet.
        first_.start(kCli, {QStringLiteral("convert"), QStringLiteral("--verbose"),
                            QStringLiteral("--into"), database_,
                            dir_.filePath(QStringLiteral("first.mbox"))});
        ASSERT_TRUE(WaitForLine(first_, "[100/3000]"));
        ASSERT_EQ(::kill(static_cast<pid_t>(first_.processId()), SIGSTOP), 0);
    }

    void TearDown() override {
        if (first_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(first_.processId()), SIGCONT);
            first_.kill();
            first_.waitForFinished();
        }
    }

    static bool WaitForLine(QProcess& process, const QByteArray& text) {
        QByteArray seen;
        return ReadUntil(process, text, &seen);
    }

    // Starts a second convert into the held database, with a long wait, and waits until it
    // says that it waits.
    void StartSecondWaiting(QProcess& second) {
        second.start(kCli, {QStringLiteral("convert"), QStringLiteral("--lock-wait"),
                            QStringLiteral("600"), QStringLiteral("--into"), database_,
                            dir_.filePath(QStringLiteral("second.mbox"))});
        ASSERT_TRUE(
            WaitForLine(second, "is in use by another program: waiting up to 600 s for it."));
    }

    void LetFirstFinish() {
        ASSERT_EQ(::kill(static_cast<pid_t>(first_.processId()), SIGCONT), 0);
        ASSERT_TRUE(first_.waitForFinished(TestWaitMs(120000)));
        EXPECT_EQ(first_.exitCode(), 0) << first_.readAllStandardError().toStdString();
    }

    // Every message of the named mailboxes once, the fixture's three, and nothing else.
    void ExpectDatabaseHolds(bool withSecond) {
        EXPECT_EQ(IntegrityCheck(database_), "ok");
        const QMap<QString, int> counts = SubjectCounts(database_);
        int documents = 0;
        for (const int count : counts) {
            documents += count;
        }
        for (int i = 1; i <= kFirst; ++i) {
            EXPECT_EQ(counts.value(QStringLiteral("first %1").arg(i)), 1) << "first " << i;
        }
        for (int i = 1; i <= kSecond; ++i) {
            EXPECT_EQ(counts.value(QStringLiteral("second %1").arg(i)), withSecond ? 1 : 0)
                << "second " << i;
        }
        EXPECT_EQ(documents, 3 + kFirst + (withSecond ? kSecond : 0));
    }

    static constexpr int kFirst = 3000;
    static constexpr int kSecond = 20;
    QTemporaryDir dir_;
    QString database_;
    QProcess first_;
};

TEST_F(TwoWritersTest, SecondRefusesOnceItsWaitIsOver) {
    const CliRun second =
        RunCli({QStringLiteral("convert"), QStringLiteral("--lock-wait"), QStringLiteral("1"),
                QStringLiteral("--into"), database_, dir_.filePath(QStringLiteral("second.mbox"))});
    EXPECT_EQ(second.exitCode, 1) << second.err.toStdString();
    const QString err = QString::fromUtf8(second.err);
    EXPECT_EQ(err.count(QStringLiteral("The database is in use by another program: ") + database_),
              1)
        << second.err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Processing folder"))) << second.err.toStdString();
    EXPECT_TRUE(second.out.isEmpty()) << second.out.toStdString();

    LetFirstFinish();
    ExpectDatabaseHolds(false);
}

TEST_F(TwoWritersTest, StopEndsTheWaitAndSavesNothing) {
    // Ctrl-C is the command line's Stop. Were the wait not cut, the process would still wait
    // long after waitForFinished gives up.
    QProcess second;
    ASSERT_NO_FATAL_FAILURE(StartSecondWaiting(second));
    ASSERT_EQ(::kill(static_cast<pid_t>(second.processId()), SIGINT), 0);
    ASSERT_TRUE(second.waitForFinished(TestWaitMs(60000)));
    const QString err = QString::fromUtf8(second.readAllStandardError());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(second.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Stopped by the user while waiting for ") + database_ +
                             QStringLiteral(": nothing was saved into it.")))
        << err.toStdString();
    for (const char* notSaid : {"The database is in use by another program: ",
                                "Processing folder", "Saving process completed"}) {
        EXPECT_FALSE(err.contains(QString::fromLatin1(notSaid))) << err.toStdString();
    }
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());

    LetFirstFinish();
    ExpectDatabaseHolds(false);
}

TEST_F(TwoWritersTest, SecondWaitsForTheWholeDatabaseThenSaves) {
    QProcess second;
    ASSERT_NO_FATAL_FAILURE(StartSecondWaiting(second));
    LetFirstFinish();
    ASSERT_TRUE(second.waitForFinished(TestWaitMs(120000)));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ExpectDatabaseHolds(true);
}

}  // namespace
}  // namespace vp::test
