// Every command that opens an existing Notes database, given one that is damaged, foreign,
// of a newer format or that may not be written: one error naming the file and the reason,
// and the file left byte for byte as it was, with nothing new beside it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <random>

#include "cli_runner.h"

namespace vp::test {
namespace {

// Builds one good Notes database per suite with convert --new. For each of six ways of spoiling a
// copy and each of four commands that open a database, the test runs the command on a fresh copy
// in a folder of its own. Sha256 and Entries record the file and its folder before and after the
// run, so the bytes must match and no new file may appear beside the database. RunSql and
// UserVersion reach into the SQLite file directly to build the foreign and newer-version copies.
// Read-only copies must still be readable by the three reading commands; every other pairing must
// fail with the path and the reason on standard error, with nothing on standard output or in the
// scratch folder.
std::string Sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

// Hidden entries are included, so files such as SQLite's -wal or -journal beside the database are
// noticed. The entries are sorted by name, so two listings compare in order.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Runs SQL on a file with SQLite itself, outside the program under test.
bool RunSql(const QString& path, const char* sql) {
    // sqlite3_open creates the file when it does not exist, which ForeignSqlite relies on.
    // sqlite3_close is called on every path because a failed open can still return a handle, and
    // closing a null handle does nothing.
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

int UserVersion(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int version = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int(statement, 0);
    }
    // Both calls accept null, so this cleanup also covers an open or prepare that failed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

// How a case spoils a copy of a good database, in its own folder.
enum class Damage {
    Truncated,
    RandomBytes,
    ForeignSqlite,
    NewerVersion,
    // The database file itself is made read-only; ReadOnlyFolder instead leaves the file writable
    // and locks its folder, so that no file can be created beside it.
    ReadOnlyFile,
    ReadOnlyFolder
};

struct DamageCase {
    Damage damage;
    const char* name;
    // Part of the reason every command must give.
    const char* reason;
    // Reading commands still read the file; only writing into it is refused.
    bool readable;
};

// Six damages, each paired with every command. readable is true only for the two permission cases.
const DamageCase kCases[] = {
    {Damage::Truncated, "truncated", "damaged", false},
    {Damage::RandomBytes, "random bytes", "not an NSF store", false},
    {Damage::ForeignSqlite, "another program's SQLite file", "not an NSF store", false},
    {Damage::NewerVersion, "newer format version", "format version", false},
    {Damage::ReadOnlyFile, "read-only file", "cannot be written", true},
    {Damage::ReadOnlyFolder, "file in a read-only folder", "cannot be written", true},
};

// writes is true only for convert --into, the one command that must be refused even on a read-only
// copy.
struct CommandCase {
    const char* name;
    bool writes;
    // The arguments for the database at path; scratch is an empty folder outside its own.
    std::function<QStringList(const QString& path, const QString& scratch, qint64 noteId)> args;
};

// extract and export-dxl write their output into scratch, so an empty scratch folder after a
// refused run shows that nothing was produced.
const CommandCase kCommands[] = {
    {"convert --into", true,
     [](const QString& path, const QString&, qint64) {
         return QStringList{QStringLiteral("convert"), QStringLiteral("--into"), path,
                            Fixture("save/inbox.mbox")};
     }},
    {"nsf dump", false,
     [](const QString& path, const QString&, qint64) {
         return QStringList{QStringLiteral("nsf"), QStringLiteral("dump"), path};
     }},
    {"nsf extract", false,
     [](const QString& path, const QString& scratch, qint64 noteId) {
         return QStringList{QStringLiteral("nsf"), QStringLiteral("extract"), path,
                            QString::number(noteId), scratch + QStringLiteral("/out")};
     }},
    {"nsf export-dxl", false,
     [](const QString& path, const QString& scratch, qint64) {
         return QStringList{QStringLiteral("nsf"), QStringLiteral("export-dxl"), path,
                            scratch + QStringLiteral("/out.dxl")};
     }},
};

class DamagedDatabaseTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so all 24 pairings copy the same good store. The objects are
    // held by pointer because they are made here and deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        made_ = new QTemporaryDir();
        const CliRun run = RunCli({QStringLiteral("convert"), QStringLiteral("--new"),
                                   made_->path(), Fixture("save/inbox.mbox")});
        goodStore_ = new QString(QString::fromUtf8(run.out).trimmed());
        const CliRun dump = RunCli(
            {QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), *goodStore_});
        const QJsonArray documents =
            QJsonDocument::fromJson(dump.out).object()[QStringLiteral("documents")].toArray();
        // The first document's note id is used by nsf extract. It is 0 when there is none, and
        // SetUp then fails every test.
        noteId_ = documents.isEmpty() ? 0 : documents.first()[QStringLiteral("noteId")].toInteger();
    }
    static void TearDownTestSuite() {
        delete goodStore_;
        delete made_;
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QFileInfo(*goodStore_).isFile()) << "convert --new made no database";
        ASSERT_GT(noteId_, 0) << "the good database has no document";
    }

    // A spoilt database in a folder of its own; the path of the file.
    QString Make(Damage damage, const QString& folderName) {
        // Each call writes into a new folder under dir_, named by the caller.
        const QString folder = dir_.path() + u'/' + folderName;
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Mail.nsf");
        switch (damage) {
            case Damage::Truncated: {
                EXPECT_TRUE(QFile::copy(*goodStore_, path));
                QFile file(path);
                // Truncated keeps the first half of a good copy.
                EXPECT_TRUE(file.resize(file.size() / 2));
                break;
            }
            case Damage::RandomBytes: {
                // The fixed seed gives the same 64 KiB on every run, so a failure can be repeated.
                std::mt19937 random(16);
                QByteArray bytes(64 * 1024, Qt::Uninitialized);
                for (char& byte : bytes) {
                    byte = static_cast<char>(random() & 0xff);
                }
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                EXPECT_EQ(file.write(bytes), bytes.size());
                break;
            }
            case Damage::ForeignSqlite:
                // The file does not exist yet, and SQLite creates it with one unrelated table.
                EXPECT_TRUE(RunSql(path,
                                   "CREATE TABLE contacts (id INTEGER PRIMARY KEY, name TEXT);"
                                   "INSERT INTO contacts (name) VALUES ('Ann Smith');"));
                break;
            case Damage::NewerVersion: {
                EXPECT_TRUE(QFile::copy(*goodStore_, path));
                const int newer = UserVersion(path) + 1;
                EXPECT_GT(newer, 1);
                const QByteArray sql = QStringLiteral(
                                           "PRAGMA user_version = %1;"
                                           "UPDATE database_info SET format_version = %1;")
                                           .arg(newer)
                                           .toUtf8();
                EXPECT_TRUE(RunSql(path, sql.constData()));
                break;
            }
            case Damage::ReadOnlyFile:
                EXPECT_TRUE(QFile::copy(*goodStore_, path));
                EXPECT_EQ(chmod(QFile::encodeName(path).constData(), 0444), 0);
                break;
            case Damage::ReadOnlyFolder:
                EXPECT_TRUE(QFile::copy(*goodStore_, path));
                // The file stays writable (0644) but the folder becomes 0555, so only creating new
                // files beside the database is refused.
                EXPECT_EQ(chmod(QFile::encodeName(path).constData(), 0644), 0);
                EXPECT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
                break;
        }
        return path;
    }

    QTemporaryDir dir_;
    static inline QTemporaryDir* made_ = nullptr;
    static inline QString* goodStore_ = nullptr;
    static inline qint64 noteId_ = 0;
};

