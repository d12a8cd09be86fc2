#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/integrity.h"
#include "util/bytes.h"

namespace billing {

// The decrypted bundle: an object mapping asset names to file text.
using AppContent = nlohmann::json;

inline constexpr std::size_t kBundleMaxBytes = 8'000'000;
inline constexpr std::size_t kBundleHeaderBytes = 34;
inline constexpr std::size_t kBundleNonceBytes = 12;
inline constexpr std::size_t kBundleTagBytes = 16;
inline constexpr std::array<std::uint8_t, 6> kBundleMagic{0x42, 0x49, 0x4C, 0x4C, 0x35, 0x00};
inline constexpr std::string_view kBundleAad = "lhkira-dnnsyfb-tchpcyp/lojlza/b4.8.2";
inline constexpr std::string_view kBundleFileName = "app.bundle";

// The key is never held whole: it exists only as the exclusive-or of two tables
// and is assembled into a fresh buffer for the duration of one crypto call.
struct BundleKeyTables {
    std::array<std::uint8_t, 32> a;
    std::array<std::uint8_t, 32> b;
};

// The tables the build generated from its key file.
const BundleKeyTables& shippedBundleKey();

// The 34 names every bundle must carry, in the order they are checked.
std::span<const std::string_view> requiredAssetNames();

// Authenticates, decrypts, parses and checks a bundle already in memory.
AppContent openBundleBytes(Bytes fileBytes, const BundleKeyTables& key);

// The same without the check of the required names, for tools that inspect a
// bundle and report what it lacks.
AppContent decryptBundleBytes(Bytes fileBytes, const BundleKeyTables& key);

// The plaintext's one strict JSON value. Every failure is a std::runtime_error:
// the JSON library's text for malformed text, or the nesting-limit text.
AppContent parseAppContent(std::string_view plaintext);

// The text of member `name`, or nullptr when `content` is no object, has no
// such member, or holds something other than a string there.
const std::string* assetText(const AppContent& content, std::string_view name);

// The required names that `content` lacks, holds as something other than text,
// or holds empty, in the order they are checked.
std::vector<std::string_view> missingAssetNames(const AppContent& content);

// Start-up: verifyAppFiles(folder, table), then reads folder/app.bundle and opens it.
AppContent openAppBundle(const std::filesystem::path& folder, std::span<const ExpectedFile> table,
                         const BundleKeyTables& key);

// The production load: appFolder(), shippedAppFiles(), shippedBundleKey().
AppContent openAppBundle();

// Producer side, shared with the bundle packer and the tests: the whole file
// for `plaintext` under `nonce`.
Bytes sealBundle(std::string_view plaintext, const BundleKeyTables& key,
                 std::span<const std::uint8_t, kBundleNonceBytes> nonce);

// Platform AES-256-GCM (OpenSSL EVP on Linux, CNG on Windows). decrypt returns
// false when authentication fails; both raise "Crypto unavailable" when the
// provider cannot be had.
namespace gcm {
bool decrypt(ByteView key, ByteView nonce, ByteView aad, ByteView ciphertext, ByteView tag,
             std::uint8_t* plaintextOut);
void encrypt(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext, std::uint8_t* ciphertextOut,
             std::uint8_t* tagOut);
void randomBytes(std::span<std::uint8_t> out);
}  // namespace gcm

}  // namespace billing
