/*
 * Tests vellumport-cli show on single message files. Every run goes through RunShowInUtc, so dates
 * print as UTC wall times whatever the machine's zone. The JSON form must hold exactly eleven
 * keys, use null for a missing date, and give attachments as file name and size. The text form
 * shows the subject and the attachment list. A missing file gives status 1 and wrong usage gives
 * status 2.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "cli_runner.h"

namespace vp::test {
namespace {

CliRun RunShowInUtc(const QStringList& args) {
    // Changes the test process's own environment, replacing any TZ already set. The change stays
    // in force for every later test in this binary.
    setenv("TZ", "UTC", 1);  // the child reads dates in this zone
    return RunCli(QStringList{QStringLiteral("show")} + args);
}

TEST(ShowCommand, JsonGivesEveryProperty) {
    const CliRun run = RunShowInUtc({QStringLiteral("--json"), Fixture("mime/received_dates.eml")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(run.out).object();
    const QStringList keys = {QStringLiteral("to"),         QStringLiteral("from"),
                              QStringLiteral("cc"),         QStringLiteral("bcc"),
                              QStringLiteral("subject"),    QStringLiteral("receivedTime"),
                              QStringLiteral("sentOn"),     QStringLiteral("textBody"),
                              QStringLiteral("htmlBody"),   QStringLiteral("generatedTextBody"),
                              QStringLiteral("attachments")};
    QStringList sortedKeys = keys;
    // QJsonObject::keys returns the keys sorted, so the expected list is sorted too. Any missing
    // or extra key fails the test.
    sortedKeys.sort();
    EXPECT_EQ(object.keys(), sortedKeys);
    EXPECT_EQ(object.value(QStringLiteral("from")).toString(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(object.value(QStringLiteral("subject")).toString(), QStringLiteral("Dates"));
    // Neither time carries a zone offset. They are wall times in the zone given by TZ.
    EXPECT_EQ(object.value(QStringLiteral("receivedTime")).toString(),
              QStringLiteral("2024-06-11T08:00:00"));
    EXPECT_EQ(object.value(QStringLiteral("sentOn")).toString(),
              QStringLiteral("2024-06-11T00:30:00"));
    EXPECT_EQ(object.value(QStringLiteral("textBody")).toString(), QStringLiteral("Body.\n"));
}

TEST(ShowCommand, JsonAttachmentsBodiesAndMissingDates) {
    const CliRun run = RunShowInUtc({QStringLiteral("--json"), Fixture("mime/related_html.eml")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(run.out).object();
    // A message with no received date gives JSON null, not an empty string.
    EXPECT_TRUE(object.value(QStringLiteral("receivedTime")).isNull());
    // This message has only an HTML body, so textBody is empty and the text form comes in
    // generatedTextBody.
    EXPECT_EQ(object.value(QStringLiteral("textBody")).toString(), QString());
    EXPECT_TRUE(object.value(QStringLiteral("htmlBody"))
                    .toString()
                    .startsWith(QStringLiteral("<html><head><title>Hidden title")));
    // The head's title does not appear in the derived text: it starts at "Report", and blocks are
    // separated by blank lines.
    EXPECT_EQ(object.value(QStringLiteral("generatedTextBody")).toString(),
              QStringLiteral("Report\n\nFirst line & more\n\nSecond line\n\none\ntwo"));
    const QJsonArray attachments = object.value(QStringLiteral("attachments")).toArray();
    ASSERT_EQ(attachments.size(), 1);
    // Each attachment holds exactly these two keys, with size in bytes.
    EXPECT_EQ(attachments[0].toObject(),
              (QJsonObject{{QStringLiteral("fileName"), QStringLiteral("logo.png")},
                           {QStringLiteral("size"), 64}}));

    const CliRun undated = RunShowInUtc({QStringLiteral("--json"), Fixture("reader/no_date.eml")});
    // With no date in the message, sentOn is null as well.
    EXPECT_TRUE(
        QJsonDocument::fromJson(undated.out).object().value(QStringLiteral("sentOn")).isNull());
}

TEST(ShowCommand, TextOutputAndFailures) {
    const CliRun text = RunShowInUtc({Fixture("mime/mixed_nested.eml")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("Subject: Nested structure\n")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("Attachments: 4\n")) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("part-1.2.2.gif (14 bytes)")) << text.out.toStdString();
    // A file name whose first character is not ASCII, given here as its UTF-8 bytes, must come out
    // in the text form unchanged.
    EXPECT_TRUE(text.out.contains("\xe2\x82\xac rates 2024.pdf (9 bytes)"))
        << text.out.toStdString();

    // An absolute path that cannot exist, so the error text is predictable.
    const QString missing = QStringLiteral("/nonexistent/message.eml");
    const CliRun failed = RunShowInUtc({QStringLiteral("--json"), missing});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_EQ(failed.err.count('\n'), 1) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains(missing.toUtf8())) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("No such file")) << failed.err.toStdString();

    // No file at all, and an unknown option, are both usage errors with status 2.
    EXPECT_EQ(RunShowInUtc({}).exitCode, 2);
    EXPECT_EQ(RunShowInUtc({QStringLiteral("--xml"), Fixture("mime/koi8r.eml")}).exitCode, 2);
}

}  // namespace
}  // namespace vp::test
