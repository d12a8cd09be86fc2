#include "content/assets.h"

namespace billing {

namespace {
// A name under the reserved .example domain can never resolve, so no request
// for this origin can leave the machine even if interception were bypassed.
constexpr std::string_view kAssetPrefix = "https://app.tavrin-billing.example/assets/";
constexpr std::string_view kStartUrl = "https://app.tavrin-billing.example/assets/index.html";
static_assert(kStartUrl.starts_with(kAssetPrefix));
}  // namespace

std::string_view assetPrefix() { return kAssetPrefix; }
std::string_view startUrl() { return kStartUrl; }

}  // namespace billing
