#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vp::test {

// One run of the built vellumport-cli: its exit status and what it wrote.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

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
    return run;
}

inline QString Fixture(const char* relative) {
    return QStringLiteral(VP_FIXTURES_DIR "/") + QString::fromUtf8(relative);
}

}  // namespace vp::test
