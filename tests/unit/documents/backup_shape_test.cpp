/*
 * Checks that scanBackupShape, a quick byte scan that answers valid or unsure, never calls valid a
 * text that the JSON library in strict mode refuses. A fixed table pins the expected verdict for
 * edge cases in numbers, escapes, UTF-8, nesting and trailing bytes. A random test edits a seed
 * backup twenty thousand times. A length sweep places the end of a string or digit run at every
 * offset around eight-byte steps. libraryAccepts is the reference throughout: it parses strictly,
 * then requires an object with an object settings member and array items and invoices members.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bridge/protocol.h"
#include "documents/backup_shape.h"

namespace billing {
namespace {

using namespace std::string_literals;

// Copies the characters unchanged into a byte buffer, so embedded zero bytes and bytes above 0x7F
// reach the scan as they are.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What the JSON library in strict mode says: valid JSON of the backup shape.
bool libraryAccepts(const Bytes& bytes) {
    try {
        // The last two arguments turn exceptions on and comments off, so a comment or any syntax
        // error throws and ends in the catch below.
        const Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, true, false);
        // With duplicate keys the library keeps the last value, which is why the table expects
        // valid only when the last settings member is an object.
        return value.is_object() && value.contains("settings") && value["settings"].is_object() &&
               value.contains("items") && value["items"].is_array() && value.contains("invoices") &&
               value["invoices"].is_array();
    } catch (const std::exception&) {
        // Any exception from parsing counts as a refusal, whatever its kind.
        return false;
    }
}

// Each row gives the verdict the scan must return. Unsure means the scan leaves the decision to
// the library, not that the text is broken, as the escaped-key and byte-order-mark rows show.
TEST(BackupShape, QuickScanAgreesWithTheLibrary) {
    const struct {
        std::string text;
        BackupShape scan;
    } cases[] = {
        {R"({"settings":{},"items":[],"invoices":[]})", BackupShape::valid},
        {" \t\r\n{ \"invoices\" : [ 1, -0.5e-3, true, null, \"\\u20ac\\ud83d\\ude00\\n\" ], \"items\":[[],{}],"
         "\"settings\":{\"a\":{\"b\":[false]}} } \n",
         BackupShape::valid},
        {R"({"settings":{},"items":[],"invoices":[],"settings":[]})", BackupShape::unsure},  // the last one counts
        {R"({"settings":[],"items":[],"invoices":[],"settings":{}})", BackupShape::valid},
        {R"({"settings":{},"items":{},"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[]})", BackupShape::unsure},
        {R"([{"settings":{},"items":[],"invoices":[]}])", BackupShape::unsure},
        {R"({"settings":{},"items":[],"invoices":[],"x":{"settings":1}})", BackupShape::valid},
        {R"({"\u0073ettings":{},"items":[],"invoices":[]})", BackupShape::unsure},  // the library decides
        {"\xEF\xBB\xBF{\"settings\":{},\"items\":[],\"invoices\":[]}", BackupShape::unsure},  // byte order mark
        {R"({"settings":{},"items":[1e400],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[1e299],"invoices":[]})", BackupShape::valid},
        {R"({"settings":{},"items":[1e-400],"invoices":[]})", BackupShape::valid},
        {"{\"settings\":{},\"items\":[" + std::string(400, '9') + "],\"invoices\":[]}", BackupShape::unsure},
        // Nesting up to the parser's bound (the top object counted) is settled here; deeper, the parser refuses it.
        {"{\"settings\":{},\"items\":" + std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']') +
             ",\"invoices\":[]}",
         BackupShape::valid},
        {"{\"settings\":{},\"items\":" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') +
             ",\"invoices\":[]}",
         BackupShape::unsure},
        {R"({"settings":{},"items":[01],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[1.],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[+1],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[.5],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[1e],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[NaN],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":["\ud800"],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":["\udc00"],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":["\ud800\u0041"],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":["\x"],"invoices":[]})", BackupShape::unsure},
        {"{\"settings\":{},\"items\":[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"],\"invoices\":[]}", BackupShape::valid},
        {"{\"settings\":{},\"items\":[\"\xC0\xAF\"],\"invoices\":[]}", BackupShape::unsure},          // overlong
        {"{\"settings\":{},\"items\":[\"\xED\xA0\x80\"],\"invoices\":[]}", BackupShape::unsure},      // surrogate
        {"{\"settings\":{},\"items\":[\"\xF4\x90\x80\x80\"],\"invoices\":[]}", BackupShape::unsure},  // past U+10FFFF
        {"{\"settings\":{},\"items\":[\"\xE2\x82\"],\"invoices\":[]}", BackupShape::unsure},          // cut short
        {"{\"settings\":{},\"items\":[\"a\tb\"],\"invoices\":[]}", BackupShape::unsure},
        {"{\"settings\":{},\"items\":[\"a\0b\"],\"invoices\":[]}"s, BackupShape::unsure},
        {R"({"settings":{},"items":[],"invoices":[]} x)", BackupShape::unsure},
        {R"({"settings":{},"items":[],"invoices":[]}{})", BackupShape::unsure},
        {R"({"settings":{},"items":[],"invoices":[],})", BackupShape::unsure},
        {R"({"settings":{},"items":[1,],"invoices":[]})", BackupShape::unsure},
        {R"(/*c*/{"settings":{},"items":[],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[tru],"invoices":[]})", BackupShape::unsure},
        {R"({"settings":{},"items":[],"invoices":[])", BackupShape::unsure},
        {R"({"settings" {},"items":[],"invoices":[]})", BackupShape::unsure},
        {R"({settings:{},"items":[],"invoices":[]})", BackupShape::unsure},
        {"{\"settings\":{},\"items\":[],\"invoices\":[]}\f", BackupShape::unsure},
        {"", BackupShape::unsure},
    };
    // Only valid verdicts are cross-checked here; the library may accept or refuse an unsure row.
    for (const auto& c : cases) {
        const Bytes bytes = bytesOf(c.text);
        EXPECT_EQ(scanBackupShape(bytes), c.scan) << c.text;
        // Whatever the scan accepts the library accepts too.
        if (c.scan == BackupShape::valid) {
            EXPECT_TRUE(libraryAccepts(bytes)) << c.text;
        }
    }
}

