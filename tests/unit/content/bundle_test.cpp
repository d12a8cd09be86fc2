/*
 * Tests the sealed app bundle. sealBundle writes a magic, a 12-byte nonce, a 16-byte tag and the
 * AES-256-GCM ciphertext of a JSON text. openBundleBytes checks that header, authenticates and
 * decrypts with the key held by shippedBundleKey, and parses the plaintext as strict JSON. It then
 * requires every name in requiredAssetNames to hold non-empty text. openAppBundle first checks the
 * files on disk against digests and size, then opens the bundle; each stage fails with its own
 * message, and JSON failures reach callers as std::runtime_error.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/bundle.h"
#include "fixtures/app_content.h"
#include "support/test_support.h"
#include "util/json.h"
#include "util/text.h"

namespace billing {
namespace {

using test::errorOf;

constexpr std::string_view kUnverified = "App bundle could not be verified";
constexpr std::string_view kInvalid = "Invalid app bundle";
constexpr std::string_view kMissing = "Missing app content";

// Every seal draws a new random nonce, so two seals of one text differ.
std::array<std::uint8_t, kBundleNonceBytes> freshNonce() {
    std::array<std::uint8_t, kBundleNonceBytes> nonce{};
    gcm::randomBytes(nonce);
    return nonce;
}

Bytes seal(std::string_view plaintext, const BundleKeyTables& key = shippedBundleKey()) {
    return sealBundle(plaintext, key, freshNonce());
}

// Runs openBundleBytes with the shipped key and returns the text it throws.
std::string openError(Bytes file) { return errorOf([&] { openBundleBytes(std::move(file), shippedBundleKey()); }); }

// The dependency's own text for a plaintext that does not parse.
std::string parseErrorOf(std::string_view plaintext) {
    try {
        return "parsed: " + nlohmann::json::parse(plaintext, nullptr, true, false).dump();
    } catch (const nlohmann::json::parse_error& e) {
        return e.what();
    }
}

TEST(BundleTest, SealedBundleOpensToItsContent) {
    const nlohmann::json content = test::minimalAppContent();
    const Bytes file = seal(content.dump());
    // The file is the fixed header plus exactly the plaintext's length, since the tag sits in the
    // header.
    ASSERT_EQ(file.size(), kBundleHeaderBytes + content.dump().size());
    EXPECT_TRUE(std::equal(kBundleMagic.begin(), kBundleMagic.end(), file.begin()));
    EXPECT_EQ(openBundleBytes(file, shippedBundleKey()), content);
}

TEST(BundleTest, EachSealUsesItsOwnNonce) {
    const Bytes first = seal(test::minimalAppPlaintext());
    const Bytes second = seal(test::minimalAppPlaintext());
    EXPECT_NE(first, second);
    EXPECT_EQ(openBundleBytes(first, shippedBundleKey()), openBundleBytes(second, shippedBundleKey()));
}

TEST(BundleTest, GeneratedTablesCombineToTheKeyFile) {
    std::ifstream in(BILLING_KEY_FILE, std::ios::binary);
    // The key file holds the 32-byte key itself; sealing with it directly must give a file the
    // tables open, which shows the tables combine to that key.
    const Bytes key{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(key.size(), 32u);

    const std::string plaintext = test::minimalAppPlaintext();
    const auto nonce = freshNonce();
    Bytes file(kBundleHeaderBytes + plaintext.size());
    std::copy(kBundleMagic.begin(), kBundleMagic.end(), file.begin());
    // Layout used here: magic from offset 0, nonce from 6, tag written at 18, ciphertext from
    // kBundleHeaderBytes, with kBundleAad as additional data.
    std::copy(nonce.begin(), nonce.end(), file.begin() + 6);
    gcm::encrypt(key, nonce, test::toBytes(kBundleAad), test::toBytes(plaintext), file.data() + kBundleHeaderBytes,
                 file.data() + 18);
    EXPECT_EQ(openBundleBytes(file, shippedBundleKey()), test::minimalAppContent());
}

TEST(BundleTest, AnyChangedBitFailsVerification) {
    const Bytes good = seal(test::minimalAppPlaintext());
    struct Case {
        const char* field;
        std::size_t offset;
        std::uint8_t bit;
    };
    // Offsets follow the layout: 6 to 17 is the nonce, 18 to 33 the tag, and 34 to the end the
    // ciphertext; one flipped bit anywhere must fail authentication.
    const Case cases[] = {
        {"nonce first byte", 6, 0x01},       {"nonce last byte", 17, 0x80},
        {"tag first byte", 18, 0x01},        {"tag last byte", 33, 0x40},
        {"ciphertext first byte", 34, 0x01}, {"ciphertext last byte", good.size() - 1, 0x10},
    };
    for (const Case& c : cases) {
        Bytes file = good;
        file[c.offset] ^= c.bit;
        EXPECT_EQ(openError(file), kUnverified) << c.field;
    }
}

TEST(BundleTest, WrongKeyOrAdditionalDataFailsVerification) {
    BundleKeyTables otherKey = shippedBundleKey();
    // The key is the XOR of tables a and b, so one flipped bit in b changes the key.
    otherKey.b[31] ^= 0x01;
    EXPECT_EQ(openError(seal(test::minimalAppPlaintext(), otherKey)), kUnverified);

    // Sealed with the right key under other additional data.
    const std::string plaintext = test::minimalAppPlaintext();
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(shippedBundleKey().a[i] ^ shippedBundleKey().b[i]);
    }
    Bytes file = seal(plaintext);
    // Re-encrypts over the sealed file's own nonce with different additional data, so nothing but
    // the additional data differs from a good bundle.
    gcm::encrypt(key, ByteView(file).subspan(6, 12), test::toBytes("lhkira-dnnsyfb-tchpcyp/lojlza/b4.8.3"),
                 test::toBytes(plaintext), file.data() + kBundleHeaderBytes, file.data() + 18);
    EXPECT_EQ(openError(file), kUnverified);
}

TEST(BundleTest, HeaderChecks) {
    const Bytes good = seal(test::minimalAppPlaintext());
    const auto changed = [&good](std::size_t offset, std::uint8_t value) {
        Bytes file = good;
        file.at(offset) = value;
        return file;
    };
    // An empty file, one a byte short of the header, and the last or first magic byte overwritten:
    // all are invalid before any decryption.
    const Bytes cases[] = {
        {},
        Bytes(good.begin(), good.begin() + kBundleHeaderBytes - 1),
        changed(5, 0x01),
        changed(0, 'b'),
    };
    for (const Bytes& file : cases) EXPECT_EQ(openError(file), kInvalid) << file.size() << " bytes";
}

TEST(BundleTest, EmptyCiphertextAuthenticatesButIsNoJson) {
    // An empty text seals to a header-only file whose tag still verifies; the failure comes only
    // from parsing nothing.
    const Bytes file = seal("");
    ASSERT_EQ(file.size(), kBundleHeaderBytes);
    const std::string error = openError(file);
    EXPECT_EQ(error, parseErrorOf(""));
    EXPECT_NE(error.find("parse error"), std::string::npos);
}

TEST(BundleTest, PlaintextMustBeOneStrictJsonValue) {
    const std::string good = test::minimalAppPlaintext();
    // Trailing text, two values, a comment, a cut-off value and invalid UTF-8 are each refused
    // with the parser's own message.
    const std::string cases[] = {
        good + " x",
        good + good,
        "/* note */" + good,
        good.substr(0, good.size() - 1),
        "{\"index.html\": \"\xC3\x28\"}",
    };
    for (const std::string& plaintext : cases) {
        const std::string error = openError(seal(plaintext));
        EXPECT_EQ(error, parseErrorOf(plaintext)) << plaintext.substr(0, 40);
        EXPECT_NE(error.find("parse error"), std::string::npos);
    }
}

