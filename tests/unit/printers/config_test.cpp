/*
 * Tests printer configuration checks by feeding JSON texts to validatePrinterConfig and comparing
 * the error text it raises. It also checks the copies and port defaults that readCopies and
 * readPrinterPort supply, and the host strings that isPrivateIPv4 accepts or refuses. Expected
 * sentences are kept as constants so each table row names the exact message the config module must
 * produce.
 */
#include <gtest/gtest.h>

#include "printers/config.h"
#include "printers/texts.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::errorOf;

// Compared verbatim, so any change to the config module's wording must be copied here.
constexpr std::string_view kCanon = "Canon printers use System print, not ESC/POS.";
constexpr std::string_view kCopies = "Choose between 1 and 9 copies.";
constexpr std::string_view kTcp = "Use the printer's private IPv4 address and a port from 1024 to 65535.";

// Parses and validates, then returns whatever errorOf captures. The table treats "" as a pass, so
// errorOf gives an empty string when nothing throws, and JSON type errors come back as the
// library's own text.
std::string validationError(const char* configText) {
    return errorOf([&] { validatePrinterConfig(Json::parse(configText)); });
}

// The rows pin the rule order. With brand "canon", copies 0 and transport "nothing" the Canon
// sentence wins. With copies 0 and transport "nothing" the copies sentence wins. So brand is
// checked before copies, and copies before transport. Brand matching is exact: "Canon" passes.
TEST(PrinterConfig, RulesApplyInOrderWithTheirSentences) {
    // Read at run time because printerTexts differs by platform, unlike the fixed constants above.
    const std::string unsupported(printerTexts().unsupportedTransport);
    struct Case {
        const char* config;
        std::string error;  // "" when the configuration passes
    };
    // For tcp, a missing port passes because a default applies, but a missing host fails with the
    // TCP sentence. Transport names are case-sensitive: "TCP" is unsupported.
    const Case cases[] = {
        {R"({"transport":"bluetooth"})", ""},
        {R"({"transport":"windows-raw","target":"anything"})", ""},
        {R"({"transport":"tcp","host":"192.168.1.50"})", ""},
        {R"({"transport":"tcp","host":"192.168.1.50","port":1024})", ""},
        {R"({"transport":"tcp","host":"192.168.1.50","port":65535})", ""},
        {R"({"transport":"tcp","host":"192.168.1.50","port":1023})", std::string(kTcp)},
        {R"({"transport":"tcp","host":"192.168.1.50","port":65536})", std::string(kTcp)},
        {R"({"transport":"tcp","host":"192.168.1.50","port":4294976396})", std::string(kTcp)},  // 2^32 + 9100
        {R"({"transport":"tcp","host":"192.168.1.50","port":9100.5})", std::string(kTcp)},
        {R"({"transport":"tcp","host":"8.8.8.8"})", std::string(kTcp)},
        {R"({"transport":"tcp"})", std::string(kTcp)},
        {R"({"brand":"canon","copies":0,"transport":"nothing"})", std::string(kCanon)},
        {R"({"brand":"Canon","transport":"bluetooth"})", ""},
        {R"({"copies":0,"transport":"nothing"})", std::string(kCopies)},
        {R"({"copies":9,"transport":"bluetooth"})", ""},
        {R"({"copies":10,"transport":"bluetooth"})", std::string(kCopies)},
        {R"({"copies":-1,"transport":"bluetooth"})", std::string(kCopies)},
        {R"({"copies":4294967297,"transport":"bluetooth"})", std::string(kCopies)},  // would wrap to 1
        {R"({"copies":18446744073709551615,"transport":"bluetooth"})", std::string(kCopies)},
        {R"({"copies":1e300,"transport":"bluetooth"})", std::string(kCopies)},
        {R"({"copies":2.5,"transport":"bluetooth"})", std::string(kCopies)},
        {R"({"copies":"2","transport":"bluetooth"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"copies":null,"transport":"bluetooth"})", "[json.exception.type_error.302] type must be number, but is null"},
        {R"({"brand":7,"transport":"bluetooth"})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"transport":"system"})", unsupported},
        {R"({"transport":""})", unsupported},
        {R"({})", unsupported},
        {R"({"transport":"TCP","host":"192.168.1.50"})", unsupported},
        {R"({"transport":"tcp","host":7})", "[json.exception.type_error.302] type must be string, but is number"},
    };
    // Streams the config text so a failing row identifies itself.
    for (const auto& c : cases) EXPECT_EQ(validationError(c.config), c.error) << c.config;
}

// Copies default to 1 and accept an integral float such as 3.0. The port defaults to 9100, and 0
// yields nullopt rather than a port.
TEST(PrinterConfig, CopiesAndPortDefaults) {
    EXPECT_EQ(readCopies(Json::object()), 1);
    EXPECT_EQ(readCopies(Json::parse(R"({"copies":3})")), 3);
    EXPECT_EQ(readCopies(Json::parse(R"({"copies":3.0})")), 3);
    EXPECT_EQ(readPrinterPort(Json::object()), std::optional<std::uint16_t>(9100));
    EXPECT_EQ(readPrinterPort(Json::parse(R"({"port":65535})")), std::optional<std::uint16_t>(65535));
    EXPECT_EQ(readPrinterPort(Json::parse(R"({"port":0})")), std::nullopt);
}

// Accepted hosts fall in 10/8, 172.16–172.31 and 192.168/16. Refused ones include public and
// loopback addresses, last octets 0 and 255, leading zeros, signs, whitespace, extra or missing
// parts, hex and non-ASCII digits.
TEST(PrinterConfig, OnlyStrictPrivateDottedQuadsAreAccepted) {
    const char* accepted[] = {"10.0.0.1",    "172.16.0.1",  "172.31.255.254", "192.168.0.1",
                              "10.0.0.254",  "10.255.255.1", "192.168.1.50",  "10.0.0.10"};
    const char* refused[] = {
        "172.15.0.1",   "172.32.0.1",   "192.169.0.1",  "8.8.8.8",        "127.0.0.1",     "10.0.0.0",
        "10.0.0.255",   "192.168.01.5", "192.168.1.05", "192.168.1",      "192.168.1.5.",  "192.168.1.5 ",
        " 192.168.1.5", "192.168.1.1000", "192.168.1.256", "10.256.0.1",  "10.0.0.1.1",    "+10.0.0.1",
        "10..0.1",      "",             "...",          "10.0.0.-1",      "10.0.0.1\n",    "00.0.0.1",
        "192.168.1.0x1", "１0.0.0.1"};
    for (const char* text : accepted) EXPECT_TRUE(isPrivateIPv4(text)) << text;
    for (const char* text : refused) EXPECT_FALSE(isPrivateIPv4(text)) << text;
    // The explicit length keeps a trailing NUL inside the view, so the check must use the view's
    // length, not stop at the terminator.
    EXPECT_FALSE(isPrivateIPv4(std::string_view("10.0.0.1\0", 9)));
}

}  // namespace
}  // namespace billing
