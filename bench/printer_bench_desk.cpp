// Receipts, requests and the desk that plays the UI thread.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

#include "content/assets.h"
#include "printer_bench.h"

namespace billing::bench {

namespace {

// Copies the characters of text onto the end of out as raw bytes, without a terminating zero.
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

// Builds a receipt of exactly size bytes in this order: the kStart bytes, a title, a "#SEQ="
// marker with the sequence as seven zero-padded digits, the kPlain bytes, item lines, and the four
// kCut bytes. For sequence 42 the marker reads "#SEQ=0000042#". receiptSequence reads the number
// back from this marker, so the two functions must agree on its layout.
Bytes makeReceipt(unsigned sequence, std::size_t size) {
    static constexpr std::uint8_t kStart[] = {0x1B, 0x40, 0x1B, 0x61, 0x01, 0x1B, 0x45, 0x01};
    static constexpr std::uint8_t kPlain[] = {0x1B, 0x45, 0x00, 0x1B, 0x61, 0x00};
    static constexpr std::uint8_t kCut[] = {0x1D, 0x56, 0x42, 0x00};
    Bytes out(std::begin(kStart), std::end(kStart));
    char marker[32];
    std::snprintf(marker, sizeof marker, "BENCH RECEIPT\n#SEQ=%07u#\n", sequence);
    append(out, marker);
    out.insert(out.end(), std::begin(kPlain), std::end(kPlain));

    // Item lines from the receipt's own stream: no two receipts share a body.
    std::mt19937_64 random(0x5EED0000ull + sequence);
    // The item lines fill everything before the kCut bytes, so the final length is body plus
    // sizeof kCut, which equals size.
    const std::size_t body = size - sizeof kCut;
    // Whole lines are appended until the body length is reached or passed. The resize below then
    // usually cuts the last line short.
    while (out.size() < body) {
        char name[13];
        for (std::size_t i = 0; i + 1 < sizeof name; ++i) name[i] = static_cast<char>('a' + random() % 26);
        name[sizeof name - 1] = '\0';
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%s %2u x %5u.%02u\n", name,
                                         static_cast<unsigned>(random() % 20 + 1),
                                         static_cast<unsigned>(random() % 10000),
                                         static_cast<unsigned>(random() % 100));
        // snprintf returns a negative value on an encoding error. Clamping it to zero appends
        // nothing, where the negative value would otherwise become a huge size.
        append(out, std::string_view(line, static_cast<std::size_t>(std::max(length, 0))));
    }
    out.resize(body, '\n');
    // Truncation can end the body in the middle of a line, so the last body byte is forced to a
    // newline before kCut follows.
    if (out[body - 1] != '\n') out[body - 1] = '\n';
    out.insert(out.end(), std::begin(kCut), std::end(kCut));
    return out;
}

// Reads the sequence from the first "#SEQ=" in bytes, which must be followed by exactly seven
// digits and a '#'. Any other shape gives nullopt, including a marker cut off by the end of the
// data, and checkArrival counts such a file as corrupt.
std::optional<unsigned> receiptSequence(ByteView bytes) {
    static constexpr std::string_view kMarker = "#SEQ=";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto at = text.find(kMarker);
    // Eight bytes must follow the marker: the seven digits and the closing '#'.
    if (at == std::string_view::npos || at + kMarker.size() + 8 > text.size()) return std::nullopt;
    unsigned sequence = 0;
    for (std::size_t i = at + kMarker.size(); i < at + kMarker.size() + 7; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        sequence = sequence * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (text[at + kMarker.size() + 7] != '#') return std::nullopt;
    return sequence;
}

// Standard Base64 with '=' padding. For example, 2048 bytes make 682 groups of three, giving 2728
// characters. The two bytes left over add three characters and one '=', for 2732 in total.
std::string encodeBase64(ByteView bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Reserves the exact output length: each started group of three bytes takes four characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    if (i < bytes.size()) {
        // With one byte left over, two characters carry data and both padding characters are '='.
        // With two bytes left over, three characters carry data.
        const bool two = i + 1 < bytes.size();
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(two ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Draws 32 characters from kPrintJobIdAlphabet with the caller's generator, so a fixed seed gives
// the same job ids on every run.
std::string randomJobId(std::mt19937_64& random) {
    std::string job(32, '0');
    for (char& c : job) c = kPrintJobIdAlphabet[random() % kPrintJobIdAlphabet.size()];
    return job;
}

// Builds the print message passed to the dispatcher. The receipt travels as Base64 in "data", and
// config points at kPrinterAddress and the given port. deliver files the answer under printerId.
Json printRequest(std::uint64_t printerId, const std::string& job, std::uint16_t port, ByteView receipt,
                  int copies) {
    return {{"op", "printer"},
            {"action", "print"},
            {"printerId", printerId},
            {"job", job},
            {"data", encodeBase64(receipt)},
            {"config",
             {{"transport", "tcp"}, {"host", std::string(kPrinterAddress)}, {"port", port}, {"copies", copies}}}};
}

// Has the same shape as printRequest but carries no job, data or copies. The fault matrix uses it
// for its connection tests.
Json connectRequest(std::uint64_t printerId, std::uint16_t port) {
    return {{"op", "printer"},
            {"action", "connect"},
            {"printerId", printerId},
            {"config", {{"transport", "tcp"}, {"host", std::string(kPrinterAddress)}, {"port", port}}}};
}

// Returns 1 so callers can add the result straight into their failure count.
int reportFailure(const std::string& what) {
    std::printf("  FAILED: %s\n", what.c_str());
    return 1;
}

// Nearest-rank percentile over a sorted copy, with the rank rounded to an index. With 5 values, 50
// gives 0.5*4+0.5 = 2.5, truncated to 2, which is the middle value. 100 gives the largest value,
// and empty input gives 0.
double percentile(std::vector<double> values, double which) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(which / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// ---- Desk ------------------------------------------------------------------

class Desk::BenchHost final : public Host {
public:
    // outbox_ is given wake as its callback. mutex_, wakeup_ and woken_ are declared before
    // outbox_, so they are constructed first.
    BenchHost() : outbox_([this] { wake(); }) {}

    // Only collects the text; take hands it back to the Desk.
    void postJsonToPage(std::string json) override { posted_.push_back(std::move(json)); }
    Outbox& outbox() override { return outbox_; }
    // Each dialog is logged to stderr and counted. Desk::strays adds this count, so any dialog
    // makes a benchmark report stray output.
    void showTaskDialog(std::string_view, std::string_view content) override {
        std::fprintf(stderr, "attention dialog: %.*s\n", static_cast<int>(content.size()), content.data());
        ++dialogs_;
    }
    // The remaining Host operations do nothing and report failure or no choice.
    bool openWithDefaultHandler(std::string_view) override { return false; }
    std::optional<std::filesystem::path> askSavePath(std::string_view) override { return std::nullopt; }
    bool createPrintView(PrintViewCreated) override { return false; }

    // UI thread: waits for a wake, then moves what the workers posted to the page.
    std::vector<std::string> take(std::chrono::milliseconds wait) {
        {
            std::unique_lock lock(mutex_);
            // Answers the dispatcher gave on this thread need no wake.
            wakeup_.wait_for(lock, wait, [this] { return woken_ || !posted_.empty(); });
            // The flag is cleared under the lock, so a wake that arrives after this point is kept
            // for the next take.
            woken_ = false;
        }
        // Draining outside the lock lets workers call wake meanwhile without blocking on it.
        outbox_.drain([this](std::string&& text) { postJsonToPage(std::move(text)); });
        // Returns everything gathered and leaves posted_ empty for the next call.
        return std::exchange(posted_, {});
    }

    std::size_t dialogs() const { return dialogs_; }

private:
    void wake() {
        std::lock_guard lock(mutex_);
        woken_ = true;
        wakeup_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable wakeup_;
    bool woken_ = false;
    Outbox outbox_;
    std::vector<std::string> posted_;
    std::size_t dialogs_ = 0;
};

// Never destroyed: a worker still blocked at exit posts into its outbox.
Desk::BenchHost& Desk::processHost() {
    // Every Desk shares this single host, which is created on the first call.
    static auto* host = new BenchHost;
    return *host;
}

Desk::Desk()
    : host_(processHost()),
      jobs_(systemPrinterPlatform(), DocumentPrintRoute{}),
      dispatcher_(host_) {
    // The dispatcher passes printer requests to jobs_, which answers through the host it is given.
    dispatcher_.setPrinterHandler([this](const Json& request, Host& host) { jobs_.handlePrinterRequest(request, host); });
}

void Desk::submit(const Json& request) {
    // The time is recorded before dispatching, so measured latency includes the dispatcher's own
    // work. A repeated printerId overwrites the earlier time.
    submitted_[printerIdOf(request)] = Clock::now();
    dispatcher_.handleWebMessage(startUrl(), true, wireForm(request));
}

void Desk::pump(std::chrono::milliseconds wait) {
    // Passes each message to deliver in the order take returned them.
    for (auto& text : host_.take(wait)) deliver(std::move(text));
}

// total is a count over the Desk's whole life, so callers add the eventCount() taken before their
// phase. Returns false once the deadline passes.
bool Desk::waitForEvents(std::size_t total, Clock::time_point deadline) {
    while (eventCount_ < total) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // Waits in slices of at most 50 ms, so the deadline is checked at least that often even
        // when nothing arrives.
        pump(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                      std::chrono::milliseconds(50)));
    }
    return true;
}

void Desk::deliver(std::string&& text) {
    // The time is taken before parsing, so it marks when the message reached the desk.
    const auto at = Clock::now();
    // Every message counts toward eventCount, including unparseable or unaddressed ones.
    // waitForEvents therefore counts strays too.
    ++eventCount_;
    try {
        Json event = Json::parse(text);
        const auto id = event.value("printerId", std::uint64_t{0});
        // A missing printerId reads as 0. Messages without an id, or with any event other than
        // "printer-result", are counted as unaddressed.
        if (id == 0 || event.value("event", std::string()) != "printer-result") {
            ++unaddressed_;
            return;
        }
        // Several events for one id are kept in arrival order. The benchmarks judge and time only
        // the first and count the rest as extra.
        events_[id].push_back({std::move(event), at});
    } catch (const std::exception&) {
        // Text that fails to parse as JSON is also counted as unaddressed.
        ++unaddressed_;
    }
}

std::optional<Clock::time_point> Desk::submittedAt(std::uint64_t printerId) const {
    const auto found = submitted_.find(printerId);
    if (found == submitted_.end()) return std::nullopt;
    return found->second;
}

// Unaddressed messages plus attention dialogs: both are output that no request asked for.
std::size_t Desk::strays() const { return unaddressed_ + host_.dialogs(); }

}  // namespace billing::bench
