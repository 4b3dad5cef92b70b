#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace vp {

// The longest Notes folder name the store takes, in UTF-16 code units.
inline constexpr qsizetype kLongestFolderName = 255;

// One level of a Notes folder name made from a file or folder name: a backslash (which would
// nest) and control characters become "_", blanks at either end go, and an empty part is "_".
QString SafeFolderPart(const QString& name);

// The parts joined with "\" between levels, each made safe, and cut to the longest name the
// store takes (at a level or character boundary, never leaving a blank or "\" at the end).
QString JoinFolderParts(const QStringList& parts);

// The mailboxes of one save (or one walk) each get a Notes folder of their own: a name that
// a mailbox of another path has taken already is given " (2)", " (3)"... at its end.
class DistinctFolderNames {
public:
    // The name for the mailbox at path; when it differs from name, *note says why.
    QString Claim(const QString& name, const QString& path, QString* note = nullptr);
    // A file opened on its own keeps its name, shared with any other of that name; later
    // mailboxes of other paths still see the name as taken.
    void Share(const QString& name, const QString& path);

private:
    QHash<QString, QString> pathOf_;  // name taken -> the mailbox that took it
};

}  // namespace vp
