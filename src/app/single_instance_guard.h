#pragma once

#include <QString>

namespace vp {

// Machine-wide guard against a second running copy, named after the program's mutex
// "Global\{QUILLBOROUGHVELLUMPORT_RUNNING1}".
//
// It is a Unix socket bound in the abstract namespace: visible to every user of the machine,
// and released by the kernel when the process ends in any way, a crash included, so no stale
// lock can keep the program from starting.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString& name = DefaultName());
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when another process already holds the guard (the "already exists" answer).
    bool AlreadyRunning() const { return alreadyRunning_; }

    static QString DefaultName() {
        return QStringLiteral("Global\\{QUILLBOROUGHVELLUMPORT_RUNNING1}");
    }

    static QString AnotherInstanceText() {
        return QStringLiteral("Another instance of application is already running");
    }

private:
    int fd_ = -1;
    bool alreadyRunning_ = false;
};

}  // namespace vp
