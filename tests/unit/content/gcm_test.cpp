/*
 * Holds the gcm wrapper to fixed AES-256-GCM vectors. encrypt must produce each vector's
 * ciphertext and 16-byte tag. decrypt must restore the plaintext, and it reports success only when
 * key, nonce, additional data, ciphertext and tag all match. fromHex turns the hex texts into
 * bytes, and results are compared through hexLower.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "content/bundle.h"
#include "support/test_support.h"
#include "util/text.h"

namespace billing {
namespace {

// Reads two hex digits at a time; an odd trailing digit is dropped, and a non-hex pair makes stoi
// throw.
Bytes fromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Published AES-256-GCM vectors (McGrew and Viega, test cases 13, 14 and 16).
// Holding both platforms' providers to them proves that a bundle sealed on
// one opens on the other.
struct Vector {
    const char* name;
    std::string_view key, nonce, aad, plaintext, ciphertext, tag;
};
const Vector kVectors[] = {
    {"case 13: empty text", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case 14: one block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case 16: partial block and AAD", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5"
     "aa0de657ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e63"
     "93ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(GcmTest, EncryptMatchesPublishedVectors) {
    for (const Vector& v : kVectors) {
        const Bytes plaintext = fromHex(v.plaintext);
        // The caller sizes both outputs: the ciphertext as long as the plaintext, the tag
        // kBundleTagBytes; the empty-text vector still yields a full tag.
        Bytes ciphertext(plaintext.size());
        Bytes tag(kBundleTagBytes);
        gcm::encrypt(fromHex(v.key), fromHex(v.nonce), fromHex(v.aad), plaintext, ciphertext.data(), tag.data());
        EXPECT_EQ(hexLower(ciphertext), v.ciphertext) << v.name;
        EXPECT_EQ(hexLower(tag), v.tag) << v.name;
    }
}

TEST(GcmTest, DecryptMatchesPublishedVectors) {
    for (const Vector& v : kVectors) {
        const Bytes ciphertext = fromHex(v.ciphertext);
        Bytes plaintext(ciphertext.size());
        // decrypt writes into a caller buffer sized to the ciphertext and returns false rather
        // than throwing on a mismatch.
        EXPECT_TRUE(gcm::decrypt(fromHex(v.key), fromHex(v.nonce), fromHex(v.aad), ciphertext, fromHex(v.tag),
                                 plaintext.data()))
            << v.name;
        EXPECT_EQ(hexLower(plaintext), v.plaintext) << v.name;
    }
}

TEST(GcmTest, DecryptRejectsAnyChangedInput) {
    // Uses the vector with additional data and a partial block, so every one of its inputs can be
    // altered.
    const Vector& v = kVectors[2];
    struct Case {
        const char* name;
        Bytes key, nonce, aad, ciphertext, tag;
    };
    // Flips the low bit of the last byte, the smallest change to each input.
    const auto flipped = [](std::string_view hex) {
        Bytes bytes = fromHex(hex);
        bytes.back() ^= 0x01;
        return bytes;
    };
    const Bytes key = fromHex(v.key), nonce = fromHex(v.nonce), aad = fromHex(v.aad);
    const Bytes ciphertext = fromHex(v.ciphertext), tag = fromHex(v.tag);
    // Dropping the additional data altogether also fails, as do a tag or key one byte short, which
    // are refused as a mismatch rather than raised.
    const Case cases[] = {
        {"key", flipped(v.key), nonce, aad, ciphertext, tag},
        {"nonce", key, flipped(v.nonce), aad, ciphertext, tag},
        {"aad", key, nonce, flipped(v.aad), ciphertext, tag},
        {"no aad", key, nonce, {}, ciphertext, tag},
        {"ciphertext", key, nonce, aad, flipped(v.ciphertext), tag},
        {"tag", key, nonce, aad, ciphertext, flipped(v.tag)},
        {"short tag", key, nonce, aad, ciphertext, Bytes(tag.begin(), tag.end() - 1)},
        {"short key", Bytes(key.begin(), key.end() - 1), nonce, aad, ciphertext, tag},
    };
    for (const Case& c : cases) {
        Bytes plaintext(c.ciphertext.size());
        EXPECT_FALSE(gcm::decrypt(c.key, c.nonce, c.aad, c.ciphertext, c.tag, plaintext.data())) << c.name;
    }
}

// Two independent 32-byte draws are expected to differ.
TEST(GcmTest, RandomBytesDiffer) {
    std::array<std::uint8_t, 32> first{}, second{};
    gcm::randomBytes(first);
    gcm::randomBytes(second);
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace billing
