/*
 * Opens the app's sealed content bundle and seals new ones. openAppBundle checks the folder
 * against the expected-file table and reads the bundle file. decryptBundleBytes checks its size
 * and magic, assembles the key only for the gcm call, authenticates and decrypts, and parses the
 * plaintext as JSON. openBundleBytes then refuses content lacking any required name. sealBundle
 * writes the same layout in reverse: magic, nonce, tag slot, then ciphertext.
 */
#include "content/bundle.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "util/files.h"
#include "util/json.h"

namespace billing {

namespace {

// Each of these must be a non-empty text member after decryption, as missingAssetNames checks;
// other members are served unchecked.
constexpr std::array<std::string_view, 34> kRequiredAssetNames{
    "billing-appearance.css",     "billing-appearance.js",      "billing-business-reset.js",
    "billing-catalog-import.js",  "billing-demo-catalogues.js", "billing-demo-cleanup.js",
    "billing-guards.js",          "index.html",                 "industry-core.js",
    "industry-electronics.js",    "industry-garage-ui.js",      "industry-garage.js",
    "industry-pharmacy-ui.js",    "industry-pharmacy.js",       "industry-restaurant-ui.js",
    "industry-restaurant.js",     "industry-salon-ui.js",       "industry-salon.js",
    "industry-service.js",        "industry-specialty-ui.js",   "industry-specialty.js",
    "industry-trade-documents.js", "industry-trade-master.js",  "industry-trade-ops.js",
    "industry-trade-staff.js",    "industry-trade-ui-admin.js", "industry-trade-ui-master.js",
    "industry-trade-ui-money.js", "industry-trade-ui-ops.js",   "industry-trade-ui.js",
    "industry-trade.js",          "industry.css",               "native-bridge.js",
    "printers.js",
};

// Header layout: magic, then the nonce, then the tag, then ciphertext from kBundleHeaderBytes on;
// the assert stops the build if these sizes stop adding up.
constexpr std::size_t kNonceOffset = kBundleMagic.size();
constexpr std::size_t kTagOffset = kNonceOffset + kBundleNonceBytes;
static_assert(kTagOffset + kBundleTagBytes == kBundleHeaderBytes);

// A view over the same storage, no copy: valid only while `text` lives.
ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The whole key exists only inside one of these, for the length of one crypto
// call; every way out of that call, exceptions included, wipes it.
class AssembledKey {
public:
    // Each key byte is a[i] ^ b[i]; neither table alone is the key.
    explicit AssembledKey(const BundleKeyTables& tables) : bytes_(std::make_unique<std::uint8_t[]>(kSize)) {
        for (std::size_t i = 0; i < kSize; ++i) bytes_[i] = static_cast<std::uint8_t>(tables.a[i] ^ tables.b[i]);
    }
    ~AssembledKey() {
        // Writes through a volatile pointer are kept even though the buffer is
        // freed right after, where a plain memset may be optimised away.
        volatile std::uint8_t* bytes = bytes_.get();
        for (std::size_t i = 0; i < kSize; ++i) bytes[i] = 0;
    }
    // Copying is deleted and no move is declared, so this buffer is the only one holding the key
    // and the destructor always wipes it.
    AssembledKey(const AssembledKey&) = delete;
    AssembledKey& operator=(const AssembledKey&) = delete;

