/*
 * Shared fixture and helpers for save-job tests: they write MBOX bytes to disk, open them as
 * sources through the scan job, run SaveJob on the test thread and read the resulting NSF back
 * into NsfContents for lookups by folder, note id and item. A test writes a mailbox with
 * WriteBytes, then calls AddSource, TickAll and RunSave in that order, because the job reads the
 * sources and tree that the scan filled. While each test runs, TMPDIR points into the fixture's
 * own temporary folder, so the job's scratch files land there and go away with it.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <ctime>
#include <memory>
#include <ostream>

#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_file.h"
#include "mailbox/mailbox_sources.h"
#include "mailbox/scan_job.h"
#include "nsfexport/notes_target.h"
#include "nsfexport/save_job.h"
#include "nsfexport/save_options.h"
#include "platform/mime/message_component.h"
#include "platform/notes/ln_notes_session.h"
#include "platform/notes/nsf_reader.h"
#include "recording_job_host.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vp::test {

inline QString SaveFixture(const QString& name) {
    return QStringLiteral(VP_FIXTURES_DIR "/save/") + name;
}

// The parent folders are made first, so paths in subfolders work. The ASSERTs return from this
// helper only, so a caller that must stop on a failed write wraps the call in
// ASSERT_NO_FATAL_FAILURE.
inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A simple message of an MBOX file, with its separator line.
inline QByteArray MboxMessage(const QByteArray& subject, const QByteArray& body = "Body text.\n") {
    // Every message starts with its "From " separator line and ends with its body, which by
    // default is one line with a trailing LF.
    return "From a@example.org Mon Jan  5 10:00:00 2009\nFrom: a@example.org\nTo: b@example.org\n"
           "Subject: " +
           subject + "\nDate: Mon, 05 Jan 2009 10:00:00 +0000\n\n" + body;
}

// The join puts an extra LF between messages, so every message after the first begins at a "\nFrom
// " in the joined bytes.
inline QByteArray Mbox(const QList<QByteArray>& messages) {
    return messages.join("\n");
}

// Everything a save job needs, headless: the recorder host, the sources with their tree, the
// options and the Notes target over the template beside the executables. Scratch folders go
// to a temporary folder of the test's own, so that their removal can be checked.
class SaveJobTest : public ::testing::Test {
protected:
    // argc and argv are static because QCoreApplication keeps references to them for its whole
    // life. An application is made only if none exists, so all suites in one binary share one. TZ
    // is fixed to UTC and applied with tzset so that local-time conversions give the same results
    // on every machine.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "nsfexport_tests";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            static QCoreApplication app(argc, argv);
        }
        qputenv("TZ", "UTC");
        ::tzset();
        mime::InitializeMessageComponent();
    }

    // TMPDIR is redirected to TempRoot, so any scratch folder the job makes can be checked inside
    // dir. A missing template fails every test here at once.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(TempRoot()));
        qputenv("TMPDIR", QFile::encodeName(TempRoot()));
        target.templatePath = QStringLiteral(VP_BIN_DIR "/sample.nsf");
        ASSERT_TRUE(QFileInfo::exists(target.templatePath)) << "the template beside the programs";
    }

    // Unset so that later code does not inherit a folder that is deleted with dir.
    void TearDown() override { qunsetenv("TMPDIR"); }

    QString TempRoot() const { return dir.filePath(QStringLiteral("tmp")); }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // An existing database at store, as a user's would be: a design-only copy of the template.
    void MakeExistingStore(const QString& store) {
        LNNotesSession session;
        ASSERT_EQ(session.Initialize(), kNsfOk);
        LNCreateDatabaseOptions design;
        design.SetCopyDesignOnly(true);
        LNDatabase database;
        ASSERT_EQ(session.CreateDatabaseCopyOrReplica(
                      LNString(QFile::encodeName(target.templatePath)), LNString(),
                      LNString(QFile::encodeName(store)), LNString(), design, &database),
                  kNsfOk);
    }

    // Opens a source with the scan job, as the Open command does, and forgets its reports.
    void AddSource(const QString& path) {
        // Logs and notices from the scan are cleared, so assertions see only what the save
        // reports.
        running.Set(1);
        sources.selectedPath = path;
        RunScanJob(host, sources, tree);
        host.logLines.clear();
        host.notices.clear();
    }

    // Only the root item and its siblings are ticked; child items are left as they are.
    void TickAll() {
        for (TreeItem item = tree.GetRootItem(); item != kNoTreeItem;
             item = tree.GetNextSiblingItem(item)) {
            tree.SetItemTicked(item, true);
        }
    }

    // The Save command after the dialog, then the worker on this thread.
    int RunSave(int saveMode, const QString& path, int html = 0) {
        // saveMode 1 is taken as the existing-database mode. The start line is logged before the
        // session starts, as the Save command does. A clock is passed on only when a test set one.
        // The job stays in the fixture, so tests can query NotSavedCount or Stopped afterwards.
        options = SaveOptions{path, saveMode, html};
        target.existingDatabaseMode = saveMode == 1;
        host.AppendLog(SaveStartedLogLine(saveMode));
        target.StartNotesSession();
        job = std::make_unique<SaveJob>(host, sources, tree, options, target);
        if (clock) {
            job->clock = clock;
        }
        return job->RunSaveJob();
    }

    NsfContents Read(const QString& path) {
        NsfReader reader;
        NsfContents contents;
        // EXPECT rather than ASSERT, so a failed open or read still returns, with whatever
        // contents were filled.
        EXPECT_EQ(reader.Open(path), kNsfOk) << path.toStdString();
        EXPECT_EQ(reader.ReadContents(&contents), kNsfOk);
        return contents;
    }

    QTemporaryDir dir;
    RunningFlag running;
    RecordingJobHost host{running};
    MailboxSources sources;
    FolderTreeModel tree;
    NotesTarget target;
    SaveOptions options;
    std::unique_ptr<SaveJob> job;
    std::function<QDateTime()> clock;
};

// Linear search that returns the first folder whose name matches exactly, or nullptr.
inline const NsfFolderRecord* FindFolder(const NsfContents& contents, const QString& name) {
    for (const NsfFolderRecord& folder : contents.folders) {
        if (folder.name == name) {
            return &folder;
        }
    }
    return nullptr;
}

// Returns the first document with noteId, or nullptr.
inline const NsfNoteRecord* FindDocument(const NsfContents& contents, std::int64_t noteId) {
    for (const NsfNoteRecord& note : contents.documents) {
        if (note.noteId == noteId) {
            return &note;
        }
    }
    return nullptr;
}

// The documents of a folder, in the order they were saved.
inline std::vector<const NsfNoteRecord*> FolderDocuments(const NsfContents& contents,
                                                         const QString& name) {
    std::vector<const NsfNoteRecord*> documents;
    // A folder that is not found gives an empty list. An id with no matching document is reported
    // as a failure and left out, so the remaining order is kept.
    if (const NsfFolderRecord* folder = FindFolder(contents, name)) {
        for (std::int64_t id : folder->documents) {
            const NsfNoteRecord* document = FindDocument(contents, id);
            EXPECT_NE(document, nullptr) << "folder " << name.toStdString() << " lists note " << id;
            if (document != nullptr) {
                documents.push_back(document);
            }
        }
    }
    return documents;
}

inline QStringList ItemNames(const NsfNoteRecord& note) {
    QStringList names;
    for (const NsfItemRecord& item : note.items) {
        names.append(item.name);
    }
    return names;
}

inline const NsfItemRecord* FindItem(const NsfNoteRecord& note, const QString& name) {
    for (const NsfItemRecord& item : note.items) {
        if (item.name == name) {
            return &item;
        }
    }
    return nullptr;
}

inline QString ItemText(const NsfNoteRecord& note, const QString& name) {
    const NsfItemRecord* item = FindItem(note, name);
    // Several text values are joined with '|'. A missing item and an item with no texts both give
    // an empty string, so the two cannot be told apart.
    return item != nullptr && !item->texts.isEmpty() ? item->texts.join(u'|') : QString();
}

}  // namespace vp::test
