#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace vp::mime {

// One attachment of an opened message. Valid while its message lives.
class BodyPart {
public:
    ~BodyPart();
    BodyPart(const BodyPart&) = delete;
    BodyPart& operator=(const BodyPart&) = delete;

    // The attachment's file name, decoded (RFC 2047 and RFC 2231); empty when it has none.
    // An attached message without a name of its own is named by its subject plus ".eml".
    QString FileName() const;

    // Writes the decoded content to path (created or truncated), streamed. Throws MimeError
    // when the file cannot be written.
    void SaveToFile(const QString& path) const;
    // Writes the decoded content to the open file descriptor fd, which stays open; path names
    // the file in the MimeError thrown when it cannot be written.
    void WriteToDescriptor(int fd, const QString& path) const;

    // The size in bytes of the decoded content (computed by decoding it).
    qint64 Size() const;

    // The decoded content, read piece by piece as it is decoded: nothing is written to disk
    // and no more than a piece is held in memory. One reader at a time per part.
    class ContentReader {
    public:
        ~ContentReader();
        ContentReader(const ContentReader&) = delete;
        ContentReader& operator=(const ContentReader&) = delete;

        // Up to size bytes into buffer: the count read, 0 at the end, -1 when the content
        // cannot be read.
        qint64 Read(char* buffer, qint64 size);

        struct Impl;
        explicit ContentReader(std::unique_ptr<Impl> impl);

    private:
        std::unique_ptr<Impl> impl_;
    };
    ContentReader OpenContent() const;

    // The length of the content as the message holds it, before transfer decoding: an upper
    // bound of the decoded size for base64 and quoted-printable; -1 when not known.
    qint64 EncodedSize() const;

    struct Impl;
    explicit BodyPart(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// The attachments of an opened message, counted from 1.
class BodyParts {
public:
    long Count() const { return static_cast<long>(parts_.size()); }

    // The attachment at index 1 to Count(); nullptr outside that range.
    const BodyPart* Item(long index) const;

    void Append(std::unique_ptr<BodyPart> part) { parts_.push_back(std::move(part)); }

private:
    std::vector<std::unique_ptr<BodyPart>> parts_;
};

}  // namespace vp::mime
