#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_entry.h"

namespace vp {

// The sources the frame keeps: every opened file, and which one the running job works on. The
// window, the command-line converter and the jobs (scan, list, preview, save) share one.
//
// It belongs to the user-interface thread: a job on a worker changes it only inside
// JobHost::RunOnUi (the Stop command reads currentScanner there), and reads a scanner it has
// made current without a lock, since the RunningFlag keeps every other job out meanwhile.
struct MailboxSources {
    // The source file chosen by the Open command (the application's selectedPath); the scan
    // job reads it, the list job sets it to the path of the folder it lists.
    QString selectedPath;

    // One entry per opened source, never removed before the application closes.
    std::vector<MailboxEntry> mailboxEntries;

    // Entries added so far; right after it is incremented, the 1-based number of the new one.
    std::int64_t entryCounter = 0;

    // The source the running (or last) job works on.
    CMailboxFile* currentScanner = nullptr;
    bool currentIsImm = false;
    bool currentHasAttachmentsFolder = false;

    // The tree item whose messages the list shows (set by the folder click).
    TreeItem selectedFolderItem = kNoTreeItem;

    // The entry with 1-based number n, or nullptr.
    MailboxEntry* Entry(std::int64_t n) {
        if (n < 1 || static_cast<std::uint64_t>(n) > mailboxEntries.size()) {
            return nullptr;
        }
        return &mailboxEntries[static_cast<std::size_t>(n - 1)];
    }
    const MailboxEntry* Entry(std::int64_t n) const {
        return const_cast<MailboxSources*>(this)->Entry(n);
    }

    // At close: destroys every scanner (closing its file) and forgets the entries.
    void CloseAll() {
        currentScanner = nullptr;
        mailboxEntries.clear();
    }
};

}  // namespace vp
