// vellumport-cli list: opens a mailbox as the Open command does, lists its folder as a click on
// the folder label does, and prints the rows; optionally writes the HTML report and the log.
#include <unistd.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "app/workspace.h"
#include "cli/cli_command.h"
#include "cli/terminal_host.h"
#include "mailbox/folder_tree_model.h"
#include "mailbox/mailbox_sources.h"
#include "mailbox/scan_job.h"
#include "messagelist/list_job.h"
#include "messagelist/message_list_model.h"
#include "platform/mime/message_component.h"
#include "reports/list_report.h"
#include "reports/log_file.h"

namespace vp::cli {

namespace {

// As convert's: some messages were not listed (the log names each with the reason).
constexpr int kExitSomeNotListed = 3;

struct ListOptions {
    bool json = false;
    QString htmlPath;
    QString logPath;
    QString file;
};

// A JSON string as QJsonDocument writes it.
QByteArray JsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// One cell on a tab-separated line: tabs and line ends inside it are written as \t, \r, \n.
QString PlainCell(QString text) {
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

// Prints the label and the rows, one row at a time as the list job adds it, so that a
// listing of millions of messages is never held whole: as JSON, {"label", "rows": [...]}, or
// as tab-separated lines under the captions.
class RowPrinter {
public:
    RowPrinter(bool json, const QString& label) : json_(json) {
        if (json_) {
            Write(QByteArray("{\"label\":") + JsonString(label) + QByteArray(",\"rows\":["));
            return;
        }
        QStringList captions;
        for (int column = 0; column < MessageListModel::ColumnCount; ++column) {
            captions.append(MessageListModel::ColumnCaption(column));
        }
        captions.append(QStringLiteral("Index"));
        Write((label + u'\n' + captions.join(u'\t') + u'\n').toUtf8());
    }

    void Print(const MessageRow& row) {
        if (json_) {
            const QJsonObject object{
                {QStringLiteral("sno"), row.serialNumber},
                {QStringLiteral("itemType"), row.itemType},
                {QStringLiteral("attachment"), row.attachment},
                {QStringLiteral("to"), row.to},
                {QStringLiteral("from"), row.from},
                {QStringLiteral("subject"), row.subject},
                {QStringLiteral("date"), row.dateText},
                {QStringLiteral("index"), static_cast<qint64>(row.rowData)},
            };
            Write((first_ ? QByteArray() : QByteArray(",")) +
                  QJsonDocument(object).toJson(QJsonDocument::Compact));
            first_ = false;
            return;
        }
        QStringList cells;
        for (int column = 0; column < MessageListModel::ColumnCount; ++column) {
            cells.append(PlainCell(row.Cell(column)));
        }
        cells.append(QString::number(row.rowData));
        Write((cells.join(u'\t') + u'\n').toUtf8());
    }

    void End() {
        if (json_) {
            Write("]}\n");
        }
        std::fflush(stdout);
    }

private:
    static void Write(const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    }

    bool json_;
    bool first_ = true;
};

int ParseOptions(const QStringList& args, ListOptions& options) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QStringLiteral("--json")) {
            options.json = true;
        } else if (arg == QStringLiteral("--html") || arg == QStringLiteral("--log")) {
            if (i + 1 >= args.size()) {
                return UsageError(QStringLiteral("list: %1 needs a file name").arg(arg));
            }
            (arg == QStringLiteral("--html") ? options.htmlPath : options.logPath) = args[++i];
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            return UsageError(QStringLiteral("list: unknown option '%1'").arg(arg));
        } else if (options.file.isEmpty()) {
            options.file = arg;
        } else {
            return UsageError(QStringLiteral("list: give exactly one FILE"));
        }
    }
    if (options.file.isEmpty()) {
        return UsageError(QStringLiteral("list: give exactly one FILE"));
    }
    return 0;
}

// The Export command on the rows listed: refused for an empty list, like the window.
bool ExportReport(TerminalJobHost& host, const MessageListModel& list, const QString& path) {
    if (list.RowCount() == 0) {
        Err(ReportEmptyListText() + u'\n');
        return false;
    }
    QString error;
    if (!WriteListReport(path, list, &error)) {
        Err(ReportCreateFailedText() + u' ' + error + u'\n');
        return false;
    }
    host.Notice(ReportSavedText(), NoticeIcon::Information, NoticeButtons::Ok);
    return true;
}

