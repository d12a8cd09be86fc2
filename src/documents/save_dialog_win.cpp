/*
 * Shows the Windows Save As dialog with the already cleaned suggested name filled in, and returns
 * the path the user chose. It returns nothing whenever GetSaveFileNameW reports no choice.
 */
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "documents/save.h"
#include "util/text.h"

namespace billing {

std::optional<std::filesystem::path> showSaveDialog(void* ownerWindow, std::string_view suggestedName) {
    const std::u16string name = utf8ToWide(suggestedName);
    std::vector<wchar_t> buffer(kSaveDialogPathCapacity, L'\0');
    // At most capacity minus one units are copied, so the buffer always keeps a terminating zero;
    // a longer name is cut short.
    std::copy_n(name.begin(), std::min(name.size(), buffer.size() - 1), buffer.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = static_cast<HWND>(ownerWindow);
    dialog.lpstrFilter = L"All files\0*.*\0";
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    // Windows chooses the folder and the title; it asks before replacing a file.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    static_assert((OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST) == 0x80A);
    if (!GetSaveFileNameW(&dialog)) return std::nullopt;  // cancelled or failed alike
    // The dialog writes the chosen path back into the same buffer, which is read up to its first
    // zero.
    return std::filesystem::path(std::wstring(buffer.data()));
}

}  // namespace billing
