// The asset answers against a model written from the serving rules, for the
// UTF-8 form that the GTK host uses and the UTF-16 form that WebView2 needs.
#include <stdexcept>
#include <string>

#include "content/assets.h"
#include "fixtures/app_content.h"
#include "fuzz/fuzz_support.h"
#include "util/text.h"

namespace {

using billing::AssetAnswer;
using billing::fuzz::require;

const billing::AppContent& content() {
    static const billing::AppContent table = [] {
        billing::AppContent c = billing::test::minimalAppContent();
        // Names that probe the rules: a query, a fragment-like name, an upper
        // case ending, a folder, and members that hold no text.
        c["page.html?x=1"] = "query";
        c["a#b"] = "hash";
        c["upper.JS"] = "upper";
        c["img/logo.svg"] = "<svg/>";
        c["data.json"] = 12;
        c["empty.css"] = "";
        c["nested.js"] = billing::AppContent{{"k", "v"}};
        return c;
    }();
    return table;
}

std::string headersFor(std::string_view type) {
    return "Content-Type: " + std::string(type) +
           "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer";
}

// What must be served for a UTF-8 address and method.
AssetAnswer expectedAnswer(std::string_view address, std::string_view method) {
    AssetAnswer blocked{403, "Blocked", "text/plain", headersFor("text/plain"), {}};
    const std::string_view prefix = "billing://app/assets/";
    if (method != "GET" || address.substr(0, prefix.size()) != prefix) return blocked;
    std::string_view name = address.substr(prefix.size());
    name = name.substr(0, name.find('#'));
    if (name.empty()) return blocked;
    const auto member = content().find(std::string(name));
    if (member == content().end() || !member->is_string()) return blocked;
    std::string_view type = "text/html; charset=utf-8";
    if (name.ends_with(".js")) type = "application/javascript; charset=utf-8";
    if (name.ends_with(".css")) type = "text/css; charset=utf-8";
    return {200, "OK", type, headersFor(type), member->get_ref<const std::string&>()};
}

void requireSame(const AssetAnswer& actual, const AssetAnswer& expected, std::string_view input) {
    require(actual.status == expected.status, "status", input);
    require(actual.reason == expected.reason, "reason", input);
    require(actual.contentType == expected.contentType, "content type", input);
    require(actual.headers == expected.headers, "headers", input);
    require(actual.body == expected.body, "body", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    require(billing::assetPrefix() == "billing://app/assets/", "the model's prefix is the Linux prefix");
    static constexpr std::string_view kMethods[] = {"GET", "POST", "HEAD", "get", "OPTIONS", "GET "};
    const std::string_view method = kMethods[(data[0] & 0x3F) % std::size(kMethods)];
    const std::u16string wideMethod(method.begin(), method.end());
    const bool prefixed = (data[0] & 0x80) != 0;  // spares the fuzzer finding the prefix by itself
    std::string_view rest = billing::fuzz::asText(data + 1, size - 1);

    if ((data[0] & 0x40) == 0) {
        // The rest as UTF-8 text.
        const std::string address = (prefixed ? std::string(billing::assetPrefix()) : std::string()) + std::string(rest);
        const AssetAnswer expected = expectedAnswer(address, method);
        requireSame(billing::answerAssetRequest(content(), address, method), expected, address);
        require(billing::isAppUrl(address) == (address == billing::startUrl() ||
                                               address.starts_with(std::string(billing::startUrl()) + "#")),
                "the app page is the start page or one of its routes", address);
        // The UTF-16 form answers the same wherever the text converts.
        std::u16string wide;
        try {
            wide = billing::utf8ToWide(address);
        } catch (const std::runtime_error&) {
            return 0;
        }
        requireSame(billing::answerAssetRequest(content(), wide, wideMethod), expected, address);
        require(billing::isAppUrl(wide) == billing::isAppUrl(address), "both forms agree on the app page", address);
        return 0;
    }

    // The rest as UTF-16 units, which may hold unpaired surrogates.
    std::u16string wide;
    if (prefixed) {
        for (char c : billing::assetPrefix()) wide.push_back(static_cast<char16_t>(c));
    }
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(rest[i]) |
                                             (static_cast<unsigned char>(rest[i + 1]) << 8)));
    }
    std::string narrow;
    bool converts = true;
    try {
        narrow = billing::wideToUtf8(wide);
    } catch (const std::runtime_error&) {
        converts = false;
    }
    if (converts) {
        requireSame(billing::answerAssetRequest(content(), wide, wideMethod), expectedAnswer(narrow, method), rest);
        return 0;
    }
    // Only a name below the prefix of a GET is converted, so only there may
    // the text's fault surface, as "Invalid text".
    const bool belowPrefix = method == "GET" && wide.starts_with(u"billing://app/assets/");
    std::string error;
    try {
        requireSame(billing::answerAssetRequest(content(), wide, wideMethod),
                    AssetAnswer{403, "Blocked", "text/plain", headersFor("text/plain"), {}}, rest);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    require(error == (belowPrefix ? "Invalid text" : ""), "Invalid text only for a name below the prefix", rest);
    return 0;
}
