#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/outbox.h"
#include "desktop/print_view.h"

namespace billing {

// What only a desktop can do. Portable code decides and calls these; the GTK
// backend, the Windows backend and the tests' fake carry them out. Every
// member is called on the UI thread unless it says otherwise.
class Host {
public:
    virtual ~Host() = default;

    // Hands one JSON text (already in wire form) to the page as a message
    // whose data is the parsed value. Dropped when no view exists.
    virtual void postJsonToPage(std::string json) = 0;

    // The workers' way back: what they post reaches postJsonToPage on the UI
    // thread. It lives for the whole process, so a worker may keep the
    // reference after the window, the loop or main() are gone.
    virtual Outbox& outbox() = 0;

    // Modal notice with the program's title and icon, one OK button.
    virtual void showTaskDialog(std::string_view mainInstruction, std::string_view content) = 0;

    // Opens an address with the desktop's default handler; true when the
    // desktop accepted it.
    virtual bool openWithDefaultHandler(std::string_view uri) = 0;

    // The desktop's Save As dialog, modal to the main window, offering
    // `suggestedName` (UTF-8, already cleaned of path characters) and asking
    // before an existing file is replaced. The chosen path, or nothing when
    // the user cancelled or the dialog failed.
    virtual std::optional<std::filesystem::path> askSavePath(std::string_view suggestedName) = 0;

    // Starts creating a hidden print view (see PrintView) beside the main
    // view. False when the desktop refused at once; `created` is then never
    // called. Otherwise `created` is called exactly once on the UI thread,
    // possibly before this returns, with the view or with nothing.
    virtual bool createPrintView(PrintViewCreated created) = 0;
};

inline constexpr std::string_view kAttentionInstruction = "Billing needs your attention";

// The form for failure texts.
inline void showAttention(Host& host, std::string_view message) {
    host.showTaskDialog(kAttentionInstruction, message);
}

}  // namespace billing
