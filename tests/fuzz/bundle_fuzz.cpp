// The bundle reader: whatever the file or the plaintext holds, the reader
// either returns content whose required members are all non-empty text, or
// raises a std::runtime_error with one of its sentences or the JSON library's
// text; the library's own exception types never reach a caller.
#include <array>
#include <stdexcept>
#include <string>

#include "content/bundle.h"
#include "fuzz/fuzz_support.h"
#include "util/json.h"

namespace {

using billing::fuzz::require;

// The outcome as one text: "ok" or the failure's message.
template <class Open>
std::string outcomeOf(Open open, std::string_view input) {
    try {
        const billing::AppContent content = open();
        require(billing::missingAssetNames(content).empty(), "opened content holds every required name", input);
        return "ok";
    } catch (const billing::Json::exception& e) {
        billing::fuzz::broken(std::string("the library's own exception escaped: ") + e.what(), input);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// What the library alone says of a plaintext, when it refuses it.
std::string libraryVerdict(std::string_view plaintext) {
    try {
        [[maybe_unused]] const billing::Json parsed = billing::Json::parse(plaintext, nullptr, true, false);
        return "";
    } catch (const billing::Json::exception& e) {
        return e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = billing::fuzz::asText(data + 1, size - 1);
    const billing::BundleKeyTables& key = billing::shippedBundleKey();

    if (data[0] & 1) {
        // A whole file: nothing forged here authenticates, so only the header
        // checks and the verification may answer.
        const std::string outcome =
            outcomeOf([&] { return billing::openBundleBytes(billing::Bytes(rest.begin(), rest.end()), key); }, rest);
        require(outcome == "Invalid app bundle" || outcome == "App bundle could not be verified",
                "a forged file fails the header or the verification", rest);
        return 0;
    }

    // A plaintext, sealed as the producer would: the reader decrypts it and
    // must judge it exactly as the plaintext parser does.
    constexpr std::array<std::uint8_t, billing::kBundleNonceBytes> nonce{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    const std::string sealed =
        outcomeOf([&] { return billing::openBundleBytes(billing::sealBundle(rest, key, nonce), key); }, rest);
    std::string parsed;
    try {
        const billing::AppContent content = billing::parseAppContent(rest);
        parsed = billing::missingAssetNames(content).empty() ? "ok" : "Missing app content";
    } catch (const billing::Json::exception& e) {
        billing::fuzz::broken(std::string("the library's own exception escaped the parser: ") + e.what(), rest);
    } catch (const std::runtime_error& e) {
        parsed = e.what();
    }
    require(sealed == parsed, "the sealed bundle opens as its plaintext parses", rest);

    // Below the nesting bound the library and the reader agree word for word.
    if (parsed != billing::kJsonTooDeepMessage) {
        const std::string library = libraryVerdict(rest);
        require(library.empty() ? (parsed == "ok" || parsed == "Missing app content") : parsed == library,
                "the reader refuses what the library refuses, with its text", rest);
    }
    return 0;
}
