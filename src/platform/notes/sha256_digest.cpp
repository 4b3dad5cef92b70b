/*
 * Wraps an OpenSSL EVP digest context fixed to SHA-256. The constructor sets the context up,
 * AddData feeds bytes in any number of pieces, and HexResult finishes once and returns lower-case
 * hex. The static Hex hashes a whole buffer in one call, without a context of its own.
 */
#include "platform/notes/sha256_digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace vp {

namespace {

QByteArray HexOf(const unsigned char* digest, unsigned int length) {
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toHex();
}

}  // namespace

Sha256Digest::Sha256Digest() : context_(EVP_MD_CTX_new()) {
    // Only an exhausted heap makes these fail; a digest that silently differed would be worse.
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        std::abort();
    }
}

Sha256Digest::~Sha256Digest() {
    EVP_MD_CTX_free(context_);
}

void Sha256Digest::AddData(QByteArrayView bytes) {
    EVP_DigestUpdate(context_, bytes.data(), static_cast<size_t>(bytes.size()));
}

QByteArray Sha256Digest::HexResult() {
    // EVP_MAX_MD_SIZE leaves room for any digest. length comes back as 32 for SHA-256, which toHex
    // turns into 64 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    return HexOf(digest, length);
}

QByteArray Sha256Digest::Hex(QByteArrayView bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(),
                   nullptr) != 1) {
        std::abort();
    }
    return HexOf(digest, length);
}

}  // namespace vp
