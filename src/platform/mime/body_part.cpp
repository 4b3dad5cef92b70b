#include "platform/mime/body_part.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/mime/body_part_impl.h"
#include "platform/mime/mime_error.h"

namespace vp::mime {

namespace {

// Writes a stretch of a message's stream, transfer decoding undone, to stream.
ssize_t WriteStretch(const RawStretch& raw, GMimeStream* stream) {
    GRef<GMimeStream> source(g_mime_stream_substream(raw.stream, raw.start, raw.end));
    if (!source || g_mime_stream_reset(source.get()) != 0) {
        return -1;
    }
    switch (raw.encoding) {
        case GMIME_CONTENT_ENCODING_BASE64:
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        case GMIME_CONTENT_ENCODING_UUENCODE: {
            GRef<GMimeStream> filtered(g_mime_stream_filter_new(source.get()));
            GRef<GMimeFilter> decoder(g_mime_filter_basic_new(raw.encoding, FALSE));
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder.get());
            return g_mime_stream_write_to_stream(filtered.get(), stream);
        }
        default:
            return g_mime_stream_write_to_stream(source.get(), stream);
    }
}

// Writes the decoded content of a part (an attached message as its whole text) to stream.
ssize_t WriteContent(const BodyPart::Impl& part, GMimeStream* stream) {
    if (part.bytes) {
        return g_mime_stream_write(stream, part.bytes->constData(),
                                   static_cast<std::size_t>(part.bytes->size()));
    }
    if (part.raw) {
        return WriteStretch(*part.raw, stream);
    }
    GMimeObject* object = part.object.get();
    if (object == nullptr) {
        return 0;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (message == nullptr) {
            return 0;
        }
        return g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream);
    }
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
        if (content == nullptr) {
            return 0;
        }
        return g_mime_data_wrapper_write_to_stream(content, stream);
    }
    return 0;
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

BodyPart::BodyPart(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BodyPart::~BodyPart() = default;

QString BodyPart::FileName() const {
    return impl_->fileName;
}

void BodyPart::SaveToFile(const QString& path) const {
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw MimeError(QStringLiteral("The attachment cannot be saved to %1: %2")
                            .arg(path, SystemError(errno)));
    }
    try {
        WriteToDescriptor(fd, path);
    } catch (const MimeError&) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) {
        const int closeError = errno;
        throw MimeError(QStringLiteral("The attachment cannot be written to %1: %2")
                            .arg(path, SystemError(closeError)),
                        closeError);
    }
}

void BodyPart::WriteToDescriptor(int fd, const QString& path) const {
    GRef<GMimeStream> stream(g_mime_stream_fs_new(fd));
    // The caller keeps the descriptor. The stream writes straight to it; no flush, which
    // for this stream would be an fsync that a copy does not need.
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(stream.get()), FALSE);
    errno = 0;
    const ssize_t written = WriteContent(*impl_, stream.get());
    if (written < 0) {
        const int writeError = errno != 0 ? errno : EIO;
        throw MimeError(QStringLiteral("The attachment cannot be written to %1: %2")
                            .arg(path, SystemError(writeError)),
                        writeError);
    }
}

qint64 BodyPart::Size() const {
    GRef<GMimeStream> counter(g_mime_stream_null_new());
    if (WriteContent(*impl_, counter.get()) < 0) {
        throw MimeError(QStringLiteral("The attachment's content cannot be read."));
    }
    return static_cast<qint64>(GMIME_STREAM_NULL(counter.get())->written);
}

const BodyPart* BodyParts::Item(long index) const {
    if (index < 1 || index > Count()) {
        return nullptr;
    }
    return parts_[static_cast<std::size_t>(index - 1)].get();
}

}  // namespace vp::mime
