#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

namespace vp {

// A SHA-256 digest fed piece by piece. OpenSSL's digest uses the processor's SHA
// instructions where it has them: several times faster than a portable one.
class Sha256Digest {
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void AddData(QByteArrayView bytes);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    QByteArray HexResult();

    // The digest of bytes at once, as 64 lower-case hex digits.
    static QByteArray Hex(QByteArrayView bytes);

private:
    evp_md_ctx_st* context_;
};

}  // namespace vp
