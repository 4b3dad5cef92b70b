#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace vp::test {

// Writes all of bytes to fd; false when the pipe or file refused them.
inline bool WriteToPipe(int fd, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written <= 0) {
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// What a child process reported through its pipe, and how it ended.
struct ChildReport {
    bool started = false;  // false when no pipe or no child could be made
    QByteArray text;
    int status = 0;  // as waitpid gives it

    bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool KilledBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

// Runs body in a forked child, which reports by writing to the descriptor it is handed
// (WriteToPipe) and then ends at once with body's result as its exit status: no destructor
// runs there, so nothing of the child is closed or committed on the way out, as when a process
// dies. The parent reads the report until the child's end of the pipe closes, then reaps it.
inline ChildReport RunInChild(const std::function<int(int reportFd)>& body) {
    ChildReport report;
    int fds[2];
    if (::pipe(fds) != 0) {
        return report;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return report;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::_exit(body(fds[1]));
    }
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        report.text.append(buffer, got);
    }
    ::close(fds[0]);
    report.started = ::waitpid(child, &report.status, 0) == child;
    return report;
}

}  // namespace vp::test
