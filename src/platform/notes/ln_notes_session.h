#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/notes/ln_database.h"
#include "platform/notes/ln_string.h"
#include "platform/notes/nsf_status.h"

namespace vp {

// How CreateDatabaseCopyOrReplica copies: the whole template, or its design only (forms,
// views, folders, and no documents).
class LNCreateDatabaseOptions {
public:
    LNCreateDatabaseOptions() = default;
    void SetCopyDesignOnly(bool designOnly) { copyDesignOnly_ = designOnly; }
    bool GetCopyDesignOnly() const { return copyDesignOnly_; }

private:
    bool copyDesignOnly_ = false;
};

// Flags of LNNotesSession::Initialize.
// kSessionRegisterThread: the initialising thread may use the store without InitThread.
inline constexpr std::uint32_t kSessionRegisterThread = 1;
// The interface version this library offers; Initialize refuses a higher one.
inline constexpr std::uint32_t kNsfInterfaceVersion = 800;

// The session through which databases are created and opened.
//
// Initialisation is process-wide: one session object initialises the library, and any thread
// that wants to use databases, folders or documents first registers itself with InitThread
// (on any session object) and unregisters with TermThread. Every operation of LNNotesSession,
// LNDatabase and LNNote called from a thread that is not registered, or while no session is
// initialised, does nothing and returns kNsfThreadNotRegistered or kNsfNotInitialized. The
// value types (LNString, LNText, LNDatetime, LNDatetimes) work on any thread.
class LNNotesSession {
public:
    LNNotesSession() = default;
    // A session that initialised the library terminates it.
    ~LNNotesSession();
    LNNotesSession(const LNNotesSession&) = delete;
    LNNotesSession& operator=(const LNNotesSession&) = delete;

    // version: at most kNsfInterfaceVersion; argc/argv: unused, as a program passes them;
    // flags: kSessionRegisterThread or 0; dataFolder: the folder that relative database
    // paths are taken from (none: the current folder). kNsfAlreadyInitialized when a session
    // is initialised already.
    NsfStatus Initialize(std::uint32_t version = kNsfInterfaceVersion, int argc = 0,
                         char** argv = nullptr, std::uint32_t flags = kSessionRegisterThread,
                         const char* dataFolder = nullptr);
    // Undoes this session's initialisation; every thread registration ends with it. On a
    // session that is not initialised it does nothing and returns 0.
    NsfStatus Term(std::uint32_t flags = 0);
    bool IsInitialized() const { return initialized_; }

    // Registers the calling thread; calls nest, each InitThread needs one TermThread.
    NsfStatus InitThread();
    NsfStatus TermThread();

    // Makes newPath as a copy of templatePath and binds newDatabase to it. The copy has a
    // new database id; with replica also the template's replica id. Server names must be
    // empty. The target is never replaced: an existing target, a missing or foreign template,
    // or a folder that cannot be written gives a non-zero status and leaves no file behind.
    NsfStatus CreateDatabaseCopyOrReplica(const LNString& templatePath,
                                          const LNString& templateServer, const LNString& newPath,
                                          const LNString& newServer,
                                          const LNCreateDatabaseOptions& options,
                                          LNDatabase* newDatabase, bool replica = false);

    // Binds database to the store at path after checking that it is one; anything else (a
    // folder, an empty file, a text file, another program's SQLite file) gives a non-zero
    // status and changes neither the file nor the object.
    NsfStatus GetDatabase(const LNString& path, LNDatabase* database,
                          const LNString& server = LNString());

    // How long GetDatabase, CreateDatabaseCopyOrReplica and LNDatabase::Open wait for a file
    // another program holds locked before they give kNsfBusy. Process-wide; 5 s unless set.
    static void SetLockWait(std::chrono::milliseconds wait);
    static std::chrono::milliseconds GetLockWait();
    // For the calling thread: such a wait ends at once, with kNsfBusy, when stopRequested
    // returns true (a job the user stopped); none: every wait runs its full time.
    static void SetLockWaitStop(std::function<bool()> stopRequested);

private:
    bool initialized_ = false;
};

}  // namespace vp
