// vellumport-cli list: opens a mailbox as the Open command does, lists its folder as a click on
// the folder label does, and prints the rows; optionally writes the HTML report and the log.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

struct ListOptions {
    bool json = false;
    QString htmlPath;
    QString logPath;
    QString file;
};

QString AsJson(const QString& label, const MessageListModel& list) {
    QJsonArray rows;
    for (int i = 0; i < list.RowCount(); ++i) {
        const MessageRow& row = list.Row(i);
        rows.append(QJsonObject{
            {QStringLiteral("sno"), row.serialNumber},
            {QStringLiteral("itemType"), row.itemType},
            {QStringLiteral("attachment"), row.attachment},
            {QStringLiteral("to"), row.to},
            {QStringLiteral("from"), row.from},
            {QStringLiteral("subject"), row.subject},
            {QStringLiteral("date"), row.dateText},
            {QStringLiteral("index"), static_cast<qint64>(row.rowData)},
        });
    }
    const QJsonObject object{{QStringLiteral("label"), label}, {QStringLiteral("rows"), rows}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
}

// One cell on a tab-separated line: tabs and line ends inside it are written as \t, \r, \n.
QString PlainCell(QString text) {
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

QString AsText(const QString& label, const MessageListModel& list) {
    QString text = label + u'\n';
    QStringList captions;
    for (int column = 0; column < MessageListModel::ColumnCount; ++column) {
        captions.append(MessageListModel::ColumnCaption(column));
    }
    captions.append(QStringLiteral("Index"));
    text += captions.join(u'\t') + u'\n';
    for (int i = 0; i < list.RowCount(); ++i) {
        const MessageRow& row = list.Row(i);
        QStringList cells;
        for (int column = 0; column < MessageListModel::ColumnCount; ++column) {
            cells.append(PlainCell(row.Cell(column)));
        }
        cells.append(QString::number(row.rowData));
        text += cells.join(u'\t') + u'\n';
    }
    return text;
}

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
        FillMessageList(host, sources, tree, list);
        Info(host.statusText + u'\n');
        Out(options.json ? AsJson(label, list) : AsText(label, list));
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
        "opened."),
    &RunList,
});

}  // namespace

}  // namespace vp::cli
