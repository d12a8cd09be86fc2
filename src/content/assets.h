#pragma once
#include <string>
#include <string_view>

#include "content/bundle.h"

namespace billing {

// Where the page lives; fixed per platform (a reserved host name on Windows,
// a custom scheme that the GTK host registers on Linux).
std::string_view assetPrefix();
std::string_view startUrl();

// True for startUrl itself and for startUrl followed by "#" and a route.
bool isAppUrl(std::string_view address);
bool isAppUrl(std::u16string_view address);

struct AssetAnswer {
    int status = 403;
    std::string_view reason;       // "OK" or "Blocked"
    std::string_view contentType;
    std::string headers;           // CR LF between lines, none after the last
    std::string_view body;         // points into AppContent, which lives for the process
};

// The whole decision for one resource request of the main view.
AssetAnswer answerAssetRequest(const AppContent& content, std::string_view address, std::string_view method);
// Windows form: the prefix is tested on the UTF-16 address before the name is
// converted, so "Invalid text" is raised only for names below the prefix.
AssetAnswer answerAssetRequest(const AppContent& content, std::u16string_view address,
                               std::u16string_view method);

// The empty 403 answer, also used for every request of the print view.
AssetAnswer blockedAnswer();

}  // namespace billing
