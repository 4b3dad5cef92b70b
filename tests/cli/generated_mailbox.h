/*
 * Header-only helpers that build MBOX text in memory, write bytes to a file, and count, through
 * "nsf dump --json" of the built vellumport-cli, how many documents of a database carry each
 * subject.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include "cli_runner.h"

// Mailboxes made for a test, and what a database holds of them, read through the built
// vellumport-cli.
namespace vp::test {

// count messages with subjects "<prefix> 1" ... "<prefix> <count>"; with attachmentBytes, each
// carries a file of that many bytes.
inline QByteArray MakeMbox(const QByteArray& prefix, int count, int bodyBytes,
                           int attachmentBytes = 0) {
    QByteArray mbox;
    for (int i = 1; i <= count; ++i) {
        // Each later message is preceded by an empty line, so its From line starts a new block;
        // the first message has none.
        if (i > 1) {
            mbox += '\n';
        }
        mbox +=
            "From a@example.org Mon Jan  5 10:00:00 2009\nFrom: a@example.org\n"
            "To: b@example.org\nSubject: " +
            prefix + ' ' + QByteArray::number(i) +
            "\nDate: Mon, 05 Jan 2009 10:00:00 +0000\nMIME-Version: 1.0\n";
        // Each body is bodyBytes copies of 'b' followed by a line end.
        const QByteArray body = QByteArray(bodyBytes, 'b') + '\n';
        if (attachmentBytes == 0) {
            mbox += "Content-Type: text/plain\n\n" + body;
            continue;
        }
        mbox +=
            "Content-Type: multipart/mixed; boundary=\"xx\"\n\n--xx\n"
            "Content-Type: text/plain\n\n" +
            body +
            "--xx\nContent-Type: application/octet-stream\n"
            "Content-Disposition: attachment; filename=\"data.bin\"\n"
            "Content-Transfer-Encoding: base64\n\n";
        // Message i fills its attachment with the letter 'a' + i % 26 ('b' for message 1, 'a' for
        // message 26). The content is base64-encoded and wrapped at 76 characters per line; for
        // example, 4000 bytes encode to 5336 characters, which make 70 full lines and one line of
        // 16.
        const QByteArray encoded = QByteArray(attachmentBytes, char('a' + i % 26)).toBase64();
        for (qsizetype at = 0; at < encoded.size(); at += 76) {
            mbox += encoded.mid(at, 76) + '\n';
        }
        mbox += "--xx--\n";
    }
    return mbox;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Returns true only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Subject -> how many documents of the database carry it, read through "nsf dump".
inline QMap<QString, int> SubjectCounts(const QString& database) {
    const CliRun dump =
        RunCli({QStringLiteral("nsf"), QStringLiteral("dump"), QStringLiteral("--json"), database});
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    QMap<QString, int> counts;
    const QJsonArray documents =
        QJsonDocument::fromJson(dump.out).object()[QStringLiteral("documents")].toArray();
    // A subject carried by two documents counts 2, which shows duplicates; documents without a
    // Subject item are not counted.
    for (const QJsonValue& document : documents) {
        for (const QJsonValue& item : document[QStringLiteral("items")].toArray()) {
            if (item[QStringLiteral("name")].toString() == QStringLiteral("Subject")) {
                ++counts[item[QStringLiteral("value")].toString()];
            }
        }
    }
    return counts;
}

}  // namespace vp::test
