/*
 * Makes the placeholder page the preview shows and recognizes the attachment name that lists leave
 * out.
 */
#include "preview/preview_page.h"

#include <QDir>
#include <QFile>

#include "platform/files/scratch_files.h"

namespace vp {

QByteArray BlankPageBytes() {
    const QString text = QStringLiteral("<html><head><title></title></head><body></body></html>");
    // The byte order mark comes first, then each UTF-16 unit low byte first.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QString MakeBlankPage(const QString& folder) {
    QDir().mkpath(folder);
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    QString path;
    const int fd = CreateScratchFile(base, QStringLiteral(".html"), path);
    QFile file;
    if (fd >= 0 && file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        file.write(BlankPageBytes());
    }
    // With no path from CreateScratchFile, MakeTempPath supplies one, so a path comes back even
    // though no file may exist there.
    if (path.isEmpty()) {
        path = MakeTempPath(base, QStringLiteral(".html"));
    }
    return path;
}

bool IsRtfBodyName(const QString& name) {
    return name.compare(QStringLiteral("rtf-body.rtf"), Qt::CaseInsensitive) == 0;
}

}  // namespace vp
