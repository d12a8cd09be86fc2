/*
 * Unit tests for Dispatcher that call handleWebMessage directly, with a FakeHost recording posted
 * replies and shown dialogs. A request with an op and a non-negative integer id gets one reply in
 * wire form, keys sorted, echoing the id. Messages from another frame or URL, over
 * kMaxMessageBytes, nested past kMaxJsonDepth, or without a usable id get none. Printer requests
 * are answered by printer-result events addressed by printerId instead, and when there is no
 * printer id a failure becomes a dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "content/assets.h"
#include "support/fake_host.h"

namespace billing {
namespace {

using test::FakeHost;

// The three handlers cover a success, a thrown failure whose message becomes the error text, and a
// JSON type error raised inside a handler.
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

    // Always passes the start URL and the main frame, so the message text alone decides the
    // outcome.
    void send(std::string_view text) { dispatcher.handleWebMessage(startUrl(), true, text); }

    FakeHost host;
    Dispatcher dispatcher{host};
};

struct Answered {
    std::string request;
    std::string reply;
};

TEST_F(DispatcherTest, RepliesEchoTheIdInWireForm) {
    // Replies list error or result, then id and ok, in sorted key order. The op is matched
    // case-sensitively, whitespace around the object is accepted, and the largest 64-bit id comes
    // back unchanged.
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
    // Each case lacks a non-negative integer id, is not a JSON object, is not valid JSON, or has a
    // non-string op; 7e0 and 7.5 both count as not integers, and none may open a dialog either.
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
    // Pads the echo's string so that the whole message is exactly kMaxMessageBytes long.
    std::string text = head + std::string(kMaxMessageBytes - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(text.size(), kMaxMessageBytes);
    send(text);
    EXPECT_EQ(host.posted.size(), 1u);

    // One more character inside the padding keeps the JSON valid but makes the text one byte over
    // the bound.
    text.insert(head.size(), "x");
    host.posted.clear();
    send(text);
    EXPECT_TRUE(host.posted.empty());
}

TEST_F(DispatcherTest, PrinterRequestsAreAnsweredByEventsNeverReplies) {
    // No printer handler yet: the kind is unknown, reported the printer way.
    send(R"({"op":"printer","action":"info","printerId":4,"id":1})");
    // The event carries printerId instead of id and is named printer-result.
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

TEST_F(DispatcherTest, OnlyANonNegativeIntegerIsAPrinterId) {
    std::vector<std::string> seen;
    dispatcher.setPrinterHandler([&](const Json& request, Host&) {
        seen.push_back(request.value("printerId", Json()).dump());
        throw std::runtime_error("Choose a printer first.");
    });
    const std::string refused = "Invalid printer request.";
    const struct {
        const char* printerId;  // JSON text of the member; nullptr leaves it out
        const char* event;      // the event posted, or nullptr for none
        std::string dialog;     // the attention dialog's text, or "" for none
    } cases[] = {
        {"4", R"({"error":"Choose a printer first.","event":"printer-result","ok":false,"printerId":4})", ""},
        {"18446744073709551615",
         R"({"error":"Choose a printer first.","event":"printer-result","ok":false,"printerId":18446744073709551615})",
         ""},
        {"0", nullptr, "Choose a printer first."},
        {"-0", nullptr, "Choose a printer first."},
        {nullptr, nullptr, "Choose a printer first."},
        // Refused before the handler runs: no event can be addressed to them.
        {"-1", nullptr, refused},
        {"-1.5", nullptr, refused},
        {"1e300", nullptr, refused},
        {"4.0", nullptr, refused},
        {"18446744073709551616", nullptr, refused},
        {"\"4\"", nullptr, refused},
        {"null", nullptr, refused},
        {"true", nullptr, refused},
        {"[4]", nullptr, refused},
        {"{}", nullptr, refused},
    };
    // 0 and -0 both read as no printer, so the handler runs but its failure can only go to a
    // dialog. Anything else that is not a non-negative integer within 64 bits, 4.0 included, is
    // refused with "Invalid printer request." before the handler is called.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printerId ? c.printerId : "(absent)");
        host.posted.clear();
        host.dialogs.clear();
        seen.clear();
        std::string text = R"({"op":"printer","action":"print")";
        if (c.printerId) text += std::string(R"(,"printerId":)") + c.printerId;
        send(text + "}");
        EXPECT_EQ(host.posted, c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
        ASSERT_EQ(host.dialogs.size(), c.dialog.empty() ? 0u : 1u);
        if (!c.dialog.empty()) {
            EXPECT_EQ(host.dialogs[0].second, c.dialog);
        }
        // seen counts handler calls: one for every case except the refused ones.
        EXPECT_EQ(seen.size(), c.dialog == refused ? 0u : 1u);
    }
}

// printerIdOf gives 0 for every missing or invalid id, and printerResultEvent addresses that same
// number; a 7 built in code as a signed integer reads like a parsed one.
TEST(PrinterId, ReadsOnlyValidIdsAndNeverThrows) {
    const struct {
        Json request;
        std::uint64_t id;
    } cases[] = {
        {Json::parse(R"({"printerId":7})"), 7},
        {Json{{"printerId", 7}}, 7},  // built in code: a signed integer
        {Json{{"printerId", -7}}, 0},
        {Json::parse(R"({"printerId":18446744073709551615})"), 18446744073709551615u},
        {Json::parse(R"({})"), 0},
        {Json::parse(R"({"printerId":-1})"), 0},
        {Json::parse(R"({"printerId":-1.5})"), 0},
        {Json::parse(R"({"printerId":1e300})"), 0},
        {Json::parse(R"({"printerId":"7"})"), 0},
        {Json::parse(R"({"printerId":null})"), 0},
        {Json::parse(R"([1,2])"), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printerIdOf(c.request), c.id) << c.request.dump();
        EXPECT_EQ(printerResultEvent(c.request, nullptr, "x")["printerId"], c.id) << c.request.dump();
    }
}

// nestedArrays(3) is "[[[]]]", three levels deep.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(DispatcherTest, DeeplyNestedMessagesAreRefusedWhileParsing) {
    // Printer workers copy their whole request; a request nested 100,000
    // deep (a 200 KB message) once took that copy's stack down with it.
    int handled = 0;
    dispatcher.setPrinterHandler([&](const Json& request, Host&) {
        const Json copy = request;
        ++handled;
    });
    send(R"({"op":"printer","action":"print","printerId":5,"config":)" + nestedArrays(100'000) + "}");
    send(R"({"op":"echo","id":1,"say":)" + nestedArrays(100'000) + "}");
    // With the enclosing object counted, kMaxJsonDepth arrays go one level past the bound, so this
    // echo is refused too.
    send(R"({"op":"echo","id":2,"say":)" + nestedArrays(kMaxJsonDepth) + "}");
    // Refused while parsing, before the handler runs or copies anything, and with neither a reply
    // nor a dialog.
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_TRUE(host.posted.empty()) << host.posted[0].substr(0, 80);

    // Nesting up to the bound, the message itself counted, is served as before.
    send(R"({"op":"printer","action":"print","printerId":5,"config":)" + nestedArrays(kMaxJsonDepth - 1) + "}");
    send(R"({"op":"echo","id":3,"say":)" + nestedArrays(kMaxJsonDepth - 1) + "}");
    EXPECT_EQ(handled, 1);
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0], R"({"id":3,"ok":true,"result":)" + nestedArrays(kMaxJsonDepth - 1) + "}");
}

TEST_F(DispatcherTest, FailureTextsThatAreNotUtf8StillAnswerOnce) {
    dispatcher.registerHandler("badPath", [](const Json&, Host&) -> Json {
        throw std::runtime_error("Could not save /home/shop/\xff\xfe.csv");
    });
    dispatcher.registerHandler("badResult", [](const Json&, Host&) -> Json { return Json{{"path", "\xff"}}; });
    dispatcher.setPrinterHandler([](const Json&, Host&) { throw std::runtime_error("Spooling stopped: \xc3("); });

    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    send(R"({"op":"badPath","id":1})");
    send(R"({"op":"badResult","id":2})");
    send(R"({"op":"printer","action":"print","printerId":3})");
    send(R"({"op":"printer","action":"print"})");
    ASSERT_EQ(host.posted.size(), 3u);
    // Each invalid byte in an exception text becomes one U+FFFD, so the two bytes in the path give
    // two.
    EXPECT_EQ(host.posted[0], R"({"error":"Could not save /home/shop/)" + r + r + R"(.csv","id":1,"ok":false})");
    // A handler result with invalid UTF-8 cannot be put in wire form; the type error that raises
    // becomes the reply's error.
    EXPECT_EQ(host.posted[1],
              R"({"error":"[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF","id":2,"ok":false})");
    EXPECT_EQ(host.posted[2],
              R"({"error":"Spooling stopped: )" + r + R"((","event":"printer-result","ok":false,"printerId":3})");
    // The fourth request has no printer id, so its failure is shown as a dialog and not posted,
    // which leaves three answers in posted.
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].second, "Spooling stopped: " + r + "(");
}

TEST(WireForm, RefusesTextThatIsNotUtf8) {
    // Keys come out sorted, a before b, whatever order they were built in.
    EXPECT_EQ(wireForm(Json{{"b", "é"}, {"a", 1}}), "{\"a\":1,\"b\":\"é\"}");
    EXPECT_THROW(wireForm(Json("\xff")), nlohmann::json::type_error);
}

}  // namespace
}  // namespace billing
