/*
 * Gives an attachment's decoded content in several ways: written to a file or descriptor, counted,
 * or read in pieces; its encoded length is available too. A part draws on one of three sources,
 * checked in this order: loose bytes, a raw stretch of the outer message's stream, or a GMime
 * object. WriteContent and OpenContent branch in that same order, so writing and reading give the
 * same content. Base64, quoted-printable and uuencode are undone by GMime's basic filter, and
 * other encodings pass through as stored. Failures surface as MimeError carrying the system's
 * reason.
 */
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

// A stretch of a message's stream, read with its transfer decoding undone.
GRef<GMimeStream> OpenStretch(const RawStretch& raw) {
    // The substream is reset before use so that reading starts at raw.start wherever the shared
    // message stream was left.
    GRef<GMimeStream> source(g_mime_stream_substream(raw.stream, raw.start, raw.end));
    if (!source || g_mime_stream_reset(source.get()) != 0) {
        return nullptr;
    }
    switch (raw.encoding) {
        case GMIME_CONTENT_ENCODING_BASE64:
        case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        case GMIME_CONTENT_ENCODING_UUENCODE: {
            // The local reference to the decoder is released on return; the filter stream keeps
            // what it needs of it and of source.
            GRef<GMimeStream> filtered(g_mime_stream_filter_new(source.get()));
            GRef<GMimeFilter> decoder(g_mime_filter_basic_new(raw.encoding, FALSE));
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder.get());
            return filtered;
        }
        // Any other encoding, such as 7bit, 8bit or binary, is read as stored.
        default:
            return source;
    }
}

// Writes a stretch of a message's stream, transfer decoding undone, to stream.
ssize_t WriteStretch(const RawStretch& raw, GMimeStream* stream) {
    GRef<GMimeStream> source = OpenStretch(raw);
    // -1 when the stretch cannot be opened; otherwise the byte count, or GMime's own -1.
    return source ? g_mime_stream_write_to_stream(source.get(), stream) : -1;
}

// Writes the decoded content of a part (an attached message as its whole text) to stream.
ssize_t WriteContent(const BodyPart::Impl& part, GMimeStream* stream) {
    // Bytes win over raw and raw over object, as in OpenContent. A null object, or one that is
    // neither a message part nor a part, writes nothing and reports 0, so it saves as an empty
    // file rather than failing.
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
        // A message part with no raw stretch is re-serialised by GMime with default format options
        // (nullptr), headers included.
        return g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream);
    }
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
        if (content == nullptr) {
            return 0;
        }
        // The data wrapper writes the content with its transfer encoding undone.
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

// Creates or truncates path; mode 0666 is narrowed by the process umask. On a write error the
// descriptor is closed before the MimeError is passed on. A failing close is reported as well,
// because a delayed write error can show only there.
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
    // errno is cleared first, so a -1 from GMime that set no errno is reported as EIO rather than
    // as some older error.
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
    // A null stream counts the bytes and discards them, so the size costs a full decode but no
    // buffer. The count is read from its written field.
    GRef<GMimeStream> counter(g_mime_stream_null_new());
    if (WriteContent(*impl_, counter.get()) < 0) {
        throw MimeError(QStringLiteral("The attachment's content cannot be read."));
    }
    return static_cast<qint64>(GMIME_STREAM_NULL(counter.get())->written);
}

struct BodyPart::ContentReader::Impl {
    GRef<GMimeStream> stream;       // what Read reads: the content, decoding as it goes
    GRef<GMimeStream> rewindOnEnd;  // a stream of the message's own, left at its start
    // Once a read fails, every later Read returns -1 without touching the stream.
    bool failed = false;
};

BodyPart::ContentReader::ContentReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Rewinds the part's source stream when the reader goes, so a later writer or reader of the same
// part finds it at its start.
BodyPart::ContentReader::~ContentReader() {
    if (impl_->rewindOnEnd) {
        g_mime_stream_reset(impl_->rewindOnEnd.get());
    }
}

