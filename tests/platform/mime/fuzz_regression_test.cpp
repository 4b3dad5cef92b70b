// Inputs that once stopped a fuzz target, kept in fuzz/regressions/<target>/, replayed through
// the ordinary build. Each input is replayed in a child process that must end within a time
// limit (an input that once hung the parser must not hang the suite), and what it yields is
// compared whole with the expectation kept in tests/fixtures/fuzz/<target>/<input>.txt.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "platform/mime/message.h"
#include "platform/mime/mime_test_environment.h"
#include "preview/mail_page_filter.h"
#include "reader/content_type_fix_up.h"
#include "reader/message_loader.h"

namespace vp::mime {
namespace {

// Far above what any input takes (milliseconds), far below the ctest timeout.
constexpr std::chrono::seconds kTimeLimit{10};

// A text as one readable line: control bytes and backslashes escaped, at most 120 characters
// shown and the length given when it is longer.
QByteArray Shown(const QString& text) {
    QByteArray out;
    const QByteArray utf8 = text.left(120).toUtf8();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    if (text.size() > 120) {
        out += "... (" + QByteArray::number(text.size()) + " characters)";
    }
    return out;
}

// What the message fuzzer reads, as the jobs read it: the list's summary, every header the
// document gets, both bodies, the date and each attachment's name, size and saved size.
QByteArray ReplayMessage(const QByteArray& input) {
    QByteArray out;
    auto line = [&](const char* label, const QByteArray& value) {
        out += QByteArray(label) + ':' + (value.isEmpty() ? "" : ' ' + value) + '\n';
    };
    try {
        const std::unique_ptr<Message> message = Message::OpenBytes(input);
        MessageInfo info;
        ReadMessageInfo(*message, false, false, info);
        line("list", Shown(info.dateText) + " | " + Shown(info.from) + " | " + Shown(info.to) +
                         " | " + Shown(info.subject) +
                         (info.hasAttachments ? " | attachments" : ""));
        line("cc", Shown(message->CC()));
        line("bcc", Shown(message->BCC()));
        line("html body", Shown(message->HTMLBody()));
        line("text body", Shown(message->TextBody()));
        message->SetAutoGenerateTextBody(true);
        line("text body made", Shown(message->TextBody()));
        line("received", QByteArray::number(message->ReceivedTime(), 'f', 6));
        try {
            line("sent", Shown(FormatPreviewDate(message->SentOn())));
        } catch (const MimeError& error) {
            line("sent", "refused: " + Shown(error.Reason()));
        }
        const QTemporaryDir scratch;
        const BodyParts& parts = message->Attachments();
        for (long i = 1; i <= parts.Count(); ++i) {
            const BodyPart* part = parts.Item(i);
            const QString saved = scratch.filePath(QString::number(i));
            part->SaveToFile(saved);
            const qint64 savedSize = QFileInfo(saved).size();
            line("attachment", Shown(part->FileName()) + " | " + QByteArray::number(part->Size()) +
                                   " bytes" +
                                   (savedSize == part->Size()
                                        ? QByteArray()
                                        : " | saved " + QByteArray::number(savedSize) + " bytes"));
        }
    } catch (const MimeError& error) {
        line("refused", Shown(error.Reason()));
    }
    return out;
}

// What the Content-Type fix-up made of the input: unchanged, or where the rewrite begins and
// what it left.
QByteArray ReplayFixUp(const QByteArray& input) {
    const QByteArray output = FixUpContentType(input);
    if (output == input) {
        return "unchanged\n";
    }
    qsizetype same = 0;
    while (same < input.size() && same < output.size() && input[same] == output[same]) {
        ++same;
    }
    return "changed from byte " + QByteArray::number(same) + ": " +
           Shown(QString::fromLatin1(output.mid(same))) + '\n';
}

// What the mail page filter made of the input taken as HTML, and whether a second pass over
// that leaves it as it is.
QByteArray ReplayMailPage(const QByteArray& input) {
    const QString once = FilterMailPage(QString::fromUtf8(input));
    return "filtered: " + Shown(once) +
           "\nstable: " + (FilterMailPage(once) == once ? "yes" : "no") + '\n';
}

// One replay per fuzz target that has kept inputs.
const std::map<QString, std::function<QByteArray(const QByteArray&)>>& Replays() {
    static const std::map<QString, std::function<QByteArray(const QByteArray&)>> replays = {
        {QStringLiteral("message_fuzzer"), ReplayMessage},
        {QStringLiteral("fix_up_content_type_fuzzer"), ReplayFixUp},
        {QStringLiteral("mail_page_fuzzer"), ReplayMailPage},
    };
    return replays;
}

// Runs replay(input) in a child process; its output, or none when the child did not end
// within limit or did not end normally (*failure says why).
std::optional<QByteArray> ReplayInChild(const std::function<QByteArray(const QByteArray&)>& replay,
                                        const QByteArray& input, std::chrono::milliseconds limit,
                                        std::string* failure) {
    int fds[2];
    if (::pipe(fds) != 0) {
        *failure = "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *failure = "no fork";
        return std::nullopt;
    }
    if (child == 0) {
        ::close(fds[0]);
        const QByteArray out = replay(input);
        qsizetype written = 0;
        while (written < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + written,
                                      static_cast<size_t>(out.size() - written));
            if (n <= 0) {
                ::_exit(3);
            }
            written += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, got);
        } else {
            ended = true;  // the child closed its end: it has finished or died
        }
    }
    ::close(fds[0]);
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended) {
        *failure = "still running after " + std::to_string(limit.count()) + " ms";
        return std::nullopt;
    }
    if (WIFSIGNALED(status)) {
        *failure = "ended by signal " + std::to_string(WTERMSIG(status));
        return std::nullopt;
    }
    if (WEXITSTATUS(status) != 0) {
        *failure = "ended with status " + std::to_string(WEXITSTATUS(status));
        return std::nullopt;
    }
    return out;
}

