// vellumport-cli: the command-line converter. It runs the same jobs as the window.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "cli/cli_command.h"
#include "mailbox/mailbox_look.h"

namespace vp::cli {

namespace {

// The list is a function-local static, built on first use, because each command file's
// CliRegistration object calls this during static initialization, before main, in an order the
// language leaves open between files.
std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}

// Built on first use like Registry; TakeOutputOptions fills it before any command runs, and Err,
// Info and Output only read it afterwards.
OutputSettings& Settings() {
    static OutputSettings settings;
    return settings;
}

// The errors of a run under --json, written at exit as one object.
QStringList& GatheredErrors() {
    static QStringList errors;
    return errors;
}

// Writes the text as UTF-8 bytes with no line end added and no flush; each caller supplies its own
// newlines.
void Write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

// Takes --quiet, --verbose (and their short forms) out of the arguments, wherever they stand
// before a "--", and notes --json, which the commands read themselves. Returns false when
// both --quiet and --verbose are given.
bool TakeOutputOptions(QStringList& args) {
    bool quiet = false;
    bool verbose = false;
    QStringList rest;
    // Cleared at the first "--"; from then on every argument, the "--" itself included, goes into
    // rest untouched, so in "list -- -q" the -q stays an argument of the command.
    bool options = true;
    for (const QString& arg : args) {
        if (options && arg == QStringLiteral("--")) {
            options = false;
        }
        if (options && (arg == QStringLiteral("--quiet") || arg == QStringLiteral("-q"))) {
            quiet = true;
        } else if (options && (arg == QStringLiteral("--verbose") || arg == QStringLiteral("-v"))) {
            verbose = true;
        } else {
            // --json is noted but still passed on, because each command parses it again for its
            // own output.
            if (options && arg == QStringLiteral("--json")) {
                Settings().jsonErrors = true;
            }
            rest.append(arg);
        }
    }
    args = rest;
    // Under --json nothing but the one error object goes to standard error.
    if (quiet || Settings().jsonErrors) {
        // Quiet wins over verbose here; the conflict itself is reported by main from the false
        // return value.
        Settings().verbosity = Verbosity::Quiet;
    } else if (verbose) {
        Settings().verbosity = Verbosity::Verbose;
    }
    return !(quiet && verbose);
}

// The exit of a run: under --json, the errors gathered (if any, or if the status is not 0) as
// one JSON object on standard error.
int Finish(const QString& command, int status) {
    // Example: a run ending with status 1 after Err("vellumport-cli: cannot open x\n") writes
    // {"command":"list","errors":["cannot open x"],"status":1}; a run with status 0 and nothing
    // gathered writes nothing.
    if (Settings().jsonErrors && (status != 0 || !GatheredErrors().isEmpty())) {
        const QJsonObject object{
            {QStringLiteral("command"), command},
            {QStringLiteral("status"), status},
            {QStringLiteral("errors"), QJsonArray::fromStringList(GatheredErrors())},
        };
        Write(stderr, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
                          u'\n');
    }
    return status;
}

void PrintHelp() {
    QString text = QStringLiteral(
        "Usage: vellumport-cli COMMAND [OPTIONS] ARGS...\n"
        "Converts mailbox files (MBOX, .imm containers) into Notes databases and shows\n"
        "what the converter sees in them.\n\nCommands:\n");
    // Sorted on a copy, so the registry keeps its registration order while the help lists commands
    // by name.
    std::vector<CliCommand> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
    for (const CliCommand& command : sorted) {
        text += QStringLiteral("  vellumport-cli ") + command.usage + u'\n';
        // Each summary line is indented under its usage line, so multi-line summaries keep their
        // own line breaks.
        for (const QString& line : command.summary.split(u'\n')) {
            text += QStringLiteral("      ") + line + u'\n';
        }
    }
    text += QStringLiteral(
        "  vellumport-cli --help\n      Shows this text.\n"
        "  vellumport-cli --version\n      Shows the program's name and version.\n"
        "\nOptions of every command:\n"
        "  -q, --quiet    Writes nothing to standard error but the errors.\n"
        "  -v, --verbose  Writes every log line to standard error, one per message while\n"
        "                 saving; without it the per-message lines are left out.\n"
        "  --json         Where a command takes it: besides its JSON output, the errors go to\n"
        "                 standard error as one JSON object {\"command\", \"status\",\n"
        "                 \"errors\": [...]}, and nothing else goes there.\n"
        "On a terminal, convert and list show a progress line on standard error (messages\n"
        "done and total, rate, time left), and migrate one of its own (rows done of all,\n"
        "messages, rate); it is cleared when the job ends.\n"
        "\nExit status:\n"
        "  0  success\n"
        "  1  a file could not be opened, read or made; migrate: a row could not run\n"
        "  2  wrong usage; migrate: the plan was refused\n"
        "  3  convert, migrate: some messages were not saved; list: some messages could not\n"
        "     be read and are not listed (the errors name them)\n");
    Out(text);
}

}  // namespace

