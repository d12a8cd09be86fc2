#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "util/text.h"

namespace billing {

Bytes sha256Digest(ByteView bytes) {
    // Fetched per call, like the Windows provider: nothing outlives the call,
    // and worker threads share no handle.
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                       &EVP_MD_free);
    if (!md) throw std::runtime_error("Crypto unavailable");
    Bytes digest(32);
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, md.get(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("Hash failed");
    }
    return digest;
}

}  // namespace billing
