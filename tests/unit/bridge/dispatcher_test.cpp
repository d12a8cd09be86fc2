#include <gtest/gtest.h>

#include <string>

#include "bridge/dispatcher.h"
#include "content/assets.h"
#include "support/fake_host.h"

namespace billing {
namespace {

using test::FakeHost;

class DispatcherTest : public testing::Test {
protected:
    DispatcherTest() {
        dispatcher.registerHandler("echo", [](const Json& request, Host&) { return request.value("say", Json()); });
        dispatcher.registerHandler("fail", [](const Json&, Host&) -> Json {
            throw std::runtime_error("Printer did not connect within 8 seconds.");
        });
        dispatcher.registerHandler("needsKey", [](const Json& request, Host&) -> Json {
            return request.at("url").get<std::string>();
        });
    }

    void send(std::string_view text) { dispatcher.handleWebMessage(startUrl(), true, text); }

    FakeHost host;
    Dispatcher dispatcher{host};
};

struct Answered {
    std::string request;
    std::string reply;
};

TEST_F(DispatcherTest, RepliesEchoTheIdInWireForm) {
    const Answered cases[] = {
        {R"({"op":"nothing","id":7})", R"({"error":"Unknown native request.","id":7,"ok":false})"},
        {R"({"id":3})", R"({"error":"[json.exception.out_of_range.403] key 'op' not found","id":3,"ok":false})"},
        {R"({"op":"echo","id":0,"say":{"b":1,"a":"₹ 12"}})", R"({"id":0,"ok":true,"result":{"a":"₹ 12","b":1}})"},
        {R"({"op":"echo","id":18446744073709551615})", R"({"id":18446744073709551615,"ok":true,"result":null})"},
        {R"({"op":"fail","id":9})", R"({"error":"Printer did not connect within 8 seconds.","id":9,"ok":false})"},
        {R"({"op":"needsKey","id":4,"url":5})",
         R"({"error":"[json.exception.type_error.302] type must be string, but is number","id":4,"ok":false})"},
        {R"({"op":"Echo","id":5})", R"({"error":"Unknown native request.","id":5,"ok":false})"},
        {" \n{\"op\":\"echo\",\"id\":6}\t", R"({"id":6,"ok":true,"result":null})"},
    };
    for (const auto& c : cases) {
        host.posted.clear();
        send(c.request);
        ASSERT_EQ(host.posted.size(), 1u) << c.request;
        EXPECT_EQ(host.posted[0], c.reply) << c.request;
    }
}

TEST_F(DispatcherTest, MessagesWithoutAUsableIdOrShapeGetNoAnswer) {
    const char* cases[] = {
        R"({"op":"nothing","id":-7})",  R"({"op":"nothing","id":7.5})", R"({"op":"nothing","id":"7"})",
        R"({"op":"nothing"})",          R"({"op":"nothing","id":null})", R"({"op":"nothing","id":7e0})",
        R"("{\"op\":\"nothing\",\"id\":7}")", R"([{"op":"nothing","id":7}])", R"({"op":5,"id":7})",
        R"({"op":"nothing","id":7)",    R"({"op":"nothing","id":7} x)", R"(/*c*/{"op":"nothing","id":7})",
        "",                             "null",
    };
    for (const char* text : cases) {
        send(text);
        EXPECT_TRUE(host.posted.empty()) << text;
    }
    EXPECT_TRUE(host.dialogs.empty());
}

TEST_F(DispatcherTest, OnlyTheTopFrameOfTheAppPageIsHeard) {
    const std::string start(startUrl());
    const std::string prefix(assetPrefix());
    const struct {
        std::string source;
        bool mainFrame;
        bool answered;
    } cases[] = {
        {start, true, true},
        {start + "#/bills/12", true, true},
        {start + "#", true, true},
        {start, false, false},
        {start + "?x=1", true, false},
        {prefix + "printers.js", true, false},
        {prefix, true, false},
        {"about:srcdoc", false, false},
        {"data:text/html,hi", true, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        host.posted.clear();
        dispatcher.handleWebMessage(c.source, c.mainFrame, R"({"op":"nothing","id":1})");
        EXPECT_EQ(host.posted.size(), c.answered ? 1u : 0u) << c.source << " main=" << c.mainFrame;
    }
}

TEST_F(DispatcherTest, SizeBoundIsInclusive) {
    const std::string head = R"({"op":"echo","id":1,"pad":")";
    const std::string tail = R"("})";
    std::string text = head + std::string(kMaxMessageBytes - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(text.size(), kMaxMessageBytes);
    send(text);
    EXPECT_EQ(host.posted.size(), 1u);

    text.insert(head.size(), "x");
    host.posted.clear();
    send(text);
    EXPECT_TRUE(host.posted.empty());
}

TEST_F(DispatcherTest, PrinterRequestsAreAnsweredByEventsNeverReplies) {
    // No printer handler yet: the kind is unknown, reported the printer way.
    send(R"({"op":"printer","action":"info","printerId":4,"id":1})");
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0], R"({"error":"Unknown native request.","event":"printer-result","ok":false,"printerId":4})");

    // Without a printer the failure needs the user's eyes.
    host.posted.clear();
    send(R"({"op":"printer","action":"info"})");
    EXPECT_TRUE(host.posted.empty());
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].first, "Billing needs your attention");
    EXPECT_EQ(host.dialogs[0].second, "Unknown native request.");
}

TEST_F(DispatcherTest, PrinterHandlerFailuresBecomeEvents) {
    dispatcher.setPrinterHandler([](const Json& request, Host& h) {
        if (request.at("action") == "ok") {
            postPrinterResult(h, request, Json{{"state", "ready"}}, "");
            return;
        }
        throw std::runtime_error("Choose a printer first.");
    });
    send(R"({"op":"printer","action":"ok","printerId":2})");
    send(R"({"op":"printer","action":"boom","printerId":2})");
    send(R"({"op":"printer","action":"ok"})");  // success without a printer: silent
    ASSERT_EQ(host.posted.size(), 2u);
    EXPECT_EQ(host.posted[0], R"({"event":"printer-result","ok":true,"printerId":2,"result":{"state":"ready"}})");
    EXPECT_EQ(host.posted[1], R"({"error":"Choose a printer first.","event":"printer-result","ok":false,"printerId":2})");
    EXPECT_TRUE(host.dialogs.empty());
}

TEST(WireForm, RefusesTextThatIsNotUtf8) {
    EXPECT_EQ(wireForm(Json{{"b", "é"}, {"a", 1}}), "{\"a\":1,\"b\":\"é\"}");
    EXPECT_THROW(wireForm(Json("\xff")), nlohmann::json::type_error);
}

}  // namespace
}  // namespace billing
