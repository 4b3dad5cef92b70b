#include "nsfexport/message_source.h"

#include <openssl/evp.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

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
    // OpenSSL's digest uses the processor's SHA instructions where it has them: hashing every
    // message costs a few per cent of parsing it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(),
                   nullptr) != 1) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toHex();
}

}  // namespace vp
