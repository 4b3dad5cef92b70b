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

// How much a command writes to standard error besides its errors: --quiet only the errors,
// --verbose also every line of the log (one per message while saving).
enum class Verbosity { Quiet, Normal, Verbose };

// The options every command takes, set by main before the command runs.
struct OutputSettings {
    Verbosity verbosity = Verbosity::Normal;
    // --json: errors are gathered and written at exit as one JSON object on standard error,
    // {"command": ..., "status": ..., "errors": [...]}, and nothing else goes there.
    bool jsonErrors = false;
};
const OutputSettings& Output();

// Writes text to standard output as UTF-8.
void Out(const QString& text);
// An error (or warning) on standard error as UTF-8; gathered instead under --json.
void Err(const QString& text);
// Informational text on standard error: the log lines and the notices of the jobs, the final
// status. Left out with --quiet and --json.
void Info(const QString& text);

// A warning on standard error when the file does not look like a mailbox (it is read all
// the same, as the window opens it after asking).
void WarnIfNotAMailbox(const QString& path);

// "vellumport-cli: <what>" on standard error; returns the exit status of wrong usage (2).
int UsageError(const QString& what);

// The exit statuses every command shares; a command may add its own from 3 on.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a file could not be opened, read or made
inline constexpr int kExitUsage = 2;

}  // namespace vp::cli
