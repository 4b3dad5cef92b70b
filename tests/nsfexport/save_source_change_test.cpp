// A mailbox that changes between its scan and the save: the job reads no byte past the end,
// saves no message whose bytes are no longer the ones the scan found, names every message it
// could not save with the reason, and counts them.
#include <unistd.h>

#include <ostream>

#include "nsfexport/save_log_lines.h"
#include "save_test_support.h"

namespace vp::test {
namespace {

QByteArray FiveMessages() {
    QList<QByteArray> messages;
    for (int i = 1; i <= 5; ++i) {
        messages.append(MboxMessage("m" + QByteArray::number(i),
                                    "Body of message " + QByteArray::number(i) + ".\n"));
    }
    return Mbox(messages);
}

enum class Change { TruncatedInFourth, Grown, RewrittenInPlace, ReplacedByRename };

struct ChangeCase {
    const char* name;
    Change change;
    QStringList savedSubjects;
    // Part of the reason of every message not saved, and how many there are.
    const char* reason;
    int notSaved;
    // A line the log must hold besides.
    const char* extraLine;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveSourceChangeTest : public SaveJobTest, public ::testing::WithParamInterface<ChangeCase> {
protected:
    static void Change(const QString& path, Change change) {
        const QByteArray original = FiveMessages();
        switch (change) {
            case Change::TruncatedInFourth: {
                // The third separator begins the fourth message.
                qsizetype fourth = -1;
                for (int i = 0; i < 3; ++i) {
                    fourth = original.indexOf("\nFrom ", fourth + 1);
                }
                ASSERT_GT(fourth, 0);
                ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), fourth + 20), 0);
                break;
            }
            case Change::Grown: {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::Append));
                ASSERT_GT(file.write("\n" + MboxMessage("m6")), 0);
                break;
            }
            case Change::RewrittenInPlace: {
                // The same file, written over with other messages of other lengths.
                QList<QByteArray> others;
                for (int i = 1; i <= 5; ++i) {
                    others.append(MboxMessage("other message number " + QByteArray::number(i),
                                              "A longer body than before, " +
                                                  QByteArray(i * 7, 'x') + ".\n"));
                }
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_GT(file.write(Mbox(others)), 0);
                break;
            }
            case Change::ReplacedByRename: {
                // As a mail program compacts a mailbox: a new file takes the old one's name.
                const QString fresh = path + QStringLiteral(".new");
                WriteBytes(fresh, Mbox({MboxMessage("new only")}));
                ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(),
                                   QFile::encodeName(path).constData()),
                          0);
                break;
            }
        }
    }
};

TEST_P(SaveSourceChangeTest, SavesOnlyWhatIsStillThereAndNamesTheRest) {
    const ChangeCase& c = GetParam();
    const QString mailbox = Path(QStringLiteral("box.mbox"));
    WriteBytes(mailbox, FiveMessages());
    AddSource(mailbox);
    TickAll();
    Change(mailbox, c.change);

    ASSERT_EQ(RunSave(0, dir.path() + u'/'), 1);

    QStringList notSaved;
    for (const QString& line : host.logLines) {
        if (line.startsWith(QStringLiteral("Message not saved: box.mbox\\"))) {
            notSaved.append(line);
            EXPECT_TRUE(line.contains(QLatin1StringView(c.reason))) << line.toStdString();
        }
    }
    EXPECT_EQ(notSaved.size(), c.notSaved) << host.logLines.join(u'\n').toStdString();
    if (c.notSaved > 0) {
        EXPECT_TRUE(host.logLines.contains(MessagesNotSavedCountLine(c.notSaved)))
            << host.logLines.join(u'\n').toStdString();
    }
    if (*c.extraLine != '\0') {
        EXPECT_TRUE(host.logLines.join(u'\n').contains(QLatin1StringView(c.extraLine)))
            << host.logLines.join(u'\n').toStdString();
    }
    EXPECT_EQ(job->NotSavedCount(), c.notSaved);

    const NsfContents contents = Read(target.DatabasePath());
    QStringList subjects;
    for (const NsfNoteRecord* document : FolderDocuments(contents, QStringLiteral("box.mbox"))) {
        subjects.append(ItemText(*document, QStringLiteral("Subject")));
    }
    EXPECT_EQ(subjects, c.savedSubjects);
    EXPECT_EQ(contents.documents.size(), static_cast<std::size_t>(c.savedSubjects.size()));
}

const ChangeCase kChanges[] = {
    {"truncated_in_fourth", Change::TruncatedInFourth,
     {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")},
     "the file is shorter than when it was scanned", 2, ""},
    {"grown", Change::Grown,
     {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m4"),
      QStringLiteral("m5")},
     "", 0, "grew after it was scanned"},
    {"rewritten_in_place", Change::RewrittenInPlace, {}, "the file changed since it was scanned",
     5, ""},
    // The open file is still the one scanned: every message as it was.
    {"replaced_by_rename", Change::ReplacedByRename,
     {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m4"),
      QStringLiteral("m5")},
     "", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Changes, SaveSourceChangeTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vp::test