int RunList(const QStringList& args) {
    ListOptions options;
    if (const int status = ParseOptions(args, options); status != 0) {
        return status;
    }
    // The file dialog gives a full path, and the dialog refuses a path where nothing exists.
    const QFileInfo info(options.file);
    if (!info.exists()) {
        Err(QStringLiteral(
            "Please select valid mbox file path to continue the recovery process.\n"));
        return 1;
    }
    if (info.isDir()) {
        Err(QStringLiteral("%1 is a folder: list one of its mailboxes (scan FOLDER shows them).\n")
                .arg(options.file));
        return 1;
    }
    const QString path = info.absoluteFilePath();
    const QString tempFolder = Workspace::TempFolder();
    if (tempFolder.isEmpty()) {
        Err(QStringLiteral("vellumport-cli: no workspace for scratch files: %1\n")
                .arg(Workspace::LastError()));
        return 1;
    }
    mime::InitializeMessageComponent();

    RunningFlag running;
    TerminalJobHost host(running);
    host.tempFolder = tempFolder;
    MailboxSources sources;
    FolderTreeModel tree;
    MessageListModel list;
    host.ShowScansOf(&sources);

    // Open: the selection line, then the scan job.
    WarnIfNotAMailbox(path);
    running.Set(1);
    host.SetStatusText(path);
    host.AppendLog(path + QStringLiteral(" File is selected."));
    host.SetProgressLabel(QStringLiteral("Scanning ") + info.fileName(), ProgressUnit::PerMille);
    host.ShowProgress(true);
    host.SetProgressRange(0, 1000);
    host.SetProgressPos(0);
    sources.selectedPath = path;
    RunScanJob(host, sources, tree);

    const TreeItem folderItem = tree.GetChildItem(tree.GetRootItem());
    int status = 0;
    QString label;
    if (folderItem == kNoTreeItem) {
        status = 1;  // the log has named the file and the reason
    } else {
        // A click on the folder label.
        label = tree.GetItemText(folderItem);
        sources.selectedFolderItem = folderItem;
        running.Set(1);
        list.Clear();
        host.SetProgressLabel(QStringLiteral("Listing ") + info.fileName(), ProgressUnit::Messages);
        RowPrinter printer(options.json, label);
        // The report needs the rows kept; without one they are printed and let go, unless
        // standard output is the terminal the progress line is drawn on.
        const bool keepRows = !options.htmlPath.isEmpty() || ::isatty(STDOUT_FILENO) != 0;
        if (!keepRows) {
            list.SetRowStream([&printer](const MessageRow& row) { printer.Print(row); });
        }
        FillMessageList(host, sources, tree, list);
        for (int i = 0; keepRows && i < list.RowCount(); ++i) {
            printer.Print(list.Row(i));
        }
        printer.End();
        const MailboxEntry* entry = sources.Entry(tree.GetItemData(folderItem));
        if (entry != nullptr &&
            static_cast<std::uint64_t>(list.RowCount()) < entry->scanner->MessageCount()) {
            status = kExitSomeNotListed;
        }
        // The window's status text ("mbox [3]"), said for a shell.
        const auto rows = list.RowCount();
        Info(QStringLiteral("Listed %1 %2 of %3.\n")
                 .arg(QString::number(rows),
                      rows == 1 ? QStringLiteral("message") : QStringLiteral("messages"), path));
        if (!options.htmlPath.isEmpty() && !ExportReport(host, list, options.htmlPath)) {
            status = 1;
        }
    }
    if (!options.logPath.isEmpty() && !host.SaveLog(options.logPath)) {
        status = 1;
    }
    sources.CloseAll();
    return status;
}

const CliRegistration registration({
    QStringLiteral("list"),
    QStringLiteral("list [--json] [--html REPORT] [--log LOGFILE] FILE"),
    QStringLiteral(
        "Opens FILE (MBOX, or an .imm container) as the Open command does, lists its folder as\n"
        "a click on the folder does, and prints the folder label and the rows in list order\n"
        "(tab-separated, or as JSON: {\"label\", \"rows\": [{\"sno\", \"itemType\", "
        "\"attachment\",\n\"to\", \"from\", \"subject\", \"date\", \"index\"}]}). The log lines "
        "and the final status go\nto standard error. --html writes the rows as the HTML report "
        "of the Export command\n(refused, status 1, when there is no row); --log saves the log "
        "as the window's Log command\ndoes (UTF-16). Exit status 1 also when FILE cannot be "
        "opened, or is a folder\n(scan FOLDER shows its mailboxes); 3 when some of its\nmessages could not be read and are not listed (the log "
        "names each)."),
    &RunList,
});

}  // namespace

}  // namespace vp::cli
