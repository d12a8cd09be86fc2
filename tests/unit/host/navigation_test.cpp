/*
 * Tests the host's rules for addresses and web requests. navigationVerdict keeps only the start
 * page and its fragment routes inside the view. newWindowVerdict lets a new window wait only while
 * its address is blank. handOutRefused passes an address to the desktop only if the link rules
 * allow it. registerRoutes connects each message "op" to its handler on a Dispatcher, which
 * replies through host.posted with the request's id.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "content/assets.h"
#include "host/navigation.h"
#include "host/routes.h"
#include "support/fake_host.h"
#include "unit/printers/printer_fakes.h"

namespace billing {
namespace {

TEST(Navigation, OnlyTheStartPageAndItsRoutesStayInTheView) {
    const std::string start(startUrl());
    const std::string prefix(assetPrefix());
    std::string upper = start;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string address;
        NavigationVerdict expected;
    } cases[] = {
        {start, NavigationVerdict::allow},
        {start + "#", NavigationVerdict::allow},
        {start + "#/till?x=1", NavigationVerdict::allow},
        {start + "?x=1", NavigationVerdict::refuse},
        {start + "x", NavigationVerdict::refuse},
        {prefix + "printers.js", NavigationVerdict::refuse},
        {prefix, NavigationVerdict::refuse},
        {upper, NavigationVerdict::refuse},
        {"tel:+15550100", NavigationVerdict::refuse},
        {"about:blank", NavigationVerdict::refuse},
        {"", NavigationVerdict::refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(navigationVerdict(c.address), c.expected) << c.address;
        // Widening each char is valid only because every address here is ASCII. The UTF-16
        // overload must give the same verdicts as the narrow one.
        const std::u16string wide(c.address.begin(), c.address.end());  // ASCII
        EXPECT_EQ(navigationVerdict(wide), c.expected) << c.address;
    }
}

TEST(Navigation, ANewWindowWaitsOnlyForAnAddressStillToCome) {
    const std::string start(startUrl());
    const struct {
        std::string address;
        NewWindowVerdict expected;
    } cases[] = {
        {"", NewWindowVerdict::awaitAddress},
        {"about:blank", NewWindowVerdict::awaitAddress},
        // Anything else is an address, even one the link rules will refuse:
        // the app's own page never opens a second time in a window of its own.
        {start, NewWindowVerdict::handOut},
        {start + "#/till", NewWindowVerdict::handOut},
        {"about:blank#x", NewWindowVerdict::handOut},
        {"about:srcdoc", NewWindowVerdict::handOut},
        {"ABOUT:BLANK", NewWindowVerdict::handOut},
        {" about:blank", NewWindowVerdict::handOut},
        {"tel:+15550100", NewWindowVerdict::handOut},
        {"https://wa.me/15550100", NewWindowVerdict::handOut},
    };
    for (const auto& c : cases) EXPECT_EQ(newWindowVerdict(c.address), c.expected) << c.address;
}

TEST(Navigation, RefusedAddressesReachTheDesktopOnlyWhenTheLinkRulesAllow) {
    test::FakeHost host;
    EXPECT_TRUE(handOutRefused(host, "tel:+15550100"));
    EXPECT_FALSE(handOutRefused(host, "https://example.com/"));
    EXPECT_FALSE(handOutRefused(host, std::string(startUrl())));
    EXPECT_TRUE(handOutRefused(host, u"https://wa.me/15550100"));
    // Not valid text: not a link, and no failure either.
    EXPECT_FALSE(handOutRefused(host, std::u16string(u"tel:\xD800")));
    host.desktopAccepts = false;
    // When the desktop declines, the result is false. The address is still recorded as offered,
    // and no dialog is shown.
    EXPECT_FALSE(handOutRefused(host, "tel:+15550101"));
    EXPECT_EQ(host.opened, (std::vector<std::string>{"tel:+15550100", "https://wa.me/15550100", "tel:+15550101"}));
    EXPECT_TRUE(host.dialogs.empty());
}

TEST(Routes, EveryKindReachesItsHandler) {
    test::FakeHost host;
    Dispatcher dispatcher(host);
    DocumentPrinter documents(host, [](std::string_view) { return true; });
    test::FakePlatform printers;
    // The safety-backup route's callback throws, which makes the installed-files failure visible
    // in its reply.
    registerRoutes(dispatcher, documents, printers, [] { throw std::runtime_error("App files changed"); });
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {R"({"op":"openExternal","id":4,"url":"tel:+1"})", R"({"id":4,"ok":true,"result":{"ok":true}})"},
        {R"({"op":"saveDocument","id":5,"base64":"QQ=="})", R"({"id":5,"ok":true,"result":{"cancelled":true}})"},
        // The installed-files check comes before anything of the backup is read.
        {R"({"op":"saveSafetyBackup","id":6})", R"({"error":"App files changed","id":6,"ok":false})"},
        {R"({"op":"printDocument","id":7,"html":"<p>Bill</p>"})", R"({"id":7,"ok":true,"result":{"ok":true}})"},
    };
    for (const auto& c : cases) {
        host.posted.clear();
        dispatcher.handleWebMessage(startUrl(), true, c.request);
        ASSERT_EQ(host.posted.size(), 1u) << c.request;
        EXPECT_EQ(host.posted[0], c.reply);
    }
    EXPECT_EQ(host.suggestedNames, std::vector<std::string>{"Billing-export.json"});
    // Only the printDocument request created a view, and only the save request suggested a name.
    EXPECT_EQ(host.printViewRequests, 1);

    // Printer requests go to the printer platform, except what a printer of
    // transport "system" prints: that is a document, and the document
    // printer's busy flag is what the page's "jobs" shows.
    const auto printerEvents = [&](const char* request) {
        host.posted.clear();
        dispatcher.handleWebMessage(startUrl(), true, request);
        std::vector<Json> events;
        for (const auto& text : host.posted) events.push_back(Json::parse(text));
        return events;
    };
    const auto settings = printerEvents(R"({"op":"printer","printerId":8,"action":"settings","kind":"printing"})");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0]["result"], (Json{{"status", "opened"}}));
    EXPECT_EQ(printers.settingsOpened, std::vector<SettingsPage>{SettingsPage::printing});
    const char* jobs = R"({"op":"printer","printerId":9,"action":"jobs"})";
    const auto idle = printerEvents(jobs);
    ASSERT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle[0]["result"]["status"], "idle");
    // Creation is deferred so that the system-transport print stays in its preparing state.
    host.deferPrintViewCreation = true;
    // A system-transport print goes to the document printer instead of the printer platform, and
    // posts nothing while its view is being created.
    EXPECT_TRUE(printerEvents(R"({"op":"printer","printerId":10,"action":"print","job":"receipt-0000000001",)"
                              R"("config":{"transport":"system"},"html":"<p>Receipt</p>"})")
                    .empty());
    EXPECT_EQ(host.printViewRequests, 2);
    const auto preparing = printerEvents(jobs);
    ASSERT_EQ(preparing.size(), 1u);
    // While the document printer is busy, "jobs" reports "preparing". The platform spool is never
    // used.
    EXPECT_EQ(preparing[0]["result"]["status"], "preparing");
    EXPECT_TRUE(printers.spool.steps.empty());
}

}  // namespace
}  // namespace billing