TEST(BackupShape, MutatedBackupsNeverPassTheScanAlone) {
    // Every byte change the scan still calls valid must be valid for the
    // library as well: the scan may only ever be the stricter of the two.
    const std::string seed =
        R"({"settings":{"shop":"Sharma & Söhne","gst":true,"rate":18.5},"items":[{"id":"7","price":1e2,)"
        R"("name":"\u20ac \ud83d\ude00 tea"}],"invoices":[{"no":1,"lines":[[1,-2.50E+1,null,false]]}]})";
    // Edits draw from JSON punctuation, escapes, digits, the member names' letters and a few bytes
    // above 0x7F, so changes tend to land where the scan has to decide.
    const std::string alphabet = "{}[]\",:\\/-+.eE0123456789 \t\nabfnrtuxsettingsinvoicesitems\x80\xC3\xED\xF0\xF4\xBF";
    // A fixed seed makes every run try the same edits, so a failure reproduces.
    std::mt19937 random(20261213);
    int stillValid = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::string text = seed;
        // One to three edits per round, each a replace, an insert or an erase at a random
        // position.
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // text.size() never reaches zero, because the seed is long and at most three bytes are
            // erased in a round.
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    text[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    text.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
                default:
                    text.erase(at, 1);
                    break;
            }
        }
        const Bytes bytes = bytesOf(text);
        if (scanBackupShape(bytes) == BackupShape::valid) {
            ++stillValid;
            // ASSERT stops the test at the first disagreement and prints the text that broke the
            // rule.
            ASSERT_TRUE(libraryAccepts(bytes)) << text;
        }
    }
    // The mutations do reach valid backups, or the check above proves little.
    EXPECT_GT(stillValid, 1000);
}

TEST(BackupShape, EightBytesAtATimeAgreesWithTheLibrary) {
    // Strings and digit runs of every length around the eight-byte steps,
    // with the byte that ends the plain run at every place, in the middle of
    // the text and in its last eight bytes, where the scan goes byte by byte.
    const std::string stoppers[] = {"\"", "\\\"", "\\n", "\\u00e9", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                    "\t",  "\x1F",   "\x7F", "\xC3",     "\xC0\xAF", "\xFF",         "\\",
                                    "\\x"};
    // Built by appending: GCC 12 warns wrongly about "literal" + string at -O3.
    const auto join = [](std::initializer_list<std::string_view> parts) {
        std::string text;
        for (const auto part : parts) text.append(part);
        return text;
    };
    // Unlike the table test, this one demands exact agreement. A text the library accepts must
    // scan as valid, and one it refuses must not.
    const auto check = [](const std::string& text) {
        const Bytes bytes = bytesOf(text);
        const bool accepted = libraryAccepts(bytes);
        EXPECT_EQ(scanBackupShape(bytes) == BackupShape::valid, accepted) << text;
        // Counts accepted texts, so the final bound shows the sweep really reached the valid path.
        return accepted ? 1 : 0;
    };
    int valid = 0;
    // Lengths 0 to 18 give runs shorter than, equal to and past two eight-byte steps, with the
    // stopper at each of the length plus one places.
    for (std::size_t length = 0; length <= 18; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::string& stopper : stoppers) {
                // For example, length 3, at 1 and the escape stopper build a, then the escape,
                // then bb.
                const std::string value = join({std::string(at, 'a'), stopper, std::string(length - at, 'b')});
                // The first placement leaves only three bytes after the value; the second puts
                // further members after it.
                valid += check(join({R"({"settings":{},"invoices":[],"items":[")", value, R"("]})"}));
                valid += check(join({R"({"settings":{"k":")", value, R"("},"items":[1],"invoices":[]})"}));
            }
        }
    }
    // Whole parts of 1 to 18 sevens and fractions of 0 to 18 threes; a zero-length fraction drops
    // the point.
    for (std::size_t whole = 1; whole <= 18; ++whole) {
        for (std::size_t fraction = 0; fraction <= 18; ++fraction) {
            const std::string number =
                join({std::string(whole, '7'), fraction > 0 ? "." : "", std::string(fraction, '3')});
            const std::string head = R"({"settings":{},"invoices":[],"items":[)";
            // Each number appears plain, negated with an exponent, followed by a stray letter, and
            // followed by a bare point; both sides must refuse the last two forms.
            valid += check(join({head, number, "]}"}));
            valid += check(join({head, "-", number, "e5]}"}));
            valid += check(join({head, number, "x]}"}));
            valid += check(join({head, number, ".]}"}));
        }
    }
    EXPECT_GT(valid, 2000);
}

}  // namespace
}  // namespace billing
