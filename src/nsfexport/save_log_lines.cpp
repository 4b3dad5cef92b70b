#include "nsfexport/save_log_lines.h"

#include <algorithm>

namespace vp {

QString MessageSavingLine(const QString& folderName, const QString& subject, const QString& from,
                          std::int64_t itemNumber, std::int64_t total) {
    return folderName + u'\\' + subject + u'[' + from + u']' + u'[' + QString::number(itemNumber) +
           u'/' + QString::number(total) + QStringLiteral("] ") + QStringLiteral(" is saving....");
}

QString MessageNotSavedLine(const QString& folderName, const QString& subject,
                            std::int64_t itemNumber, std::int64_t total, const QString& reason) {
    return QStringLiteral("Message not saved: ") + folderName + u'\\' + subject + u'[' +
           QString::number(itemNumber) + u'/' + QString::number(total) + QStringLiteral("]: ") +
           reason;
}

QString MessagesNotSavedCountLine(std::int64_t count) {
    return count == 1 ? QStringLiteral("1 message not saved.")
                      : QStringLiteral("%1 messages not saved.").arg(count);
}

QString ProcessingFolderLine(const QString& folderName) {
    return QStringLiteral("Processing folder: ") + folderName;
}

QString SaveCompletedLine(const QString& savePath) {
    return QStringLiteral("Saving process completed, destination folder path is: ") + savePath;
}

namespace {

QString FinalComponent(const QString& name) {
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.sliced(cut + 1);
}

}  // namespace

QString ImmAttachmentFileName(const QString& reference) {
    QString name = FinalComponent(reference);
    qsizetype dashes = 0;
    while (dashes < name.size() && name.at(dashes) == u'-') {
        ++dashes;
    }
    return name.sliced(dashes);
}

QString AttachmentPartName(const QString& fileName) {
    return FinalComponent(fileName);
}

}  // namespace vp
