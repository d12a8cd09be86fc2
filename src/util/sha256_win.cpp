#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <stdexcept>

#include "util/text.h"

namespace billing {

Bytes sha256Digest(ByteView bytes) {
    // BCryptHash takes the input length as ULONG; a longer buffer cannot be
    // hashed in the one call this is built on.
    if (bytes.size() > ULONG_MAX) throw std::runtime_error("Hash failed");
    Bytes digest(32);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        throw std::runtime_error("Crypto unavailable");
    }
    // The API's parameters are not const, though it only reads the input.
    const NTSTATUS status =
        BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes.data()),
                   static_cast<ULONG>(bytes.size()), digest.data(), static_cast<ULONG>(digest.size()));
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!BCRYPT_SUCCESS(status)) throw std::runtime_error("Hash failed");
    return digest;
}

}  // namespace billing
