/*
 * Carries out AES-256-GCM with OpenSSL EVP. Each call fetches the cipher and a fresh context, both
 * freed by their unique_ptr on every way out, then checks sizes: a 32-byte key, a 12-byte nonce,
 * and AAD and text within int range. The cipher is chosen, the nonce length set, and then the key
 * and nonce are given; the AAD is fed with no output buffer, then the text. decrypt sets the
 * expected tag before the final call, which does the check, and reports any failure as false;
 * encrypt reads the tag after the final call and raises "Encryption failed" instead.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <stdexcept>

#include "content/bundle.h"

namespace billing::gcm {

namespace {

constexpr std::size_t kKeyBytes = 32;

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Context newContext() {
    Context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) throw std::runtime_error("Crypto unavailable");
    return context;
}

using Cipher = std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)>;

// Fetched from the providers that are actually loaded: the built-in
// EVP_aes_256_gcm() is never null, even when no provider can run it, so only
// a fetch tells "no cipher" apart from "wrong key".
Cipher aes256Gcm() {
    Cipher cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr), &EVP_CIPHER_free);
    if (!cipher) throw std::runtime_error("Crypto unavailable");
    return cipher;
}

// OpenSSL takes lengths as int, so anything above INT_MAX is refused here rather than wrapped by
// the static_cast calls below.
bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

bool validSizes(ByteView key, ByteView nonce, ByteView aad, std::size_t textSize) {
    return key.size() == kKeyBytes && nonce.size() == kBundleNonceBytes && fitsInt(aad.size()) && fitsInt(textSize);
}

}  // namespace

bool decrypt(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag,
             std::uint8_t* plaintextOut) {
    // The cipher and context come first, so a missing provider raises "Crypto unavailable" even
    // when the sizes are wrong.
    const Cipher cipher = aes256Gcm();
    Context context = newContext();
    if (!validSizes(key, nonce, aad, ciphertext.size()) || tag.size() != kBundleTagBytes) return false;

    EVP_CIPHER_CTX* ctx = context.get();
    int written = 0;
    if (EVP_DecryptInit_ex(ctx, cipher.get(), nullptr, nullptr, nullptr) != 1) return false;
    // The nonce length must be set once the cipher is chosen and before the nonce is given, hence
    // the split initialisation.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1) return false;
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) != 1) return false;
    // A null output makes the update absorb AAD only; an empty input skips its update, and the tag
    // still covers it.
    if (!aad.empty() && EVP_DecryptUpdate(ctx, nullptr, &written, aad.data(), static_cast<int>(aad.size())) != 1) {
        return false;
    }
    // GCM output is as long as its input, so plaintextOut must hold ciphertext.size() bytes.
    if (!ciphertext.empty() && EVP_DecryptUpdate(ctx, plaintextOut, &written, ciphertext.data(),
                                                 static_cast<int>(ciphertext.size())) != 1) {
        return false;
    }
    // OpenSSL only reads the tag, but its control interface takes a mutable pointer.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()),
                            const_cast<std::uint8_t*>(tag.data())) != 1) {
        return false;
    }
    // GCM produces no output at the end; the call is where the tag is checked.
    std::uint8_t tail[16];
    int tailLength = 0;
    // The plaintext is already written when this runs, so on false plaintextOut holds
    // unauthenticated bytes.
    return EVP_DecryptFinal_ex(ctx, tail, &tailLength) == 1;
}

void encrypt(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::uint8_t* ciphertextOut,
             std::uint8_t* tagOut) {
    const Cipher cipher = aes256Gcm();
    Context context = newContext();
    const auto fail = [] { throw std::runtime_error("Encryption failed"); };
    if (!validSizes(key, nonce, aad, plaintext.size())) fail();

    EVP_CIPHER_CTX* ctx = context.get();
    int written = 0;
    if (EVP_EncryptInit_ex(ctx, cipher.get(), nullptr, nullptr, nullptr) != 1) fail();
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1) fail();
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()) != 1) fail();
    if (!aad.empty() && EVP_EncryptUpdate(ctx, nullptr, &written, aad.data(), static_cast<int>(aad.size())) != 1) {
        fail();
    }
    if (!plaintext.empty() &&
        EVP_EncryptUpdate(ctx, ciphertextOut, &written, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
        fail();
    }
    std::uint8_t tail[16];
    int tailLength = 0;
    if (EVP_EncryptFinal_ex(ctx, tail, &tailLength) != 1) fail();
    // The tag exists only after the final call; tagOut must hold 16 bytes.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kBundleTagBytes), tagOut) != 1) fail();
}

void randomBytes(std::span<std::uint8_t> out) {
    if (!fitsInt(out.size()) || RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        throw std::runtime_error("Crypto unavailable");
    }
}

}  // namespace billing::gcm
