#include "preview/preview_page.h"

#include <QDir>
#include <QFile>

#include "messagelist/make_temp_path.h"

namespace vp {

QByteArray BlankPageBytes() {
    const QString text = QStringLiteral("<html><head><title></title></head><body></body></html>");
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
    if (path.isEmpty()) {
        path = MakeTempPath(base, QStringLiteral(".html"));
    }
    return path;
}

QByteArray DropLeadingLineEnd(QByteArray block) {
    if (block.startsWith('\n')) {
        block.remove(0, 1);
    } else if (block.startsWith('\r')) {
        block.remove(0, qMin<qsizetype>(2, block.size()));
    }
    return block;
}

QString ImmAttachmentDisplayName(const QString& reference) {
    qsizetype start = 0;
    while (start < reference.size() && reference.at(start) == QLatin1Char('-')) {
        ++start;
    }
    QString name = reference.mid(start);
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    return cut >= 0 ? name.mid(cut + 1) : name;
}

bool IsRtfBodyName(const QString& name) {
    return name.compare(QStringLiteral("rtf-body.rtf"), Qt::CaseInsensitive) == 0;
}

}  // namespace vp
