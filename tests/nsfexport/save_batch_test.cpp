// The save job writes its documents in batches. A job that dies at a chosen moment (a child
// process that ends without closing anything) shows what the batches had made durable by then:
// every folder that was finished, everything before a Stop, and never part of a document.
#include <unistd.h>

#include <ostream>

#include "child_report.h"
#include "platform/notes/ln_notes_session.h"
#include "save_test_support.h"

namespace vp::test {
namespace {

struct BatchCase {
    const char* name;
    int batchDocuments;
    int batchIntervalMs;
    // The job dies when it hands over the log line that starts with this text.
    const char* dieAt;
    // The Stop command is pressed when the line that contains this text is logged (or never).
    const char* stopAt;
    std::size_t expectedA;  // documents of a.mbox (4 messages) in the database after the death
    std::size_t expectedB;  // of b.mbox (5 messages)
};

void PrintTo(const BatchCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveBatchTest : public SaveJobTest, public ::testing::WithParamInterface<BatchCase> {
protected:
    void AddMbox(const QString& name, int count) {
        const QString path = Path(name);
        QList<QByteArray> messages;
        for (int i = 1; i <= count; ++i) {
            messages.append(
                MboxMessage(QFileInfo(name).baseName().toUtf8() + ' ' + QByteArray::number(i)));
        }
        WriteBytes(path, Mbox(messages));
        AddSource(path);
    }
};

TEST_P(SaveBatchTest, WhatTheBatchesMadeDurableSurvivesTheJobsDeath) {
    const BatchCase& c = GetParam();
    AddMbox(QStringLiteral("a.mbox"), 4);
    AddMbox(QStringLiteral("b.mbox"), 5);
    TickAll();
    target.batchDocuments = c.batchDocuments;
    target.batchInterval = std::chrono::milliseconds(c.batchIntervalMs);
    // A fixed job start names the output folder, so the parent knows where the child wrote.
    clock = [] { return QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)); };
    const QString store =
        dir.path() + QStringLiteral("/VellumportConversion_1-1-2025-0-0-0/Output.nsf");

    const ChildReport child = RunInChild([&](int reportFd) {
        host.onSend = [&](const RecordingJobHost::Event& event) {
            if (event.message != WM_APPEND_LOG) {
                return;
            }
            // Every line reaches the parent before the child acts on it.
            if (!WriteToPipe(reportFd, event.text.toUtf8() + '\n')) {
                ::_exit(2);
            }
            if (event.text.startsWith(QLatin1StringView(c.dieAt))) {
                // Killed as a user's kill -9 would: no destructor, commit or close runs, and
                // the reading thread still at work is not waited for.
                ::raise(SIGKILL);
            }
            if (c.stopAt != nullptr && event.text.contains(QLatin1StringView(c.stopAt))) {
                running.Set(0);
            }
        };
        RunSave(0, dir.path() + u'/');
        return 3;  // the job ended without reaching the line it was to die at
    });
    const QByteArray& logged = child.text;
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.KilledBy(SIGKILL)) << "status " << child.status << ", log:\n" << logged.toStdString();

    {
        // Opening for writing replays the write-ahead log the child left.
        LNNotesSession session;
        ASSERT_EQ(session.Initialize(), kNsfOk);
        LNDatabase database;
        ASSERT_EQ(session.GetDatabase(LNString(QFile::encodeName(store)), &database), kNsfOk);
        ASSERT_EQ(database.Open(), kNsfOk);
        ASSERT_EQ(database.Close(), kNsfOk);
    }
    const NsfContents contents = Read(store);
    const auto a = FolderDocuments(contents, QStringLiteral("a.mbox"));
    const auto b = FolderDocuments(contents, QStringLiteral("b.mbox"));
    EXPECT_EQ(a.size(), c.expectedA) << "log:\n" << logged.toStdString();
    EXPECT_EQ(b.size(), c.expectedB) << "log:\n" << logged.toStdString();
    EXPECT_EQ(contents.documents.size(), a.size() + b.size()) << "every document is filed";
    for (const NsfNoteRecord& document : contents.documents) {
        EXPECT_EQ(ItemText(document, QStringLiteral("Type")), QStringLiteral("Memo"))
            << "document " << document.noteId << " is whole";
    }
    // The documents of a folder are its first messages, in order.
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(ItemText(*b[i], QStringLiteral("Subject")), QStringLiteral("b %1").arg(i + 1));
    }
}

const BatchCase kBatchCases[] = {
    // a.mbox ends inside the second batch of three: the end of the folder commits its fourth.
    {"FolderEndInsideABatch", 3, 60000, "Processing folder: b.mbox", nullptr, 4, 0},
    // A Stop leaves b.mbox inside a batch; the job commits it before it reports completion.
    {"StopInsideABatch", 3, 60000, "Saving process completed, ", "[2/5]", 4, 2},
    {"StopAfterTheFirstMessageOfABatch", 3, 60000, "Saving process completed, ", "[4/5]", 4, 4},
    // A death inside a batch loses that batch only: b 1 to 3 were committed by count.
    {"DeathInsideTheSecondBatchOfAFolder", 3, 60000, "b.mbox\\b 5", nullptr, 4, 3},
    // With no time to wait every document is committed by the next message.
    {"CommitByTime", 1000, 0, "b.mbox\\b 3", nullptr, 4, 2},
};

INSTANTIATE_TEST_SUITE_P(Batches, SaveBatchTest, ::testing::ValuesIn(kBatchCases),
                         [](const ::testing::TestParamInfo<BatchCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vp::test
