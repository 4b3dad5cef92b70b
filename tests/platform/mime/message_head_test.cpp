// The header-first reading of a message against the full parse: wherever it gives a head, the
// list's facts must be the ones the parsed message gives, and the plain messages of a mailbox
// must be read without the parse.
#include "platform/mime/message_head.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <random>
#include <set>
#include <vector>

#include "mime_test_environment.h"
#include "platform/mime/message.h"
#include "reader/message_loader.h"

namespace vp {
namespace {

std::string Describe(const MessageInfo& info) {
    return "to=" + info.to.toStdString() + " from=" + info.from.toStdString() +
           " subject=" + info.subject.toStdString() + " date=" + info.dateText.toStdString() +
           " attachments=" + (info.hasAttachments ? "yes" : "no");
}

bool SameInfo(const MessageInfo& a, const MessageInfo& b) {
    return a.to == b.to && a.from == b.from && a.subject == b.subject && a.dateText == b.dateText &&
           a.hasAttachments == b.hasAttachments;
}

MessageInfo ParsedInfo(const QByteArray& bytes) {
    MessageInfo info;
    try {
        ReadMessageInfo(*mime::Message::OpenBytes(bytes), false, false, info);
    } catch (const mime::MimeError&) {
    }
    return info;
}

// The head's facts, or none when the message needs the full parse.
std::optional<MessageInfo> HeadInfo(const QByteArray& bytes) {
    const std::optional<mime::MessageHead> head =
        mime::MessageHead::Read(bytes, mime::MessageHead::Attachments::Find);
    if (!head) {
        return std::nullopt;
    }
    MessageInfo info;
    try {
        ReadMessageInfo(*head, false, false, info);
    } catch (const mime::MimeError&) {
    }
    return info;
}

// Checks one message; true when it was read from its head.
bool ExpectReadAlike(const QByteArray& bytes, const std::string& what) {
    const std::optional<MessageInfo> head = HeadInfo(bytes);
    if (!head) {
        return false;
    }
    const MessageInfo parsed = ParsedInfo(bytes);
    EXPECT_TRUE(SameInfo(*head, parsed))
        << what << "\n  head:   " << Describe(*head) << "\n  parsed: " << Describe(parsed);
    return true;
}

// An mbox file's blocks as the scanner cuts them: each from the line feed before its
// separator line (the first from the file's start).
std::vector<QByteArray> MboxBlocks(const QByteArray& bytes) {
    std::vector<QByteArray> blocks;
    qsizetype start = 0;
    for (;;) {
        const qsizetype next = bytes.indexOf("\nFrom ", start + 1);
        if (next < 0) {
            blocks.push_back(bytes.mid(start));
            return blocks;
        }
        blocks.push_back(bytes.mid(start, next - start));
        start = next;
    }
}

std::vector<QByteArray> MessagesOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("From ") && bytes.indexOf("\nFrom ") > 0) {
        return MboxBlocks(bytes);
    }
    return {bytes};
}

std::vector<QByteArray> HeaderCases() {
    return MboxBlocks(test::ReadFixture("jobs", "Headers.mbox"));
}

TEST(MessageHead, ListCasesReadAlikeAndOnlyTheOddOnesNeedTheParse) {
    const std::vector<QByteArray> blocks = HeaderCases();
    ASSERT_EQ(blocks.size(), 28u);
    std::set<std::size_t> parsed;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!ExpectReadAlike(blocks[i], "message " + std::to_string(i + 1))) {
            parsed.insert(i);
        }
    }
    // Two Content-Type fields, a related part with a start parameter, no header at all.
    EXPECT_EQ(parsed, (std::set<std::size_t>{18, 21, 23}));
}

TEST(MessageHead, FixturesAndThirdPartyMailReadAlike) {
    QStringList roots = {QStringLiteral(VP_FIXTURES_DIR), QStringLiteral(VP_FUZZ_REGRESSIONS_DIR)};
    // Mail of other projects, where the machine has it (VP_THIRD_PARTY_MAIL=folder).
    if (const QByteArray extra = qgetenv("VP_THIRD_PARTY_MAIL"); !extra.isEmpty()) {
        roots.append(QString::fromLocal8Bit(extra));
    }
    int messages = 0;
    int heads = 0;
    for (const QString& root : roots) {
        QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith(QStringLiteral(".nsf")) || path.endsWith(QStringLiteral(".dxl")) ||
                path.endsWith(QStringLiteral(".html")) || path.endsWith(QStringLiteral(".json"))) {
                continue;
            }
            const std::vector<QByteArray> blocks = MessagesOfFile(path);
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                ++messages;
                heads +=
                    ExpectReadAlike(blocks[i], path.toStdString() + " #" + std::to_string(i + 1))
                        ? 1
                        : 0;
            }
        }
    }
    EXPECT_GT(messages, 80);
    EXPECT_GT(heads, messages / 2);
    std::printf("%d messages, %d read from their heads\n", messages, heads);
}

// Each list case broken in many small ways, the ways mail arrives broken: a line lost or
// doubled, folded or unfolded, a boundary line torn, line ends changed, the message cut short.
TEST(MessageHead, DamagedMessagesReadAlikeOrGoToTheParse) {
    std::mt19937 random(2026);
    const std::vector<QByteArray> blocks = HeaderCases();
    int heads = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        QList<QByteArray> lines = blocks[i].split('\n');
        for (int round = 0; round < 150; ++round) {
            QList<QByteArray> damaged = lines;
            for (int change = 0; change < 1 + static_cast<int>(random() % 3); ++change) {
                const auto at = static_cast<qsizetype>(random() % damaged.size());
                switch (random() % 9) {
                    case 0:
                        damaged.removeAt(at);
                        break;
                    case 1:
                        damaged.insert(at, damaged[at]);
                        break;
                    case 2:
                        damaged[at].prepend(' ');
                        break;
                    case 3:
                        damaged[at].append('\r');
                        break;
                    case 4:
                        damaged[at].prepend("--");
                        break;
                    case 5:
                        damaged[at].append("--");
                        break;
                    case 6:
                        damaged[at].truncate(
                            static_cast<qsizetype>(random() % (damaged[at].size() + 1)));
                        break;
                    case 7:
                        damaged.insert(at, QByteArray());
                        break;
                    default:
                        damaged = damaged.mid(0, at + 1);
                        break;
                }
                if (damaged.isEmpty()) {
                    damaged.append(QByteArray());
                }
            }
            heads += ExpectReadAlike(damaged.join('\n'), "case " + std::to_string(i + 1) +
                                                             " round " + std::to_string(round))
                         ? 1
                         : 0;
        }
    }
    EXPECT_GT(heads, 0);
}

}  // namespace
}  // namespace vp
