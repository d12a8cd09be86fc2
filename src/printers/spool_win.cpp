#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <string>

#include "printers/platform_win.h"
#include "util/text.h"

namespace billing {
namespace {

std::wstring wideText(std::string_view utf8) {
    const std::u16string text = utf8ToWide(utf8);
    return std::wstring(text.begin(), text.end());
}

// One open printer. A job that was started and then neither finished nor
// aborted (a failed EndDocPrinter, or an exception between the steps) is
// aborted before the printer is closed, so the spooler never keeps half a
// receipt that the page was told had failed.
class WindowsSpoolSession final : public Spooler::Session {
public:
    explicit WindowsSpoolSession(HANDLE printer) : printer_(printer) {}
    WindowsSpoolSession(const WindowsSpoolSession&) = delete;
    WindowsSpoolSession& operator=(const WindowsSpoolSession&) = delete;

    ~WindowsSpoolSession() override {
        abort();
        ClosePrinter(printer_);
    }

    std::uint32_t startDocument(std::string_view documentName) override {
        if (jobOpen_) return 0;
        std::wstring name = wideText(documentName);
        wchar_t dataType[] = L"RAW";
        DOC_INFO_1W info{};
        info.pDocName = name.data();
        info.pOutputFile = nullptr;
        info.pDatatype = dataType;
        const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
        jobOpen_ = job != 0;
        return job;
    }

    bool write(ByteView bytes) override {
        if (!jobOpen_ || bytes.size() > MAXDWORD) return false;
        // WritePrinter only reads the buffer; an empty receipt still gets its
        // one call, with a pointer that is never read.
        BYTE none = 0;
        void* data = bytes.empty() ? &none : const_cast<std::uint8_t*>(bytes.data());
        DWORD written = 0;
        const BOOL ok = WritePrinter(printer_, data, static_cast<DWORD>(bytes.size()), &written);
        return ok && written == bytes.size();
    }

    void abort() noexcept override {
        if (!jobOpen_) return;
        AbortPrinter(printer_);
        jobOpen_ = false;
    }

    bool endDocument() override {
        if (!jobOpen_) return false;
        if (!EndDocPrinter(printer_)) return false;  // left open: aborted at close
        jobOpen_ = false;
        return true;
    }

private:
    HANDLE printer_;
    bool jobOpen_ = false;
};

class WindowsSpooler final : public Spooler {
public:
    bool isInstalled(std::string_view name) override {
        const auto records = windowsPrinterRecords();
        const auto listed = records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), kMaxSystemPrinters));
        return std::any_of(records.begin(), listed,
                           [&](const SystemPrinterRecord& record) { return record.name == name; });
    }

    std::unique_ptr<Session> open(std::string_view name) override {
        // The API would stop at a zero character and open another printer.
        if (name.find('\0') != std::string_view::npos) return nullptr;
        std::wstring wide = wideText(name);
        HANDLE printer = nullptr;
        if (!OpenPrinterW(wide.data(), &printer, nullptr) || printer == nullptr) return nullptr;
        try {
            return std::make_unique<WindowsSpoolSession>(printer);
        } catch (...) {
            ClosePrinter(printer);
            throw;
        }
    }
};

}  // namespace

std::unique_ptr<Spooler> makeWindowsSpooler() { return std::make_unique<WindowsSpooler>(); }

}  // namespace billing
