/*
 * Tests answerAssetRequest, which turns an address and an HTTP method into an AssetAnswer drawn
 * from an AppContent table of names to texts. Only an exact GET below assetPrefix, for a non-empty
 * name whose member is a string, is served: status 200 with a body that points into that member.
 * Every other request gets the same 403 answer as blockedAnswer. Both the UTF-8 and UTF-16
 * overloads run on every case. isAppUrl is checked to accept only the start page and its fragment
 * routes.
 */
#include <gtest/gtest.h>

#include <string>

#include "content/assets.h"
#include "support/test_support.h"
#include "util/text.h"

namespace billing {
namespace {

using test::errorOf;

constexpr std::string_view kPage = "text/html; charset=utf-8";
constexpr std::string_view kScript = "application/javascript; charset=utf-8";
constexpr std::string_view kStyle = "text/css; charset=utf-8";
constexpr std::string_view kPlain = "text/plain";

// Static, so the members outlive every answer whose body points into them; the names mix ones to
// serve, ones typed by suffix and ones to refuse.
const AppContent& content() {
    static const AppContent value = {
        {"index.html", "<!doctype html><p>Bills</p>"},
        {"printers.js", "export const printers = [];"},
        {"industry.css", "body { margin: 0 }"},
        {"UPPER.JS", "not a script by its name"},
        {"caf\xC3\xA9.js", "accented"},
        {"numbers.json", 42},
        {"", "a member without a name is never served"},
    };
    return value;
}

// Header lines are joined by CRLF with none after the last, and only the content type differs
// between answers.
std::string expectedHeaders(std::string_view contentType) {
    return "Content-Type: " + std::string(contentType) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer";
}

std::string prefixed(std::string_view name) { return std::string(assetPrefix()) + std::string(name); }

TEST(AssetsTest, OriginConstants) {
    EXPECT_EQ(startUrl(), prefixed("index.html"));
    EXPECT_TRUE(assetPrefix().ends_with("/assets/"));
}

TEST(AssetsTest, ServesOnlyExactGetRequestsBelowThePrefix) {
    struct Case {
        std::string address;
        std::string method;
        const char* servedMember;  // nullptr: blocked
        std::string_view contentType;
    };
    // A fragment after '#' is dropped before lookup. A query, a different case, percent-encoding
    // and "./" are not undone, so each of those names misses. A lower-case .js or .css suffix
    // picks the type, and anything else, like UPPER.JS, is served as a page.
    const Case cases[] = {
        {std::string(startUrl()), "GET", "index.html", kPage},
        {prefixed("printers.js"), "GET", "printers.js", kScript},
        {prefixed("industry.css"), "GET", "industry.css", kStyle},
        {prefixed("index.html#/sales?day=1"), "GET", "index.html", kPage},
        {prefixed("index.html#"), "GET", "index.html", kPage},
        {prefixed("UPPER.JS"), "GET", "UPPER.JS", kPage},
        {prefixed("caf\xC3\xA9.js"), "GET", "caf\xC3\xA9.js", kScript},
        {prefixed("index.html?v=2"), "GET", nullptr, kPlain},
        {prefixed("Index.html"), "GET", nullptr, kPlain},
        {prefixed("%69ndex.html"), "GET", nullptr, kPlain},
        {prefixed("./index.html"), "GET", nullptr, kPlain},
        {prefixed("missing.js"), "GET", nullptr, kPlain},
        {prefixed("numbers.json"), "GET", nullptr, kPlain},
        {prefixed(""), "GET", nullptr, kPlain},
        {prefixed("#index.html"), "GET", nullptr, kPlain},
        {std::string(startUrl()), "POST", nullptr, kPlain},
        {std::string(startUrl()), "HEAD", nullptr, kPlain},
        {std::string(startUrl()), "OPTIONS", nullptr, kPlain},
        {std::string(startUrl()), "get", nullptr, kPlain},
        {std::string(startUrl()), "", nullptr, kPlain},
        {"https://fonts.example.com/assets/index.html", "GET", nullptr, kPlain},
        {"http://app.tavrin-billing.example/assets/index.html", "GET", nullptr, kPlain},
        {"data:text/html,<p>x</p>", "GET", nullptr, kPlain},
        {"", "GET", nullptr, kPlain},
        {std::string(assetPrefix().substr(0, assetPrefix().size() - 1)), "GET", nullptr, kPlain},
    };
    // A number-valued member, an empty name (including "#index.html"), any method other than
    // exactly "GET", another origin and the prefix without its final slash are all blocked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.address);
        // The UTF-16 overload sees the same address after utf8ToWide and must give an identical
        // answer.
        const AssetAnswer answers[] = {
            answerAssetRequest(content(), c.address, c.method),
            answerAssetRequest(content(), utf8ToWide(c.address), utf8ToWide(c.method)),
        };
        for (const AssetAnswer& answer : answers) {
            EXPECT_EQ(answer.contentType, c.contentType);
            EXPECT_EQ(answer.headers, expectedHeaders(c.contentType));
            if (c.servedMember != nullptr) {
                // get_ref yields the member's stored string, so equal data pointers show the body
                // refers to that storage.
                const std::string& member = content()[c.servedMember].get_ref<const std::string&>();
                EXPECT_EQ(answer.status, 200);
                EXPECT_EQ(answer.reason, "OK");
                // The body is the member itself, never a copy.
                EXPECT_EQ(answer.body.data(), member.data());
                EXPECT_EQ(answer.body.size(), member.size());
            } else {
                EXPECT_EQ(answer.status, 403);
                EXPECT_EQ(answer.reason, "Blocked");
                // Blocked answers carry no body, only the plain-text headers.
                EXPECT_TRUE(answer.body.empty());
            }
        }
    }
}

TEST(AssetsTest, HeaderTextIsExact) {
    EXPECT_EQ(answerAssetRequest(content(), startUrl(), "GET").headers,
              "Content-Type: text/html; charset=utf-8\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Referrer-Policy: no-referrer");
    const AssetAnswer blocked = blockedAnswer();
    EXPECT_EQ(blocked.status, 403);
    EXPECT_EQ(blocked.reason, "Blocked");
    EXPECT_EQ(blocked.headers, expectedHeaders(kPlain));
}

TEST(AssetsTest, NothingIsServedWithoutAFileTable) {
    // A null table, or an array where an object is expected, serves nothing, not even the start
    // page.
    for (const AppContent& table : {AppContent(), AppContent::array({"index.html"})}) {
        EXPECT_EQ(answerAssetRequest(table, startUrl(), "GET").status, 403);
    }
}

TEST(AssetsTest, UnpairedSurrogateRaisesOnlyBelowThePrefix) {
    const std::u16string prefix = utf8ToWide(assetPrefix());
    const std::u16string lone = u"\xD800";
    // A lone high surrogate has no UTF-8 form. Past the prefix with GET, the remainder, fragment
    // included, is converted, and the conversion raises.
    EXPECT_EQ(errorOf([&] { answerAssetRequest(content(), prefix + lone + u".js", u"GET"); }), "Invalid text");
    EXPECT_EQ(errorOf([&] { answerAssetRequest(content(), prefix + u"index.html#" + lone, u"GET"); }),
              "Invalid text");

    // Nothing is converted in these cases: another origin, a surrogate placed before the prefix,
    // and a POST all get the plain 403.
    const std::u16string outside[] = {u"https://elsewhere.example/" + lone, lone + prefix + u"index.html"};
    for (const std::u16string& address : outside) {
        EXPECT_EQ(answerAssetRequest(content(), address, u"GET").status, 403);
    }
    EXPECT_EQ(answerAssetRequest(content(), prefix + lone, u"POST").status, 403);
}

TEST(AssetsTest, AppUrlIsTheStartPageOrOneOfItsRoutes) {
    const std::string start(startUrl());
    std::string otherCase = start;
    // Shifts the first character from the lower-case to the upper-case range, e.g. 'h' becomes
    // 'H', so the address differs only in case.
    otherCase[0] = static_cast<char>(otherCase[0] - 'a' + 'A');
    const struct {
        std::string address;
        bool expected;
    } cases[] = {
        {start, true},
        {start + "#/sales/today", true},
        {start + "#", true},
        {start + "?x=1", false},
        {start + "x", false},
        {start + "/", false},
        {otherCase, false},
        {prefixed("other.html"), false},
        {std::string(assetPrefix()), false},
        {"", false},
    };
    // Only the start URL, alone or followed by '#' and a route, is accepted; a query, extra
    // characters, a trailing slash, another page or another case is not.
    for (const auto& c : cases) {
        EXPECT_EQ(isAppUrl(c.address), c.expected) << c.address;
        EXPECT_EQ(isAppUrl(utf8ToWide(c.address)), c.expected) << c.address;
    }
}

}  // namespace
}  // namespace billing
