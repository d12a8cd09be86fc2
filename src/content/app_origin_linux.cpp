#include "content/assets.h"

namespace billing {

namespace {
// The GTK host registers this scheme as secure, so the page gets a secure
// context without any network origin.
constexpr std::string_view kAssetPrefix = "billing://app/assets/";
constexpr std::string_view kStartUrl = "billing://app/assets/index.html";
static_assert(kStartUrl.starts_with(kAssetPrefix));
}  // namespace

std::string_view assetPrefix() { return kAssetPrefix; }
std::string_view startUrl() { return kStartUrl; }

}  // namespace billing