    ByteView view() const { return {bytes_.get(), kSize}; }

private:
    static constexpr std::size_t kSize = 32;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace

std::span<const std::string_view> requiredAssetNames() { return kRequiredAssetNames; }

// Null for content that is not an object, an absent name, or a member that is not a string;
// otherwise the pointer lives as long as `content`.
const std::string* assetText(const AppContent& content, std::string_view name) {
    if (!content.is_object()) return nullptr;
    const auto& members = content.get_ref<const AppContent::object_t&>();
    const auto member = members.find(name);
    if (member == members.end()) return nullptr;
    return member->second.get_ptr<const std::string*>();
}

std::vector<std::string_view> missingAssetNames(const AppContent& content) {
    std::vector<std::string_view> missing;
    for (std::string_view name : kRequiredAssetNames) {
        const std::string* text = assetText(content, name);
        // An empty text counts as missing too.
        if (text == nullptr || text->empty()) missing.push_back(name);
    }
    return missing;
}

AppContent decryptBundleBytes(Bytes fileBytes, const BundleKeyTables& key) {
    // Size is tested before the header, so an oversized file is refused before any other work.
    if (fileBytes.size() > kBundleMaxBytes) throw std::runtime_error("File too large");
    if (fileBytes.size() < kBundleHeaderBytes ||
        !std::equal(kBundleMagic.begin(), kBundleMagic.end(), fileBytes.begin())) {
        throw std::runtime_error("Invalid app bundle");
    }

    const ByteView file(fileBytes);
    const ByteView ciphertext = file.subspan(kBundleHeaderBytes);
    const std::size_t length = ciphertext.size();
    // Sized once and left uninitialised: decryption overwrites every byte.
    auto plaintext = std::make_unique_for_overwrite<std::uint8_t[]>(length);
    bool authentic = false;
    {
        const AssembledKey assembled(key);
        authentic = gcm::decrypt(assembled.view(), file.subspan(kNonceOffset, kBundleNonceBytes), asBytes(kBundleAad),
                                 ciphertext, file.subspan(kTagOffset, kBundleTagBytes), plaintext.get());
    }
    // A failed tag leaves the plaintext buffer unread; nothing from it is parsed.
    if (!authentic) throw std::runtime_error("App bundle could not be verified");
    // Only AppContent may outlive the load; the peak stays at file + plaintext + tree.
    Bytes().swap(fileBytes);

    // The view points into `plaintext`, which is freed on return; the parsed tree holds its own
    // copies.
    return parseAppContent(std::string_view(reinterpret_cast<const char*>(plaintext.get()), length));
}

AppContent parseAppContent(std::string_view plaintext) {
    try {
        return parseJson(plaintext);
    } catch (const AppContent::exception& e) {
        // Any of the library's failures (a parse error, a number too large):
        // callers see one kind of error with the library's text.
        throw std::runtime_error(e.what());
    }
}

AppContent openBundleBytes(Bytes fileBytes, const BundleKeyTables& key) {
    AppContent content = decryptBundleBytes(std::move(fileBytes), key);
    // The error names no member; missingAssetNames lists them.
    if (!missingAssetNames(content).empty()) throw std::runtime_error("Missing app content");
    return content;
}

AppContent openAppBundle(const std::filesystem::path& folder, std::span<const ExpectedFile> table,
                         const BundleKeyTables& key) {
    // The folder is verified first, so the bundle is read only after the table check passes, with
    // the same size limit as decryptBundleBytes.
    verifyAppFiles(folder, table);
    return openBundleBytes(readWholeFile(folder / kBundleFileName, kBundleMaxBytes), key);
}

Bytes sealBundle(std::string_view plaintext, const BundleKeyTables& key,
                 std::span<const std::uint8_t, kBundleNonceBytes> nonce) {
    // Ciphertext is as long as the plaintext: 1000 bytes of content give kBundleHeaderBytes + 1000
    // bytes of file.
    Bytes file(kBundleHeaderBytes + plaintext.size());
    std::copy(kBundleMagic.begin(), kBundleMagic.end(), file.begin());
    std::copy(nonce.begin(), nonce.end(), file.begin() + kNonceOffset);
    const AssembledKey assembled(key);
    // The ciphertext goes after the header and the tag into its header slot, at the offsets
    // decryptBundleBytes reads; under GCM the caller's nonce must not repeat with the same key.
    gcm::encrypt(assembled.view(), nonce, asBytes(kBundleAad), asBytes(plaintext), file.data() + kBundleHeaderBytes,
                 file.data() + kTagOffset);
    return file;
}

}  // namespace billing
