/*
 * Gives the NSF tests their shared setup: a small mail template definition in JSON, helpers that
 * read and write files and turn paths into bytes, and the NsfStoreTest fixture. SetUp makes a
 * temporary folder, starts a session that registers the test's thread and builds template.nsf from
 * the definition. NewDatabase depends on that because it copies the template's design into a new
 * file and opens it. TearDown ends the session.
 */
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/notes/ln_database.h"
#include "platform/notes/ln_notes_session.h"
#include "platform/notes/nsf_reader.h"
#include "platform/notes/nsf_template_builder.h"

namespace vp::test {

// A small mail design: one form, a view, two folders.
inline QByteArray SmallTemplateDefinition() {
    // A raw string literal, so the JSON quotes need no escaping.
    static const char kDefinition[] = R"json({
  "title": "Test mail",
  "forms": [{"name": "Memo", "fields": [{"name": "Subject", "type": "text"},
                                        {"name": "Body", "type": "richText"}]}],
  "views": [{"name": "($All)", "selection": "SELECT @All",
             "columns": [{"title": "Subject", "item": "Subject"}]}],
  "folders": [{"name": "($Inbox)"}, {"name": "($Trash)"}]
})json";
    // QByteArray copies the characters up to the terminating NUL.
    return QByteArray(kDefinition);
}

inline LNString Narrow(const QString& path) {
    // QFile::encodeName gives the path as bytes in the local file-system encoding, which is the
    // form the LN calls take.
    return LNString(QFile::encodeName(path));
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array, so a comparison with expected bytes fails
    // instead of aborting the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // An ASSERT in a void helper returns only from the helper; the calling test goes on after a
    // failed write.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // QFile::write returns the count written, or -1 on error, so a short write also fails here.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline NsfContents ReadContents(const QString& path) {
    NsfReader reader;
    NsfContents contents;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void;
    // on failure the contents come back as far as they were read.
    EXPECT_EQ(reader.Open(path), kNsfOk) << path.toStdString();
    EXPECT_EQ(reader.ReadContents(&contents), kNsfOk);
    return contents;
}

// A temporary folder, an initialised session (the test's thread registered) and a template.
class NsfStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder is removed again when the fixture is destroyed.
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(
            session.Initialize(kNsfInterfaceVersion, 0, nullptr, kSessionRegisterThread, nullptr),
            kNsfOk);
        templatePath = dir.filePath(QStringLiteral("template.nsf"));
        QString error;
        // The builder's error text is printed if the template cannot be made.
        ASSERT_EQ(BuildTemplateStore(SmallTemplateDefinition(), templatePath, &error), kNsfOk)
            << error.toStdString();
    }

    // Members are destroyed in reverse order of declaration, so the session ends before the
    // temporary folder goes.
    void TearDown() override { session.Term(0); }

    QString PathOf(const QString& name) const { return dir.filePath(name); }

    // A new design-only copy of the template, opened.
    LNDatabase NewDatabase(const QString& name = QStringLiteral("Output.nsf")) {
        LNDatabase database;
        LNCreateDatabaseOptions options;
        // Design only: the new database gets the template's forms, views and folders but none of
        // its documents.
        options.SetCopyDesignOnly(true);
        // EXPECT so the helper can still return a value; after a failure the test carries on with
        // a database that may not be usable.
        EXPECT_EQ(
            session.CreateDatabaseCopyOrReplica(Narrow(templatePath), "", Narrow(PathOf(name)), "",
                                                options, &database, false),
            kNsfOk);
        EXPECT_EQ(database.Open(), kNsfOk);
        return database;
    }

    // Declared first, so it exists before SetUp and NewDatabase build paths in it.
    QTemporaryDir dir;
    LNNotesSession session;
    QString templatePath;
};

}  // namespace vp::test
