#include "app/single_instance_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QUuid>

namespace vp {
namespace {

QString UniqueName() {
    return QStringLiteral("vellumport-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(SingleInstanceGuard, SecondHolderIsToldAnotherInstanceRuns) {
    const QString name = UniqueName();
    SingleInstanceGuard first(name);
    EXPECT_FALSE(first.AlreadyRunning());
    SingleInstanceGuard second(name);
    EXPECT_TRUE(second.AlreadyRunning());
}

TEST(SingleInstanceGuard, ReleasedWhenHolderEnds) {
    const QString name = UniqueName();
    { SingleInstanceGuard first(name); }
    SingleInstanceGuard again(name);
    EXPECT_FALSE(again.AlreadyRunning());
}

TEST(SingleInstanceGuard, ReleasedWhenHolderIsKilled) {
    const QString name = UniqueName();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstanceGuard held(name);
        const char ok = held.AlreadyRunning() ? 'n' : 'y';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    {
        SingleInstanceGuard whileHeld(name);
        EXPECT_TRUE(whileHeld.AlreadyRunning());
    }
    ::kill(child, SIGKILL);  // a crash: no destructor runs
    ::waitpid(child, nullptr, 0);
    SingleInstanceGuard after(name);
    EXPECT_FALSE(after.AlreadyRunning());
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace vp
