#include "documents/save.h"

#include <stdexcept>

#include "util/files.h"
#include "util/text.h"

namespace billing {
namespace {

constexpr std::string_view kExportTooLarge = "Export too large; use a smaller report.";
constexpr std::u16string_view kPathCharacters = u"/\\:*?\"<>|";

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::string cleanSuggestedName(std::string_view name) {
    std::u16string units = utf8ToWide(name);
    for (auto& unit : units) {
        if (kPathCharacters.find(unit) != std::u16string_view::npos) unit = u'_';
    }
    if (units.size() > kMaxSuggestedNameUnits) {
        // A lone half would make the whole name invalid text.
        const bool splitsPair = isHighSurrogate(units[kMaxSuggestedNameUnits - 1]);
        units.resize(kMaxSuggestedNameUnits - (splitsPair ? 1 : 0));
    }
    return wideToUtf8(units);
}

Json saveDocument(const Json& request, Host& host) {
    const auto name = request.value("name", std::string(kDefaultExportName));
    const Json& data = request.at("base64");
    // The text is read in place: an export may be 35 MB. Anything but a
    // string gets the library's own type error.
    if (!data.is_string()) (void)data.get<std::string>();
    const auto& base64 = data.get_ref<const std::string&>();
    if (base64.size() > kMaxExportBase64Chars) throw std::runtime_error(std::string(kExportTooLarge));
    const Bytes bytes = decodeBase64(base64);

    const auto path = host.askSavePath(cleanSuggestedName(name));
    if (!path) return Json{{"cancelled", true}};
    replaceFileAtomically(*path, bytes);
    return Json{{"saved", true}};
}

}  // namespace billing
