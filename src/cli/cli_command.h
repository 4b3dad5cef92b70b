#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace vp::cli {

// One command of vellumport-cli. Each command lives in its own "<name>_command.cpp" and
// registers itself with a CliRegistration object at namespace scope.
struct CliCommand {
    QString name;     // first argument that selects it, e.g. "scan"
    QString usage;    // e.g. "scan [--json] FILE"
    QString summary;  // one or more lines for --help
    int (*run)(const QStringList& args);  // args after the command name; returns the exit status
};

const std::vector<CliCommand>& Commands();

struct CliRegistration {
    explicit CliRegistration(CliCommand command);
};

// The arguments "[--json] FILE" of a command that reads one file. usageStatus is non-zero
// (and the usage error already printed) when they do not fit.
struct JsonFileArgs {
    bool json = false;
    QString path;
    int usageStatus = 0;
};
JsonFileArgs ParseJsonAndFile(const QStringList& args, const QString& command,
                              const QString& fileWord);

// Writes text to standard output / standard error as UTF-8.
void Out(const QString& text);
void Err(const QString& text);

// "vellumport-cli: <what>" on standard error; returns exit status 1 for a usage error (2).
int UsageError(const QString& what);

}  // namespace vp::cli
