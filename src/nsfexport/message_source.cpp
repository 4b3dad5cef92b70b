#include "nsfexport/message_source.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "platform/notes/sha256_digest.h"

namespace vp {

NsfDocumentSource SourceFileIdentity(const QString& path) {
    const QFileInfo info(path);
    NsfDocumentSource source;
    source.path = QFile::encodeName(info.absoluteFilePath());
    source.size = info.size();
    source.modified = info.lastModified().toUTC().toString(Qt::ISODateWithMs).toUtf8();
    return source;
}

QByteArray Sha256Hex(QByteArrayView bytes) {
    return Sha256Digest::Hex(bytes);
}

}  // namespace vp
