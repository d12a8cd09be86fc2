/*
 * Checks the gate on external links. openExternalLink accepts an address only when it begins with
 * one of allowedLinkPrefixes, compared byte for byte, and contains no control or line-break
 * character. Only then does it hand the address to the host, and FakeHost records that launch in
 * opened. handleOpenExternal wraps the same check for a JSON request, answering {"ok": true} or
 * raising one fixed message, while a malformed request surfaces the JSON library's own error text.
 */
#include <gtest/gtest.h>

#include "documents/links.h"
#include "support/fake_host.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::errorOf;
using test::FakeHost;

TEST(Links, OnlyTheFourPrefixesAreAllowed) {
    // The maker's site is a build setting; its purchase page is the first prefix.
    std::string site(allowedLinkPrefixes()[0]);
    ASSERT_TRUE(site.ends_with("/buy#"));
    site.resize(site.size() - 5);
    const std::string plainHttp = "http" + site.substr(site.find(':'));
    const struct {
        std::string address;
        bool allowed;
    } cases[] = {
        {"tel:+919800000000", true},
        {"TEL:+919800000000", false},
        {site + "/buy#pro-yearly", true},
        {site + "/buy#", true},
        {site + "/buy", false},
        {site + "/buy/#x", false},
        {site + "/", false},
        {plainHttp + "/buy#x", false},
        {"https://wa.me/919800000000?text=Hi", true},
        {"https://WA.ME/919800000000", false},
        {"https://wa.me.evil.example/", false},
        {"https://api.whatsapp.com/send?phone=91", true},
        {"https://API.whatsapp.com/send", false},
        {"mailto:owner@shop.example", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    // Matching is case-sensitive and exact up to each prefix's end, so "/buy" without the hash, an
    // upper-case scheme or host, and a host that only starts like an allowed one all fail.
    for (const auto& c : cases) {
        // A fresh host per case, so opened counts only this address's launch.
        FakeHost host;
        EXPECT_EQ(openExternalLink(host, c.address), c.allowed) << c.address;
        EXPECT_EQ(host.opened.size(), c.allowed ? 1u : 0u) << "nothing is started for " << c.address;
    }
}

TEST(Links, ControlCharactersAreRefusedWhateverThePrefix) {
    // Launchers cut at NUL and may drop or split at other controls: the
    // address launched must be the one whose prefix was checked.
    const struct {
        std::string address;
        bool allowed;
    } cases[] = {
        {std::string("tel:\0http://evil.example/", 25), false},
        {std::string("https://wa.me/91\0", 17), false},
        {"tel:100\nhttp://evil.example/", false},
        {"tel:100\r", false},
        {"tel:\t100", false},
        {"https://wa.me/91\x1b[0m", false},
        {"https://wa.me/91\x7f", false},
        {"tel:100\xC2\x85", false},            // U+0085, next line
        {"tel:100\xC2\x9F", false},            // U+009F, last C1 control
        {"https://wa.me/91\xE2\x80\xA8x", false},  // U+2028, line separator
        {"https://wa.me/91\xE2\x80\xA9", false},   // U+2029, paragraph separator
        {"tel:+91 98000 00000", true},          // spaces are no control characters
        {"tel:100\xC2\xA0", true},             // U+00A0, no-break space
        {"https://wa.me/91?text=caf\xC3\xA9 \xE2\x82\xB9", true},
        {"https://wa.me/91?text=\xE2\x80\xAA", true},  // U+202A is a format character, not a break
    };
    // Refused here: any C0 control including NUL, DEL, the C1 range as two UTF-8 bytes, and the
    // line and paragraph separators. Ordinary spaces, the no-break space, other non-ASCII text and
    // format characters pass.
    for (const auto& c : cases) {
        FakeHost host;
        EXPECT_EQ(openExternalLink(host, c.address), c.allowed) << c.address;
        EXPECT_EQ(host.opened.size(), c.allowed ? 1u : 0u) << c.address;
    }
    FakeHost host;
    // The length is given explicitly, 23 bytes, so the string keeps its embedded NUL; the request
    // path refuses it with the same message as a bad prefix.
    EXPECT_EQ(errorOf([&] { handleOpenExternal(Json{{"url", std::string("tel:\0http://x.example/", 23)}}, host); }),
              "This link cannot be opened by Billing.");
    EXPECT_TRUE(host.opened.empty());
}

TEST(Links, OpenExternalRequest) {
    FakeHost host;
    EXPECT_EQ(handleOpenExternal(Json{{"url", "tel:100"}}, host), (Json{{"ok", true}}));
    EXPECT_EQ(host.opened, std::vector<std::string>{"tel:100"});

    EXPECT_EQ(errorOf([&] { handleOpenExternal(Json{{"url", "mailto:a@b.example"}}, host); }),
              "This link cannot be opened by Billing.");
    // With the host declining, an allowed address gets the same message as a refused one.
    host.desktopAccepts = false;
    EXPECT_EQ(errorOf([&] { handleOpenExternal(Json{{"url", "tel:100"}}, host); }),
              "This link cannot be opened by Billing.");
    // A missing or non-string url is not reworded: the JSON library's own exception text reaches
    // the caller.
    EXPECT_EQ(errorOf([&] { handleOpenExternal(Json::object(), host); }),
              "[json.exception.out_of_range.403] key 'url' not found");
    EXPECT_EQ(errorOf([&] { handleOpenExternal(Json{{"url", 7}}, host); }),
              "[json.exception.type_error.302] type must be string, but is number");
}

}  // namespace
}  // namespace billing
