#include "platform/files/attachment_name.h"

#include <QStringView>
#include <algorithm>

namespace vp {

namespace {

// An extension longer than this is no extension but part of the name, and is cut with it.
constexpr qsizetype kMaxExtensionLength = 16;

bool IsUnsafeFileNameChar(QChar c) {
    const char16_t unit = c.unicode();
    if (unit < 0x20 || (unit >= 0x7f && unit < 0xa0)) {
        return true;
    }
    // Marks and overrides of the writing direction: a file manager would show
    // "invoice<U+202E>fdp.exe" as "invoiceexe.pdf".
    if (unit == 0x061c || unit == 0x200e || unit == 0x200f || (unit >= 0x202a && unit <= 0x202e) ||
        (unit >= 0x2066 && unit <= 0x2069)) {
        return true;
    }
    return QStringView(u"/\\:*?\"<>|").contains(c);
}

// Cuts the base of name (before a short extension) until the whole fits maxBytes of UTF-8;
// a surrogate pair is cut whole.
QString CutToBytes(const QString& name, qsizetype maxBytes) {
    if (name.toUtf8().size() <= maxBytes) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension =
        dot > 0 && name.size() - dot <= kMaxExtensionLength ? name.mid(dot) : QString();
    QString base = name.left(name.size() - extension.size());
    while (!base.isEmpty() && (base + extension).toUtf8().size() > maxBytes) {
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return base + extension;
}

}  // namespace

QString AttachmentFinalComponent(const QString& name) {
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.sliced(cut + 1);
}

QString ImmAttachmentFileName(const QString& reference) {
    const QString name = AttachmentFinalComponent(reference);
    qsizetype dashes = 0;
    while (dashes < name.size() && name.at(dashes) == u'-') {
        ++dashes;
    }
    return name.sliced(dashes);
}

QString SafeAttachmentFileName(const QString& name) {
    QString safe = AttachmentFinalComponent(name);
    for (QChar& c : safe) {
        if (IsUnsafeFileNameChar(c)) {
            c = u'_';
        }
    }
    // Lone surrogates cannot be written as UTF-8.
    if (!safe.isValidUtf16()) {
        safe = QString::fromUtf8(safe.toUtf8());
    }
    safe = safe.trimmed();
    if (safe.startsWith(u'.')) {
        safe[0] = u'_';
    }
    if (safe.isEmpty()) {
        return QStringLiteral("attachment");
    }
    return CutToBytes(safe, kMaxAttachmentFileNameBytes);
}

}  // namespace vp