const std::vector<CliCommand>& Commands() { return Registry(); }

// Called by each command file's static registration object; the command is moved into the
// registry.
CliRegistration::CliRegistration(CliCommand command) { Registry().push_back(std::move(command)); }

const OutputSettings& Output() { return Settings(); }

void Out(const QString& text) { Write(stdout, text); }

// Only a warning, and the caller carries on. It goes through Err, so under --json it lands among
// the gathered errors, and Finish then writes the error object even when the status is 0.
void WarnIfNotAMailbox(const QString& path) {
    if (const MailboxLook look = LookAtMailbox(path); !look.looksLikeMailbox) {
        Err(QStringLiteral("vellumport-cli: warning: %1 does not look like a mailbox (%2)\n")
                .arg(path, look.reason));
    }
}

void Err(const QString& text) {
    if (!Settings().jsonErrors) {
        Write(stderr, text);
        return;
    }
    // Under --json each non-empty line becomes one entry of the errors array with the program
    // prefix taken off: "vellumport-cli: cannot open a\nsecond\n" gives "cannot open a" and
    // "second".
    const QString prefix = QStringLiteral("vellumport-cli: ");
    for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(prefix)) {
            line.remove(0, prefix.size());
        }
        GatheredErrors().append(line);
    }
}

// Silent under --quiet and also under --json, because TakeOutputOptions makes --json quiet.
void Info(const QString& text) {
    if (Settings().verbosity != Verbosity::Quiet) {
        Write(stderr, text);
    }
}

// Shared parser for commands that take only --json and one path. A lone "-" counts as a path, not
// an option. On a refusal, usageStatus holds UsageError's status and path is left unset.
JsonFileArgs ParseJsonAndFile(const QStringList& args, const QString& command,
                              const QString& fileWord) {
    JsonFileArgs parsed;
    QStringList files;
    for (const QString& arg : args) {
        if (arg == QStringLiteral("--json")) {
            parsed.json = true;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            parsed.usageStatus =
                UsageError(QStringLiteral("%1: unknown option '%2'").arg(command, arg));
            return parsed;
        } else {
            files.append(arg);
        }
    }
    // No path and more than one path are refused with the same message.
    if (files.size() != 1) {
        parsed.usageStatus =
            UsageError(QStringLiteral("%1: give exactly one %2").arg(command, fileWord));
        return parsed;
    }
    parsed.path = files.front();
    return parsed;
}

// The hint is left out under --json, where it would only become a second gathered error.
int UsageError(const QString& what) {
    Err(QStringLiteral("vellumport-cli: ") + what + u'\n');
    if (!Settings().jsonErrors) {
        Err(QStringLiteral("Try 'vellumport-cli --help'.\n"));
    }
    return kExitUsage;
}

}  // namespace vp::cli

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // Drops the program's own path, so args holds only what the user typed.
    args.removeFirst();
    // Output options are taken out first, wherever they stand, so the command name is the first
    // argument left: "-q list x" and "list -q x" run the same way.
    const bool optionsFit = vp::cli::TakeOutputOptions(args);
    const QString name = args.isEmpty() ? QString() : args.takeFirst();
    // The name is taken before this check so that the error object can still name the command.
    if (!optionsFit) {
        return vp::cli::Finish(
            name, vp::cli::UsageError(QStringLiteral("give one of --quiet and --verbose")));
    }
    if (name.isEmpty()) {
        return vp::cli::Finish(name, vp::cli::UsageError(QStringLiteral("no command given")));
    }
    // Help and version return 0 directly, without Finish, so no JSON error object is ever written
    // for them.
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h") ||
        name == QStringLiteral("help")) {
        vp::cli::PrintHelp();
        return 0;
    }
    if (name == QStringLiteral("--version") || name == QStringLiteral("-V")) {
        vp::cli::Out(QStringLiteral("vellumport-cli " VP_VERSION "\n"));
        return 0;
    }
    // The first registered command with this name runs; Finish turns its status into the exit
    // status and writes any gathered errors.
    for (const vp::cli::CliCommand& command : vp::cli::Commands()) {
        if (command.name == name) {
            return vp::cli::Finish(name, command.run(args));
        }
    }
    return vp::cli::Finish(name,
                           vp::cli::UsageError(QStringLiteral("unknown command '%1'").arg(name)));
}
