/*
 * Measures how close openAppBundle comes to the bare work it cannot avoid, on a bundle just under
 * the read limit. A JSON object of required assets plus six large escape-heavy scripts is trimmed
 * to fit and sealed with the shipped key and a random nonce. It is written to a temporary folder
 * named after its digest, with that digest as the expected-file entry. The whole open is then
 * timed against two reads, SHA-256, AES-GCM decryption and a JSON parse. Each step keeps its own
 * best lap across runs.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench.h"
#include "content/bundle.h"
#include "util/files.h"
#include "util/text.h"

namespace {

// Just under the read limit: the largest bundle a host will ever open.
constexpr std::size_t kTargetFileBytes = billing::kBundleMaxBytes - 1'000;

// A cut through a two-byte letter would leave text that is not UTF-8.
void dropCutLetter(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0) text.pop_back();
}

// Script-like text with the quotes, back slashes and line breaks that make
// the serialised JSON escape-heavy, as real bundles are.
std::string scriptText(std::size_t bytes, std::mt19937_64& random) {
    std::string text;
    text.reserve(bytes + 128);
    // Whole lines are appended until the size is reached, then cut to exactly bytes.
    while (text.size() < bytes) {
        const auto n = random() % 100000;
        text += "  const item" + std::to_string(n) + " = {\"name\": \"Item " + std::to_string(n) +
                "\", price: " + std::to_string(n % 997) + ".5, note: 'a\\tb'}; // caf\xC3\xA9\n";
    }
    text.resize(bytes);
    dropCutLetter(text);
    return text;
}

std::string plaintextNear(std::size_t fileBytes) {
    // A fixed seed, so the plaintext is the same on every run.
    std::mt19937_64 random(2024);
    nlohmann::json content = nlohmann::json::object();
    for (std::string_view name : billing::requiredAssetNames()) content[std::string(name)] = scriptText(4'000, random);
    // Six scripts of 1,150,000 bytes each, about 6.9 MB before the escapes the dump adds.
    for (int i = 0; i < 6; ++i) content["bulk-" + std::to_string(i) + ".js"] = scriptText(1'150'000, random);

    std::string plaintext = content.dump();
    // A reference into content, so trimming it changes what the next dump writes.
    auto& last = content["bulk-5.js"].get_ref<std::string&>();
    // Escapes make the dump longer than the raw text, so trimming by the excess and dumping again
    // repeats until the header plus the plaintext fit.
    while (billing::kBundleHeaderBytes + plaintext.size() > fileBytes) {
        const std::size_t excess = billing::kBundleHeaderBytes + plaintext.size() - fileBytes;
        last.resize(last.size() > excess ? last.size() - excess : 0);
        dropCutLetter(last);
        plaintext = content.dump();
    }
    return plaintext;
}

}  // namespace

void benchBundle() {
    namespace fs = std::filesystem;
    const billing::BundleKeyTables& tables = billing::shippedBundleKey();

    std::array<std::uint8_t, billing::kBundleNonceBytes> nonce{};
    // A fresh nonce, so the sealed bytes, digest and folder name differ on each run.
    billing::gcm::randomBytes(nonce);
    const billing::Bytes sealed = billing::sealBundle(plaintextNear(kTargetFileBytes), tables, nonce);
    const std::string digest = billing::hexLower(billing::sha256Digest(sealed));

    // Named by the first 16 hex digits of the digest.
    const fs::path folder = fs::temp_directory_path() / ("billing-bundle-bench-" + digest.substr(0, 16));
    fs::create_directories(folder);
    const fs::path file = folder / billing::kBundleFileName;
    {
        std::FILE* out = std::fopen(file.string().c_str(), "wb");
        // On a failed open or short write the benchmark prints and returns without timing.
        if (out == nullptr || std::fwrite(sealed.data(), 1, sealed.size(), out) != sealed.size()) {
            std::fprintf(stderr, "could not write %s\n", file.string().c_str());
            if (out != nullptr) std::fclose(out);
            return;
        }
        std::fclose(out);
    }
    // openAppBundle checks the file against this digest, so the hash is part of the whole.
    const billing::ExpectedFile table[] = {{billing::kBundleFileName, digest}};

    std::size_t sink = 0;
    const double whole = bestSeconds([&] {
        const billing::AppContent content = billing::openAppBundle(folder, table, tables);
        sink += content.size();
    });

    std::array<std::uint8_t, 32> key{};
    // The 32-byte key is the bytewise XOR of tables a and b.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(tables.a[i] ^ tables.b[i]);
    const std::string_view aad = billing::kBundleAad;
    double reading = 1e9, hashing = 1e9, decrypting = 1e9, parsing = 1e9;
    const double parts = bestSeconds([&] {
        auto start = std::chrono::steady_clock::now();
        // Each lap keeps its own minimum across runs, so the laps need not add up to the parts
        // total.
        const auto lap = [&start](double& best) {
            const auto now = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(now - start).count());
            start = now;
        };
        // Two reads, one for the hash and one for decryption, kept separate like the whole open's.
        const billing::Bytes checked = billing::readWholeFile(file, billing::kBundleMaxBytes);
        const billing::Bytes opened = billing::readWholeFile(file, billing::kBundleMaxBytes);
        lap(reading);
        sink += billing::sha256Digest(checked)[0];
        lap(hashing);
        const billing::ByteView bytes(opened);
        const std::size_t length = bytes.size() - billing::kBundleHeaderBytes;
        const auto plaintext = std::make_unique_for_overwrite<std::uint8_t[]>(length);
        // Header bytes 6–17 go in as the 12-byte nonce, 18–33 as the 16-byte tag, and the rest
        // after the header as ciphertext.
        sink += billing::gcm::decrypt(key, bytes.subspan(6, 12),
                                      {reinterpret_cast<const std::uint8_t*>(aad.data()), aad.size()},
                                      bytes.subspan(billing::kBundleHeaderBytes), bytes.subspan(18, 16),
                                      plaintext.get());
        lap(decrypting);
        const char* first = reinterpret_cast<const char*>(plaintext.get());
        // Parses with no callback, exceptions allowed and comments not ignored.
        sink += nlohmann::json::parse(first, first + length, nullptr, true, false).size();
        lap(parsing);
    });

    std::error_code ec;
    // The error_code keeps a failed cleanup from throwing.
    fs::remove_all(folder, ec);

    const double mb = static_cast<double>(sealed.size()) / 1e6;
    std::printf("openAppBundle %.0f MB: %.3f s\n", mb, whole);
    std::printf("necessary parts: %.3f s (two reads %.3f, SHA-256 %.3f, AES-GCM %.3f, JSON %.3f)\n", parts,
                reading, hashing, decrypting, parsing);
    // Above 1 is the overhead openAppBundle adds to its necessary parts.
    std::printf("openAppBundle vs parts: %.2fx (target at most 1.5x)\n", whole / parts);
    if (sink == 0) std::printf("\n");
}
