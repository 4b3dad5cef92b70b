/*
 * Builds the texts the save job shows: per-message and per-folder log lines, lines about opening,
 * waiting for or failing to create the database, and the bodies of the completion and failure
 * boxes. Every function only formats its arguments and keeps no state. The two box builders work
 * from a SaveCounts and derive from it the number of messages not reached. The reason-taking
 * DatabaseNotCreated overloads fall back to the inline no-reason forms when the reason is empty.
 */
#include "nsfexport/save_log_lines.h"

#include <algorithm>

#include "app/stopped_line.h"

namespace vp {

QString MessageSavingLine(const QString& folderName, const QString& subject, const QString& from,
                          std::int64_t itemNumber, std::int64_t total) {
    // Joined by concatenation rather than arg(), so a subject or sender holding "%1" is copied as
    // it stands; "] " followed by " is saving...." leaves two spaces, e.g. "Inbox\Hi[a@b][3/10]
    // is saving....".
    return folderName + u'\\' + subject + u'[' + from + u']' + u'[' + QString::number(itemNumber) +
           u'/' + QString::number(total) + QStringLiteral("] ") + QStringLiteral(" is saving....");
}

QString MessageNotSavedLine(const QString& folderName, const QString& subject,
                            std::int64_t itemNumber, std::int64_t total, const QString& reason) {
    // Unlike MessageSavingLine there is no sender bracket; the reason follows "]: ".
    return QStringLiteral("Message not saved: ") + folderName + u'\\' + subject + u'[' +
           QString::number(itemNumber) + u'/' + QString::number(total) + QStringLiteral("]: ") +
           reason;
}

QString MessagesNotSavedCountLine(std::int64_t count) {
    // Only an exact count of 1 takes the singular; every other value, 0 included, reads "%1
    // messages not saved.".
    return count == 1 ? QStringLiteral("1 message not saved.")
                      : QStringLiteral("%1 messages not saved.").arg(count);
}

QString ProcessingFolderLine(const QString& folderName) {
    return QStringLiteral("Processing folder: ") + folderName;
}

QString SaveCompletedLine(const QString& savePath) {
    return QStringLiteral("Saving process completed, destination folder path is: ") + savePath;
}

QString SaveCompletedBoxText(const SaveCounts& counts, const QString& destination) {
    QString text;
    if (counts.stopped) {
        // The number handled before the stop counts saved, not saved and skipped alike, e.g. 5 + 1
        // + 2 = 8 of a total of 20.
        text += StoppedAfterMessagesLine(counts.saved + counts.notSaved + counts.skipped,
                                         counts.total) +
                u'\n';
    }
    text += SaveCompletedText() + QStringLiteral("\n\n");
    text += QStringLiteral("Messages saved: %1\n").arg(counts.saved);
    // Shown only when nonzero, so a run without failures lists just the saved count.
    if (counts.notSaved > 0) {
        text += QStringLiteral("Messages not saved: %1\n").arg(counts.notSaved);
    }
    // Skipped on the user's word: without this a save of nothing new reads "saved: 0" alone.
    if (counts.skipped > 0) {
        text += QStringLiteral("Messages already in the database: %1\n").arg(counts.skipped);
    }
    if (counts.stopped) {
        // Clamped at 0 so a total below the handled count shows 0 rather than a negative number;
        // with the numbers above, 20 - 5 - 1 - 2 = 12 left.
        const std::int64_t left = std::max<std::int64_t>(
            0, counts.total - counts.saved - counts.notSaved - counts.skipped);
        text += QStringLiteral("Messages left by the stop: %1\n").arg(left);
    }
    text += QStringLiteral("Destination: ") + destination;
    return text;
}

QString DatabaseNotCreatedText(const QString& reason) {
    // With a reason, the box text and the reason are separated by a blank line.
    return reason.isEmpty() ? DatabaseNotCreatedText()
                            : DatabaseNotCreatedText() + QStringLiteral("\n\n") + reason;
}

QString DatabaseNotCreatedLine(const QString& reason) {
    // The reason form is built on the box text, which has no full stop, giving "Database not
    // created: <reason>"; the no-reason form keeps its full stop.
    return reason.isEmpty() ? DatabaseNotCreatedLine()
                            : DatabaseNotCreatedText() + QStringLiteral(": ") + reason;
}

QString WaitingForDatabaseLine(const QString& path, std::chrono::milliseconds wait) {
    // duration_cast truncates toward zero, and the shown value is raised to at least 1, so 500 ms
    // reads "1 s" and 2500 ms reads "2 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    return QStringLiteral("%1 is in use by another program: waiting up to %2 s for it.")
        .arg(path, QString::number(std::max<std::int64_t>(seconds, 1)));
}

QString DatabaseInUseText(const QString& path) {
    return QStringLiteral(
               "The database is in use by another program: %1 (nothing was saved into it; save "
               "again when the other program has finished)")
        .arg(path);
}

QString StoppedWaitingForDatabaseLine(const QString& path) {
    return QStringLiteral("Stopped by the user while waiting for %1: nothing was saved into it.")
        .arg(path);
}

QString SaveFailedLine(const QString& folderName, std::int64_t itemNumber, std::int64_t total,
                       const QString& reason) {
    // The multi-argument arg() fills all four markers in one pass, so a '%' sequence inside the
    // folder name or the reason is not replaced again.
    return QStringLiteral("Saving process stopped at %1[%2/%3]: %4")
        .arg(folderName, QString::number(itemNumber), QString::number(total), reason);
}

QString SaveNotClosedLine(const QString& reason) {
    return QStringLiteral("Saving process stopped at closing the database: ") + reason;
}

QString SaveFailedBoxText(const QString& failedLine, const SaveCounts& counts,
                          const QString& destination) {
    // Unlike the completion box, there is no skipped line and the left count is always shown, even
    // when it is 0.
    QString text = failedLine + QStringLiteral("\n\n");
    text += QStringLiteral("Messages saved: %1\n").arg(counts.saved);
    if (counts.notSaved > 0) {
        text += QStringLiteral("Messages not saved: %1\n").arg(counts.notSaved);
    }
    // Skipped messages are still subtracted, e.g. total 20, saved 5, not saved 1, skipped 2 gives
    // 12 left by the failure.
    const std::int64_t left =
        std::max<std::int64_t>(0, counts.total - counts.saved - counts.notSaved - counts.skipped);
    text += QStringLiteral("Messages left by the failure: %1\n").arg(left);
    text += QStringLiteral("Destination: ") + destination;
    return text;
}

QString MessagesMarkedDeletedLine(std::int64_t count, const QString& folderName) {
    // The singular and the plural differ in more than the noun ("message ... was" and "messages
    // ... were"), so they are two separate strings.
    if (count == 1) {
        return QStringLiteral("1 message of %1 was marked deleted and went to ($Trash).")
            .arg(folderName);
    }
    return QStringLiteral("%1 messages of %2 were marked deleted and went to ($Trash).")
        .arg(QString::number(count), folderName);
}

QString LabelNotAFolderLine(const QString& label, const QString& reason, const QString& folderName,
                            std::int64_t itemNumber, std::int64_t total) {
    // All five arguments are filled in one pass, so a label or reason containing "%2" stays as it
    // is.
    return QStringLiteral(
               "The Gmail label \"%1\" of %2[%3/%4] cannot be a Notes folder (%5): the messages "
               "that carry it are saved without that folder.")
        .arg(label, folderName, QString::number(itemNumber), QString::number(total), reason);
}

QString TrashNotAFolderLine(const QString& reason) {
    return QStringLiteral(
               "($Trash) cannot be used (%1): the messages marked deleted are saved into their "
               "mailbox's folder.")
        .arg(reason);
}

}  // namespace vp
