#include <windows.h>
#include <winspool.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "printers/platform_win.h"
#include "printers/texts.h"
#include "util/text.h"

namespace billing {
namespace {

constexpr DWORD kPrinterEnumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
constexpr DWORD kMaxPrinterListBytes = 4'000'000;

// A name that is not valid UTF-16 cannot travel to the page and back, so it
// is treated as absent rather than failing the whole list.
bool toUtf8(const wchar_t* text, std::string& out) {
    if (text == nullptr) return false;
    try {
        out = wideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), wcslen(text)));
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Empty when there is no default printer (or it cannot be read).
std::string defaultPrinterName() {
    DWORD length = 0;
    GetDefaultPrinterW(nullptr, &length);
    std::vector<wchar_t> buffer(length > 0 ? length : 1, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!GetDefaultPrinterW(buffer.data(), &size)) return {};
    buffer.back() = L'\0';
    std::string name;
    return toUtf8(buffer.data(), name) ? name : std::string();
}

}  // namespace

std::vector<SystemPrinterRecord> windowsPrinterRecords() {
    DWORD needed = 0;
    DWORD returned = 0;
    EnumPrintersW(kPrinterEnumFlags, nullptr, 4, nullptr, 0, &needed, &returned);
    if (needed > kMaxPrinterListBytes) throw std::runtime_error(std::string(printerTexts().listTooLarge));
    // The records hold pointers into the buffer, which operator new aligns for them.
    std::vector<BYTE> buffer(needed);
    const std::string defaultName = defaultPrinterName();
    if (needed == 0) return {};
    returned = 0;
    if (!EnumPrintersW(kPrinterEnumFlags, nullptr, 4, buffer.data(), needed, &needed, &returned)) {
        throw std::runtime_error(std::string(printerTexts().listUnavailable));
    }
    const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    std::vector<SystemPrinterRecord> records;
    records.reserve(returned);
    for (DWORD i = 0; i < returned; ++i) {
        SystemPrinterRecord record;
        if (!toUtf8(printers[i].pPrinterName, record.name) || record.name.empty()) continue;
        record.isDefault = !defaultName.empty() && record.name == defaultName;
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace billing