TEST_F(DamagedDatabaseTest, EachCommandRefusesWithTheFileAndTheReasonAndChangesNothing) {
    // row numbers each damage and command pairing from 0 to 23, giving every pairing its own case
    // and scratch folders.
    int row = 0;
    for (const DamageCase& damage : kCases) {
        for (const CommandCase& command : kCommands) {
            SCOPED_TRACE(std::string(command.name) + " on a " + damage.name);
            const QString folder = dir_.path() + QStringLiteral("/case%1").arg(row);
            const QString scratch = dir_.path() + QStringLiteral("/scratch%1").arg(row);
            ++row;
            ASSERT_TRUE(QDir().mkpath(scratch));
            // row was already incremented, so row - 1 names the same folder as the one computed
            // above.
            const QString path = Make(damage.damage, QStringLiteral("case%1").arg(row - 1));
            const std::string before = Sha256(path);
            const QStringList entriesBefore = Entries(folder);
            // An empty hash means the spoilt copy could not be read, so the case cannot be judged.
            ASSERT_FALSE(before.empty());

            const CliRun run = RunCli(command.args(path, scratch, noteId_));
            const QString err = QString::fromUtf8(run.err);

            // These two checks run for every pairing, including those expected to succeed.
            EXPECT_EQ(Sha256(path), before) << "the database was changed";
            EXPECT_EQ(Entries(folder).join(u' ').toStdString(),
                      entriesBefore.join(u' ').toStdString())
                << "a file was left beside the database";
            // Only a read-only copy opened by a reading command may succeed; every other pairing
            // must be refused.
            if (damage.readable && !command.writes) {
                EXPECT_EQ(run.exitCode, 0) << err.toStdString();
            } else {
                EXPECT_NE(run.exitCode, 0);
                // According to the message, an exit code of -1 from RunCli means the program did
                // not end normally, for example by crashing.
                EXPECT_NE(run.exitCode, -1) << "the program did not finish normally";
                EXPECT_TRUE(err.contains(path)) << err.toStdString();
                EXPECT_TRUE(err.contains(QString::fromUtf8(damage.reason))) << err.toStdString();
                EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
                EXPECT_EQ(Entries(scratch).join(u' ').toStdString(), "") << "an output was written";
            }
            // Write permission is given back so the folder can be removed with the temporary
            // directory; for folders that were never locked this changes nothing that matters.
            chmod(QFile::encodeName(folder).constData(), 0755);
        }
    }
}

}  // namespace
}  // namespace vp::test
