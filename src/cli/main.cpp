// vellumport-cli: the command-line converter. It runs the same jobs as the window.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

#include "cli/cli_command.h"

namespace vp::cli {

namespace {

std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}

void PrintHelp() {
    QString text = QStringLiteral(
        "Usage: vellumport-cli COMMAND [OPTIONS] ARGS...\n"
        "Converts mailbox files (MBOX, .imm containers) into Notes databases and shows\n"
        "what the converter sees in them.\n\nCommands:\n");
    std::vector<CliCommand> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
    for (const CliCommand& command : sorted) {
        text += QStringLiteral("  vellumport-cli ") + command.usage + u'\n';
        for (const QString& line : command.summary.split(u'\n')) {
            text += QStringLiteral("      ") + line + u'\n';
        }
    }
    text += QStringLiteral("\n  vellumport-cli --help\n      Shows this text.\n"
                           "\nExit status: 0 success, 1 a file could not be opened or made,\n"
                           "2 wrong usage; a command may name further statuses above.\n");
    Out(text);
}

}  // namespace

const std::vector<CliCommand>& Commands() { return Registry(); }

CliRegistration::CliRegistration(CliCommand command) { Registry().push_back(std::move(command)); }

void Out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void Err(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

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
    if (files.size() != 1) {
        parsed.usageStatus =
            UsageError(QStringLiteral("%1: give exactly one %2").arg(command, fileWord));
        return parsed;
    }
    parsed.path = files.front();
    return parsed;
}

int UsageError(const QString& what) {
    Err(QStringLiteral("vellumport-cli: ") + what +
        QStringLiteral("\nTry 'vellumport-cli --help'.\n"));
    return 2;
}

}  // namespace vp::cli

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        return vp::cli::UsageError(QStringLiteral("no command given"));
    }
    const QString name = args.takeFirst();
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h") ||
        name == QStringLiteral("help")) {
        vp::cli::PrintHelp();
        return 0;
    }
    for (const vp::cli::CliCommand& command : vp::cli::Commands()) {
        if (command.name == name) {
            return command.run(args);
        }
    }
    return vp::cli::UsageError(QStringLiteral("unknown command '%1'").arg(name));
}
