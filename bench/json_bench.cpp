// The bridge's parser against the library's own: the depth count in front of
// the tree builder should cost nothing measurable, and a deeply nested
// message should be refused in the time it takes to read its first levels.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "util/json.h"

namespace {

void compare(const char* what, const std::string& text) {
    std::size_t sink = 0;
    const double library = bestSeconds([&] { sink += billing::Json::parse(text, nullptr, true, false).size(); });
    const double bounded = bestSeconds([&] { sink += billing::parseJson(text).size(); });
    std::printf("parse %s (%.1f MB): library %.4f s, depth-bounded %.4f s (%.2fx)\n", what,
                static_cast<double>(text.size()) / 1e6, library, bounded, bounded / library);
    if (sink == 0) std::printf("\n");
}

}  // namespace

void benchJson() {
    // A page request the size of a large export: one long string.
    compare("a 30 MB save request", R"({"op":"saveDocument","id":1,"name":"export.json","data":")" +
                                         std::string(30'000'000, 'Q') + R"("})");

    // Structure rather than text: 200,000 small records.
    std::string records = "[";
    for (int i = 0; i < 200'000; ++i) {
        if (i > 0) records += ',';
        records += R"({"sku":"A-)" + std::to_string(i) + R"(","qty":)" + std::to_string(i % 17) +
                   R"(,"price":12.5,"tags":["x","y"]})";
    }
    records += "]";
    compare("200,000 records", records);

    // 100,000 nested arrays (200 KB): the library builds the whole tree.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    std::size_t sink = 0;
    const double library = bestSeconds([&] { sink += billing::Json::parse(deep).size(); });
    const double refused = bestSeconds([&] {
        try {
            sink += billing::parseJson(deep).size();
        } catch (const std::runtime_error&) {
            ++sink;
        }
    });
    std::printf("100,000 nested arrays: library builds them in %.4f s, refused after %zu levels in %.6f s\n",
                library, billing::kMaxJsonDepth, refused);
    if (sink == 0) std::printf("\n");
}
