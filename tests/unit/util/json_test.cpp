/*
 * Tests parseJson, the wrapper over the JSON library's parser. It refuses nesting deeper than
 * kMaxJsonDepth with kJsonTooDeepMessage, counting only open containers and not brackets inside
 * strings or sibling containers. Otherwise it accepts and rejects exactly what the library's
 * strict parse does, with the library's own error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "util/json.h"

namespace billing {
namespace {

using test::errorOf;

// Wraps inner in depth pairs of brackets, so nestedArrays(2, "{}") gives [[{}]], which nests three
// containers.
std::string nestedArrays(std::size_t depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Builds depth nested objects, each holding the next under key a and ending in the number 1; depth
// 2 gives {"a":{"a":1}}.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

// An array of `count` copies of `item`.
std::string siblings(int count, const std::string& item) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += item;
    }
    text += ']';
    return text;
}

TEST(ParseJson, NestingIsBoundedWhileParsing) {
    const std::string tooDeep(kJsonTooDeepMessage);
    // An empty error means parsing must succeed. The mixed case nests kMaxJsonDepth + 2
    // containers: the outer object, the arrays and the innermost {}. Each sibling in the long list
    // reaches exactly kMaxJsonDepth once the outer array is counted.
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"arrays at the bound", nestedArrays(kMaxJsonDepth), ""},
        {"arrays past the bound", nestedArrays(kMaxJsonDepth + 1), tooDeep},
        {"objects at the bound", nestedObjects(kMaxJsonDepth), ""},
        {"objects past the bound", nestedObjects(kMaxJsonDepth + 1), tooDeep},
        {"mixed past the bound", "{\"k\":" + nestedArrays(kMaxJsonDepth, "{}") + "}", tooDeep},
        // Brackets inside strings are text, and siblings do not add up.
        {"brackets in a string", "[\"" + std::string(100'000, '[') + "\"]", ""},
        {"many shallow siblings", siblings(1000, nestedArrays(kMaxJsonDepth - 1)), ""},
        // Refused at the bound, before the parser reaches the bad byte at the end.
        {"100,000 open arrays and junk", std::string(100'000, '[') + "x", tooDeep},
        {"100,000 closed arrays", nestedArrays(100'000), tooDeep},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { parseJson(c.text); }), c.error) << c.what;
    }
    EXPECT_EQ(parseJson(nestedArrays(3, "7")), Json::parse("[[[7]]]"));
}

TEST(ParseJson, StrictWithTheLibrarysOwnErrors) {
    const struct {
        std::string text;
        Json value;
    } valid[] = {
        {" {\"b\":[1,-2,3.5,\"\\u20b9\"],\"a\":null}\n", Json::parse(R"({"a":null,"b":[1,-2,3.5,"₹"]})")},
        {"18446744073709551615", Json(18446744073709551615u)},
        {"\"\"", Json("")},
    };
    for (const auto& c : valid) EXPECT_EQ(parseJson(c.text), c.value) << c.text;

    // Everything the library refuses is refused the same way, with its text.
    for (const std::string text : {"", "{", "{} x", "/*c*/{}", "[1,]", "\"\xff\"", "1e400", "{\"a\":1}{}"}) {
        std::string expected;
        try {
            // No parser callback, exceptions on and comments not ignored: the strict parse whose
            // message parseJson must reproduce.
            [[maybe_unused]] const Json parsed = Json::parse(text, nullptr, true, false);
        } catch (const Json::exception& e) {
            expected = e.what();
        }
        // Keeps the list honest, since a text the library accepted would leave nothing to compare
        // against.
        ASSERT_FALSE(expected.empty()) << text;
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const Json::exception& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

}  // namespace
}  // namespace billing
