#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace vp::test {

// One run of the built vellumport-cli: its exit status and what it wrote.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Under a sanitizer build (scripts/test-sanitized.sh) a report in the program's own output fails
// the test that ran it, whatever exit status the test expects of the program.
inline void ExpectNoSanitizerReport(const QByteArray& err) {
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "runtime error: ", "WARNING: ThreadSanitizer"}) {
        if (err.contains(report)) {
            ADD_FAILURE() << "vellumport-cli: " << report << "\n" << err.toStdString();
            return;
        }
    }
}

inline CliRun RunCli(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(VP_BIN_DIR "/vellumport-cli"), args);
    CliRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    ExpectNoSanitizerReport(run.err);
    return run;
}

inline QString Fixture(const char* relative) {
    return QStringLiteral(VP_FIXTURES_DIR "/") + QString::fromUtf8(relative);
}

}  // namespace vp::test