TEST(BundleTest, ParseFailureIsARuntimeError) {
    EXPECT_THROW(openBundleBytes(seal("[1,"), shippedBundleKey()), std::runtime_error);
}

TEST(BundleTest, EveryJsonFailureReachesCallersAsARuntimeError) {
    // The library raises out_of_range, not parse_error, for a number too large;
    // callers catch one kind of error and show its text.
    const std::string good = test::minimalAppPlaintext();
    // An overflow arrives with the library's out_of_range text, and 300 nested arrays exceed a
    // depth limit reported as kJsonTooDeepMessage. The library's exception is caught first, so an
    // unwrapped one fails the case.
    const struct {
        const char* what;
        std::string plaintext;
        std::string error;
    } cases[] = {
        {"number too large", R"({"index.html":1e400})",
         "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {"number too large beside the content", good.substr(0, good.size() - 1) + R"(,"x":-1e400})",
         "[json.exception.out_of_range.406] number overflow parsing '-1e400'"},
        {"nested too deep", R"({"index.html":)" + std::string(300, '[') + std::string(300, ']') + "}",
         std::string(kJsonTooDeepMessage)},
        {"not JSON", "[1,", parseErrorOf("[1,")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            openBundleBytes(seal(c.plaintext), shippedBundleKey());
            ADD_FAILURE() << "opened";
        } catch (const nlohmann::json::exception& e) {
            ADD_FAILURE() << "the library's own exception escaped: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
}

TEST(BundleTest, RequiredNamesMustHoldText) {
    const auto without = [](std::string_view name) {
        nlohmann::json content = test::minimalAppContent();
        content.erase(std::string(name));
        return content;
    };
    const auto with = [](std::string_view name, nlohmann::json value) {
        nlohmann::json content = test::minimalAppContent();
        content[std::string(name)] = std::move(value);
        return content;
    };
    // A top level that is no object (array, null, string), a required name removed, or a required
    // name holding a number, an empty string or an object all count as missing content.
    const nlohmann::json cases[] = {
        nlohmann::json::array({test::minimalAppContent()}),
        nullptr,
        "index.html",
        without("printers.js"),
        without("billing-appearance.css"),
        with("printers.js", 7),
        with("printers.js", ""),
        with("index.html", nlohmann::json::object()),
    };
    for (const nlohmann::json& content : cases) {
        EXPECT_EQ(openError(seal(content.dump())), kMissing) << content.dump().substr(0, 60);
    }
}

TEST(BundleTest, MissingNamesAreReportedInCheckingOrder) {
    nlohmann::json content = test::minimalAppContent();
    content.erase("printers.js");
    content["index.html"] = "";
    content["billing-guards.js"] = 1;
    // Names come in the order requiredAssetNames checks them, not the order they were damaged, and
    // a non-object yields every required name.
    const std::vector<std::string_view> expected{"billing-guards.js", "index.html", "printers.js"};
    EXPECT_EQ(missingAssetNames(content), expected);
    EXPECT_EQ(missingAssetNames(nlohmann::json::array()).size(), requiredAssetNames().size());
    EXPECT_TRUE(missingAssetNames(test::minimalAppContent()).empty());
}

TEST(BundleTest, ExtraMembersLoad) {
    nlohmann::json content = test::minimalAppContent();
    content["help/about.html"] = "<p>About</p>";
    content["numbers.json"] = 42;
    // Whitespace after the value is accepted, and members beyond the required names, of any type,
    // are kept.
    EXPECT_EQ(openBundleBytes(seal(content.dump() + " \n\t"), shippedBundleKey()), content);
}

TEST(BundleTest, OpenAppBundleChecksTheFilesFirst) {
    test::TempDir dir;
    const Bytes file = seal(test::minimalAppPlaintext());
    test::writeFile(dir / kBundleFileName, file);
    // The listed digest is the lower-case hex SHA-256 of the exact file bytes.
    const std::string digest = hexLower(sha256Digest(file));

    const std::vector<ExpectedFile> matching{{kBundleFileName, digest}};
    EXPECT_EQ(openAppBundle(dir.path(), matching, shippedBundleKey()), test::minimalAppContent());

    // Any differing digest makes openAppBundle refuse with the changed-files message before the
    // bundle is opened.
    const std::string otherDigest(64, '0');
    const std::vector<ExpectedFile> changed{{kBundleFileName, otherDigest}};
    EXPECT_EQ(errorOf([&] { openAppBundle(dir.path(), changed, shippedBundleKey()); }), kAppFilesChangedMessage);
}

TEST(BundleTest, SizeLimitIsInclusive) {
    test::TempDir dir;
    Bytes file(kBundleMaxBytes, 0x20);
    std::copy(kBundleMagic.begin(), kBundleMagic.end(), file.begin());
    // An empty expected-file list means no digest is compared, so only size, header and
    // authentication are exercised.
    const auto openFile = [&] { openAppBundle(dir.path(), {}, shippedBundleKey()); };

    test::writeFile(dir / kBundleFileName, file);
    // Exactly kBundleMaxBytes passes the size check; spaces after the magic then fail only at
    // authentication.
    EXPECT_EQ(errorOf(openFile), kUnverified);

    // One byte more is refused by size, both when read from disk and when passed as bytes.
    file.push_back(0x20);
    test::writeFile(dir / kBundleFileName, file);
    EXPECT_EQ(errorOf(openFile), "File too large");
    EXPECT_EQ(openError(file), "File too large");
}

}  // namespace
}  // namespace billing