TEST(FuzzRegressions, EveryKeptInputYieldsWhatItYieldedWhenItWasFixed) {
    const QDir regressions(QStringLiteral(VP_FUZZ_REGRESSIONS_DIR));
    const QStringList targets = regressions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(targets.isEmpty())
        << "no regression folders in " << regressions.path().toStdString();
    int replayed = 0;
    for (const QString& target : targets) {
        const auto replay = Replays().find(target);
        if (replay == Replays().end()) {
            ADD_FAILURE() << "no replay for the inputs of " << target.toStdString()
                          << ": add one to " << __FILE__;
            continue;
        }
        const QDir inputs(regressions.filePath(target));
        const QDir expectations(QStringLiteral(VP_FIXTURES_DIR "/fuzz/") + target);
        for (const QString& name : inputs.entryList(QDir::Files)) {
            SCOPED_TRACE((target + u'/' + name).toStdString());
            QFile input(inputs.filePath(name));
            ASSERT_TRUE(input.open(QIODevice::ReadOnly));
            std::string failure;
            const std::optional<QByteArray> yielded =
                ReplayInChild(replay->second, input.readAll(), kTimeLimit, &failure);
            ++replayed;
            if (!yielded) {
                ADD_FAILURE() << failure;
                continue;
            }
            QFile expected(expectations.filePath(name + QStringLiteral(".txt")));
            if (!expected.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "no expectation " << expected.fileName().toStdString()
                              << "; check this is right and keep it there:\n"
                              << yielded->toStdString();
                continue;
            }
            EXPECT_EQ(yielded->toStdString(), expected.readAll().toStdString());
        }
    }
    EXPECT_GT(replayed, 0) << "no inputs under " << regressions.path().toStdString();
}

// The replay tells an input that hangs or crashes its child from one that ends.
TEST(FuzzRegressions, TheReplayTellsAHangAndACrashFromAnEnd) {
    std::string failure;
    EXPECT_EQ(
        ReplayInChild([](const QByteArray& in) { return in + '\n'; }, "fine", kTimeLimit, &failure),
        QByteArray("fine\n"));
    const auto hang = [](const QByteArray&) -> QByteArray {
        ::pause();  // waits for a signal that never comes
        return {};
    };
    EXPECT_EQ(ReplayInChild(hang, {}, std::chrono::milliseconds(100), &failure), std::nullopt);
    EXPECT_EQ(failure, "still running after 100 ms");
    const auto crash = [](const QByteArray&) -> QByteArray { ::abort(); };
    EXPECT_EQ(ReplayInChild(crash, {}, kTimeLimit, &failure), std::nullopt);
    EXPECT_EQ(failure, "ended by signal " + std::to_string(SIGABRT));
}

}  // namespace
}  // namespace vp::mime
