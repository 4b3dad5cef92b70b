/*
 * Turns file and folder names into Notes folder names and keeps the folder names of one save
 * distinct. SafeFolderPart cleans one level. JoinFolderParts joins the levels with "\" and cuts
 * the result so that a " (n)" suffix from Claim still fits. DistinctFolderNames records in pathOf_
 * which path took each name: Share registers a name as it is, and Claim adds the smallest free
 * suffix.
 */
#include "mailbox/notes_folder_names.h"

namespace vp {

namespace {

// C0 controls, DEL and the C1 range.
bool IsControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7f && unit < 0xa0);
}

// The room a " (n)" suffix needs, so that a name cut to fit still takes one.
constexpr qsizetype kSuffixRoom = 8;

// Cuts text to at most length units without splitting a surrogate pair.
QString CutAt(const QString& text, qsizetype length) {
    if (text.size() <= length) {
        return text;
    }
    // When the cut would leave a high surrogate as the last unit, it goes too: a pair at units 4–5
    // cut at 5 leaves 4 units.
    if (length > 0 && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    return text.left(length);
}

QString TrimEnds(QString name) {
    while (!name.isEmpty() && (name.endsWith(u' ') || name.endsWith(u'\\'))) {
        name.chop(1);
    }
    return name;
}

}  // namespace

QString SafeFolderPart(const QString& name) {
    QString part;
    part.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A lone surrogate is no character a name can hold.
        const bool pair =
            c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        if (pair) {
            part += c;
            part += name.at(++i);
        } else if (c == u'\\' || IsControl(c.unicode()) || c.isSurrogate()) {
            part += u'_';
        } else {
            part += c;
        }
    }
    // Trimmed after the replacements, so "  " becomes empty and then "_".
    part = part.trimmed();
    return part.isEmpty() ? QStringLiteral("_") : part;
}

QString JoinFolderParts(const QStringList& parts) {
    QStringList safe;
    safe.reserve(parts.size());
    for (const QString& part : parts) {
        safe.append(SafeFolderPart(part));
    }
    QString name = safe.join(u'\\');
    // Names up to 247 units (255 minus 8) stay whole; longer ones are cut to 247.
    if (name.size() > kLongestFolderName - kSuffixRoom) {
        name = TrimEnds(CutAt(name, kLongestFolderName - kSuffixRoom));
    }
    return name.isEmpty() ? QStringLiteral("_") : name;
}

void DistinctFolderNames::Share(const QString& name, const QString& path) {
    // The first path to share a name keeps it; later calls for that name change nothing.
    if (!pathOf_.contains(name)) {
        pathOf_.insert(name, path);
    }
}

QString DistinctFolderNames::Claim(const QString& name, const QString& path, QString* note) {
    const auto taken = pathOf_.constFind(name);
    // A path that claims its own name again gets it back unchanged.
    if (taken == pathOf_.constEnd() || *taken == path) {
        pathOf_.insert(name, path);
        return name;
    }
    const QString other = *taken;
    QString distinct;
    // Takes the first n from 2 whose name is free or already belongs to this path. With "Inbox"
    // and "Inbox (2)" held by other paths, the result is "Inbox (3)".
    for (int n = 2;; ++n) {
        distinct = name + QStringLiteral(" (%1)").arg(n);
        const auto found = pathOf_.constFind(distinct);
        if (found == pathOf_.constEnd() || *found == path) {
            break;
        }
    }
    pathOf_.insert(distinct, path);
    if (note != nullptr) {
        *note = QStringLiteral("%1 goes into the Notes folder \"%2\": \"%3\" is the folder of %4.")
                    .arg(path, distinct, name, other);
    }
    return distinct;
}

}  // namespace vp
