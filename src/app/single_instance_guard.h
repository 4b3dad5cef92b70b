#pragma once

#include <QString>

namespace vp {

// Guard against a second running copy of the same user: an exclusive lock on the file
// "vellumport.lock" in the user's private folder beside the default workspace (which start-up
// empties, so two copies of one user must never share it). Other users' copies have folders
// of their own and do not count; nobody else can enter the folder, so nobody else can take
// or hold the lock. The kernel releases the lock when the process ends in any way, a crash
// included, so no stale lock can keep the program from starting.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString& lockPath = DefaultLockPath());
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when another process already holds the guard (the "already exists" answer).
    bool AlreadyRunning() const { return alreadyRunning_; }

    // "vellumport.lock" in Workspace::UserFolder(); empty when that folder cannot be had (no
    // guard: the copy behaves as the only one, and has no default workspace either).
    static QString DefaultLockPath();

    static QString AnotherInstanceText() {
        return QStringLiteral("Another instance of application is already running");
    }

private:
    int fd_ = -1;
    bool alreadyRunning_ = false;
};

}  // namespace vp
