#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace vp::test {

// How long a test waits for a program, in milliseconds: ms, times VP_TEST_WAIT_SCALE when set
// (scripts/test-sanitized.sh sets it: a sanitized vellumport-cli runs several times slower).
inline int TestWaitMs(int ms) {
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("VP_TEST_WAIT_SCALE", &ok);
    return ok && scale > 1 ? ms * scale : ms;
}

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
    if (!process.waitForFinished(TestWaitMs(60000)) ||
        process.exitStatus() != QProcess::NormalExit) {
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
