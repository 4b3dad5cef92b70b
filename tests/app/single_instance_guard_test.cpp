#include "app/single_instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "app/workspace.h"

namespace vp {
namespace {

// A lock file of its own for each test.
class SingleInstanceGuardTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QString LockPath() const { return dir_.filePath(QStringLiteral("vellumport.lock")); }
};

// Starts a child that, after becomeOther, takes the guard of lockPath and holds it until
// killed; returns its pid once it has (-1 when it could not), and whether it found another
// copy running.
pid_t HoldInChild(const std::function<void()>& becomeOther,
                  const std::function<QString()>& lockPath, bool* childSawAnother) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        becomeOther();
        SingleInstanceGuard held(lockPath());
        const char answer = held.AlreadyRunning() ? 'n' : 'y';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);  // a child that ends early gives the end of the pipe
    char answer = 0;
    const bool read = child > 0 && ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    if (!read && child > 0) {
        ::waitpid(child, nullptr, 0);
    }
    *childSawAnother = answer != 'y';
    return read ? child : -1;
}

void Kill(pid_t child) {
    ::kill(child, SIGKILL);  // a crash: no destructor runs
    ::waitpid(child, nullptr, 0);
}

TEST_F(SingleInstanceGuardTest, SecondHolderIsToldAnotherInstanceRuns) {
    SingleInstanceGuard first(LockPath());
    EXPECT_FALSE(first.AlreadyRunning());
    SingleInstanceGuard second(LockPath());
    EXPECT_TRUE(second.AlreadyRunning());
}

TEST_F(SingleInstanceGuardTest, ReleasedWhenHolderEnds) {
    { SingleInstanceGuard first(LockPath()); }
    SingleInstanceGuard again(LockPath());
    EXPECT_FALSE(again.AlreadyRunning());
}

TEST_F(SingleInstanceGuardTest, ReleasedWhenHolderIsKilled) {
    bool childSawAnother = true;
    const pid_t child = HoldInChild([] {}, [this] { return LockPath(); }, &childSawAnother);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(childSawAnother);
    {
        SingleInstanceGuard whileHeld(LockPath());
        EXPECT_TRUE(whileHeld.AlreadyRunning());
    }
    Kill(child);
    SingleInstanceGuard after(LockPath());
    EXPECT_FALSE(after.AlreadyRunning());
}

TEST_F(SingleInstanceGuardTest, LinkInPlaceOfTheLockIsNotFollowed) {
    const QString target = dir_.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(target, LockPath()));
    SingleInstanceGuard guard(LockPath());
    EXPECT_FALSE(guard.AlreadyRunning());
    EXPECT_FALSE(QFile::exists(target));
}

// The default guard is the user's: another user's running copy does not keep this user's
// from starting (the guard was once one name for the whole machine).
TEST(SingleInstanceGuardOfUser, AnotherUsersCopyDoesNotCount) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run a copy as another user";
    }
    QTemporaryDir shared;  // the system's temporary folder of both, as /tmp is
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    bool childSawAnother = true;
    const pid_t child = HoldInChild(
        [] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(1);
            }
        },
        [] { return SingleInstanceGuard::DefaultLockPath(); }, &childSawAnother);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(childSawAnother);
    {
        SingleInstanceGuard mine;
        EXPECT_FALSE(mine.AlreadyRunning());
        EXPECT_TRUE(SingleInstanceGuard::DefaultLockPath().startsWith(Workspace::UserFolder()));
        SingleInstanceGuard secondOfMine;
        EXPECT_TRUE(secondOfMine.AlreadyRunning());
    }
    Kill(child);
    if (oldTmp.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", oldTmp);
    }
}

}  // namespace
}  // namespace vp
