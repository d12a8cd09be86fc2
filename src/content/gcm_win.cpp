/*
 * Carries out AES-256-GCM with Windows CNG. GcmKey owns the AES provider and, once create
 * succeeds, a key object made after the provider is switched to GCM; its destructor releases both
 * on every way out. authInfo packs the nonce, the AAD and a 16-byte tag buffer into the mode-info
 * struct. Each of decrypt and encrypt then makes one BCryptDecrypt or BCryptEncrypt call over the
 * whole text, giving an empty text a one-byte dummy buffer. decrypt returns false on any failure,
 * while encrypt raises "Encryption failed".
 */
#include <windows.h>

#include <bcrypt.h>

#include <limits>
#include <stdexcept>

#include "content/bundle.h"

namespace billing::gcm {

namespace {

constexpr std::size_t kKeyBytes = 32;

// Non-negative NTSTATUS values, success and informational, count as success; warnings and errors
// are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

// CNG lengths are ULONG, so larger sizes are refused rather than truncated by the casts.
bool fitsUlong(std::size_t size) { return size <= std::numeric_limits<ULONG>::max(); }

// CNG's parameters are mutable pointers even where it only reads.
PUCHAR input(ByteView bytes) { return const_cast<PUCHAR>(bytes.data()); }

// The AES provider in GCM mode with one key object; whatever was created is
// released on every way out.
class GcmKey {
public:
    GcmKey() {
        if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
            // A throwing constructor skips the destructor, so the handle is nulled and nothing
            // needs closing.
            algorithm_ = nullptr;
            throw std::runtime_error("Crypto unavailable");
        }
    }
    // The key is destroyed before the provider that made it is closed.
    ~GcmKey() {
        if (key_ != nullptr) BCryptDestroyKey(key_);
        BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    GcmKey(const GcmKey&) = delete;
    GcmKey& operator=(const GcmKey&) = delete;

    // False when GCM mode or the key object cannot be had.
    bool create(ByteView key) {
        // The property's size counts the terminating zero: 32 bytes.
        static constexpr wchar_t kMode[] = BCRYPT_CHAIN_MODE_GCM;
        // GCM is set on the provider handle, so this must precede the key generation below.
        if (!succeeded(BCryptSetProperty(algorithm_, BCRYPT_CHAINING_MODE,
                                         reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kMode)), sizeof(kMode), 0))) {
            return false;
        }
        if (!succeeded(BCryptGenerateSymmetricKey(algorithm_, &key_, nullptr, 0, input(key),
                                                  static_cast<ULONG>(key.size()), 0))) {
            // Nulled so the destructor does not destroy a handle that was never made.
            key_ = nullptr;
            return false;
        }
        return true;
    }

    BCRYPT_KEY_HANDLE handle() const { return key_; }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_KEY_HANDLE key_ = nullptr;
};

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO authInfo(ByteView nonce, ByteView aad, std::uint8_t* tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = input(nonce);
    info.cbNonce = static_cast<ULONG>(nonce.size());
    info.pbAuthData = input(aad);
    info.cbAuthData = static_cast<ULONG>(aad.size());
    // For decrypt this is the expected tag to check; for encrypt it receives the computed tag.
    info.pbTag = tag;
    info.cbTag = static_cast<ULONG>(kBundleTagBytes);
    return info;
}

bool validSizes(ByteView key, ByteView nonce, ByteView aad, std::size_t textSize) {
    return key.size() == kKeyBytes && nonce.size() == kBundleNonceBytes && fitsUlong(aad.size()) &&
           fitsUlong(textSize);
}

}  // namespace

bool decrypt(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag,
             std::uint8_t* plaintextOut) {
    // Created before the size check, so a missing provider raises even when the sizes are wrong.
    GcmKey gcmKey;
    if (!validSizes(key, nonce, aad, ciphertext.size()) || tag.size() != kBundleTagBytes) return false;
    if (!gcmKey.create(key)) return false;

    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = authInfo(nonce, aad, input(tag));
    // An empty text still gets valid buffers: the provider checks the tag either way.
    UCHAR none = 0;
    const auto size = static_cast<ULONG>(ciphertext.size());
    PUCHAR in = ciphertext.empty() ? &none : input(ciphertext);
    PUCHAR out = ciphertext.empty() ? &none : plaintextOut;
    ULONG produced = 0;
    const NTSTATUS status = BCryptDecrypt(gcmKey.handle(), in, size, &info, nullptr, 0, out, size, &produced, 0);
    // GCM output matches input length: a 100-byte ciphertext must yield exactly 100 bytes.
    return succeeded(status) && produced == size;
}

void encrypt(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::uint8_t* ciphertextOut,
             std::uint8_t* tagOut) {
    GcmKey gcmKey;
    if (!validSizes(key, nonce, aad, plaintext.size()) || !gcmKey.create(key)) {
        throw std::runtime_error("Encryption failed");
    }

    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = authInfo(nonce, aad, tagOut);
    UCHAR none = 0;
    const auto size = static_cast<ULONG>(plaintext.size());
    PUCHAR in = plaintext.empty() ? &none : input(plaintext);
    PUCHAR out = plaintext.empty() ? &none : ciphertextOut;
    ULONG produced = 0;
    const NTSTATUS status = BCryptEncrypt(gcmKey.handle(), in, size, &info, nullptr, 0, out, size, &produced, 0);
    if (!succeeded(status) || produced != size) throw std::runtime_error("Encryption failed");
}

void randomBytes(std::span<std::uint8_t> out) {
    if (!fitsUlong(out.size()) ||
        !succeeded(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        throw std::runtime_error("Crypto unavailable");
    }
}

}  // namespace billing::gcm