// A size of 0 or less, or a reader with no stream (for example a part without content), returns 0
// as the end.
qint64 BodyPart::ContentReader::Read(char* buffer, qint64 size) {
    if (impl_->failed) {
        return -1;
    }
    GMimeStream* stream = impl_->stream.get();
    if (stream == nullptr || size <= 0) {
        return 0;
    }
    // A decoding stream may take input without giving output yet: only its end ends it.
    while (!g_mime_stream_eos(stream)) {
        const ssize_t got = g_mime_stream_read(stream, buffer, static_cast<std::size_t>(size));
        if (got < 0) {
            impl_->failed = true;
            return -1;
        }
        if (got > 0) {
            return got;
        }
    }
    return 0;
}

// The source is chosen in the same order as in WriteContent. A part with no data wrapper, or with
// a null object, gets a reader with no stream that reports the end at once.
BodyPart::ContentReader BodyPart::OpenContent() const {
    auto reader = std::make_unique<ContentReader::Impl>();
    const Impl& part = *impl_;
    GMimeObject* object = part.object.get();
    if (part.bytes) {
        reader->stream.reset(g_mime_stream_mem_new_with_buffer(
            part.bytes->constData(), static_cast<std::size_t>(part.bytes->size())));
    } else if (part.raw) {
        reader->stream = OpenStretch(*part.raw);
        // failed is set so that Read returns -1 instead of an empty content that looks complete.
        reader->failed = !reader->stream;
    } else if (object != nullptr && GMIME_IS_MESSAGE_PART(object)) {
        // An attached message found nowhere in the outer text: written out whole first.
        reader->stream.reset(g_mime_stream_mem_new());
        reader->failed = WriteContent(part, reader->stream.get()) < 0 ||
                         g_mime_stream_reset(reader->stream.get()) != 0;
    } else if (object != nullptr && GMIME_IS_PART(object)) {
        // As g_mime_data_wrapper_write_to_stream decodes it, read instead of written.
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object))) {
            // GMime 3 lends the wrapper's stream: the reader takes a reference of its own.
            GMimeStream* lent = g_mime_data_wrapper_get_stream(content);
            GRef<GMimeStream> source(lent != nullptr ? GMIME_STREAM(g_object_ref(lent)) : nullptr);
            if (source && g_mime_stream_reset(source.get()) == 0) {
                const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
                if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
                    encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
                    encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
                    reader->stream.reset(g_mime_stream_filter_new(source.get()));
                    GRef<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
                    g_mime_stream_filter_add(GMIME_STREAM_FILTER(reader->stream.get()),
                                             decoder.get());
                } else {
                    // An unencoded source gets a second reference, so reader->stream and
                    // rewindOnEnd each release their own.
                    reader->stream.reset(GMIME_STREAM(g_object_ref(source.get())));
                }
                // The wrapper's stream is kept so it can be rewound when the reader goes, because
                // reading moves its position.
                reader->rewindOnEnd = std::move(source);
            } else {
                reader->failed = true;
            }
        }
    }
    return ContentReader(std::move(reader));
}

// Loose bytes carry no transfer encoding, so their size is returned as it is. For a raw stretch a
// substream is made only to ask its length. An attached message without a raw stretch, or a part
// without content, gives -1.
qint64 BodyPart::EncodedSize() const {
    const Impl& part = *impl_;
    if (part.bytes) {
        return part.bytes->size();
    }
    GMimeStream* stream = nullptr;
    GRef<GMimeStream> held;
    if (part.raw) {
        held.reset(g_mime_stream_substream(part.raw->stream, part.raw->start, part.raw->end));
        stream = held.get();
    } else if (GMimeObject* object = part.object.get();
               object != nullptr && GMIME_IS_PART(object)) {
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object))) {
            stream = g_mime_data_wrapper_get_stream(content);  // lent, not referenced
        }
    }
    return stream != nullptr ? static_cast<qint64>(g_mime_stream_length(stream)) : -1;
}

// The index is 1-based, so index 1 maps to parts_[0]. 0, negative values and values above Count()
// give nullptr.
const BodyPart* BodyParts::Item(long index) const {
    if (index < 1 || index > Count()) {
        return nullptr;
    }
    return parts_[static_cast<std::size_t>(index - 1)].get();
}

}  // namespace vp::mime
