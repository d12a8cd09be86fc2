/*
 * Times the safety backup of a business exactly at the backup size limit against the least work
 * any verified save of the same bytes needs on the same file system. The business is built as
 * compact JSON padded to kMaxBackupBytes, then base64-encoded into a save request. Each round runs
 * the backup, the raw recipe read back in pieces and the recipe read back whole, one after
 * another. Each written file is removed before the next step, because the recipe opens with
 * O_EXCL. Decode, shape scan, digest and file creation are then timed alone.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "bridge/protocol.h"
#include "documents/backup.h"
#include "documents/backup_shape.h"
#include "util/files.h"
#include "util/text.h"

namespace {

// A business the size of the limit: settings, a catalogue and many invoices
// with their lines, as the page writes it (compact JSON).
std::string businessOfSize(std::size_t size) {
    // A fixed seed, so every run builds the same bytes.
    std::mt19937 random(7);
    std::string text = R"({"settings":{"shop":"Sharma General Store","gst":true,"currency":"INR"},"items":[)";
    for (int i = 0; i < 5000; ++i) {
        if (i > 0) text += ',';
        text += R"({"id":")" + std::to_string(i) + R"(","name":"Item )" + std::to_string(random() % 100000) +
                R"(","price":)" + std::to_string(random() % 50000 / 100.0) + R"(,"stock":)" +
                std::to_string(random() % 500) + "}";
    }
    text += R"(],"invoices":[)";
    const std::string tail = "]}";
    // Invoices go in until the next one would overflow; the loop only ends through the break.
    for (int n = 0;; ++n) {
        std::string invoice = R"({"no":)" + std::to_string(n) + R"(,"date":"2026-12-13T10:00:00Z","customer":"Walk-in ₹","lines":[)";
        for (int l = 0; l < 4; ++l) {
            if (l > 0) invoice += ',';
            invoice += R"({"item":")" + std::to_string(random() % 5000) + R"(","qty":)" + std::to_string(1 + random() % 9) +
                       R"(,"rate":)" + std::to_string(random() % 50000 / 100.0) + "}";
        }
        invoice += R"(],"total":)" + std::to_string(random() % 900000 / 100.0) + "}";
        // The 1 is the comma that precedes the invoice. For example, with 999,900 bytes so far, a
        // 150-byte invoice and the two-byte tail, 1,000,053 exceeds a 1,000,000 limit, so the loop
        // stops.
        if (text.size() + invoice.size() + 1 + tail.size() > size) break;
        if (n > 0) text += ',';
        text += invoice;
    }
    text += tail;
    // Trailing spaces are valid JSON whitespace and bring the length to exactly size. This assumes
    // size is at least the catalogue plus the tail.
    text.append(size - text.size(), ' ');  // exactly the limit
    return text;
}

// Standard base64 with '=' padding, for the request's base64 field.
std::string encode(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters per started group of three bytes, so 10 bytes reserve 16.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, which are read as four 6-bit alphabet indices.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        // One or two leftover bytes, with the missing low byte counted as zero.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           (left == 2 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        // One leftover byte ends in "==" and two end in a single "=".
        out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Median and spread of a series of rounds.
struct Figures {
    std::vector<double> seconds;

    // Sorts a copy so that seconds keeps round order, which the back() calls in benchBackup rely
    // on. An even count takes the mean of the middle pair, so {1,2,3,4} gives 2.5. It needs at
    // least one value.
    double median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double least() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double most() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

// Records every round, unlike bestSeconds, which keeps only the minimum.
template <class Fn>
void timeRound(Figures& figures, Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    figures.seconds.push_back(took.count());
}

// The least any verified save of these bytes can do, on the same file system:
// a new file written with one call, fsync'd and closed, read back and hashed
// with OpenSSL's SHA-256. Read back in pieces that stay in the cache, as the
// backup does, or whole with one call into a fresh buffer.
std::uint8_t rawRecipe(const std::filesystem::path& file, const billing::Bytes& bytes, bool inPieces) {
    // O_EXCL refuses an existing file. Any failed open, short single write or failed fsync aborts
    // the benchmark.
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(out) != 0) {
        std::abort();
    }
    ::close(out);
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (in < 0 || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) std::abort();
    // 1 << 19 is 524,288 bytes per read; otherwise one read of the whole size.
    const std::size_t piece = inPieces ? std::size_t{1} << 19 : bytes.size();
    // The buffer is left uninitialised, so no time goes on zeroing it.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(piece);
    std::size_t total = 0;
    ssize_t got = 0;
    while ((got = ::read(in, buffer.get(), piece)) > 0) {
        total += static_cast<std::size_t>(got);
        EVP_DigestUpdate(context, buffer.get(), static_cast<std::size_t>(got));
    }
    ::close(in);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The read-back must match the size written exactly.
    if (total != bytes.size() || EVP_DigestFinal_ex(context, digest, &length) != 1) std::abort();
    EVP_MD_CTX_free(context);
    // The first digest byte only feeds the caller's sink.
    return digest[0];
}

// The first field of /proc/loadavg; -1 is printed if the file cannot be opened.
double loadAverage() {
    double load = -1;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

void printFigures(const char* what, const Figures& figures) {
    std::printf("  %-46s median %7.1f ms  (least %6.1f, most %6.1f)\n", what, figures.median() * 1e3,
                figures.least() * 1e3, figures.most() * 1e3);
}

}  // namespace

// rounds must be at least 1, since every Figures is asked for a median.
void benchBackup(int rounds) {
    namespace fs = std::filesystem;
    // Beside the build, on the disk the user's Downloads folder would be on
    // (a temporary folder may be memory, where fsync costs nothing).
    const fs::path downloads = fs::current_path() / ("billing-bench-" + std::to_string(::getpid()));
    fs::create_directories(downloads / "TavrinBilling");
    // Exactly the backup size limit, because the builder pads to it.
    const std::string business = businessOfSize(billing::kMaxBackupBytes);
    const billing::Bytes bytes(business.begin(), business.end());
    const billing::Json request = {
        {"name", "TavrinBilling-backup-before-business-reset-2026-12-13T10-00-00-000Z-bench.json"},
        {"base64", encode(business)}};
    const fs::path stored = downloads / "TavrinBilling" / request["name"].get<std::string>();
    const fs::path raw = downloads / "TavrinBilling" / "raw.json";
    // A reference into request, which stays unchanged for the whole function.
    const std::string& base64 = request["base64"].get_ref<const std::string&>();

    // The backup and the recipe take turns, so a busy moment on the machine
    // falls on both alike; each round's ratio is kept as well.
    Figures backup, recipe, wholeRecipe, ratio, decode, scan, digest, create;
    std::size_t sink = 0;
    const double loadBefore = loadAverage();
    for (int round = 0; round < rounds; ++round) {
        // The reply's byte count goes into sink, so the save cannot be skipped as unused.
        timeRound(backup, [&] {
            const billing::Json reply = billing::saveSafetyBackup(request, [] {}, [&] { return downloads; });
            sink += reply["bytes"].get<std::size_t>();
        });
        // The next backup and the timed writeNewFile both need this path free.
        fs::remove(stored);
        timeRound(recipe, [&] { sink += rawRecipe(raw, bytes, true); });
        fs::remove(raw);
        // This pairs the last backup with the last recipe, so it must follow those two rounds
        // directly.
        ratio.seconds.push_back(backup.seconds.back() / recipe.seconds.back());
        timeRound(wholeRecipe, [&] { sink += rawRecipe(raw, bytes, false); });
        fs::remove(raw);
        // Where the time goes, step by step.
        timeRound(decode, [&] { sink += billing::decodeBase64(base64).size(); });
        timeRound(scan, [&] { sink += billing::scanBackupShape(bytes) == billing::BackupShape::valid; });
        timeRound(digest, [&] { sink += billing::sha256Digest(bytes)[0]; });
        // Writes to the same path the backup used, which is removed again just after.
        timeRound(create, [&] { sink += billing::writeNewFile(stored, bytes) == billing::NewFileWrite::written; });
        fs::remove(stored);
    }
    const double loadAfter = loadAverage();
    // Removes the scratch folder and everything the rounds left in it.
    fs::remove_all(downloads);

    std::printf("safety backup of %zu bytes, %d rounds (load average %.2f before, %.2f after):\n", bytes.size(),
                rounds, loadBefore, loadAfter);
    printFigures("end to end", backup);
    printFigures("write + fsync + read + SHA-256 (raw recipe)", recipe);
    printFigures("the same, read back whole into a fresh buffer", wholeRecipe);
    std::printf("  of which, alone:\n");
    printFigures("base64 decode", decode);
    printFigures("shape scan", scan);
    printFigures("SHA-256", digest);
    std::printf("  %-46s median %7.1f ms\n", "new file written and flushed", create.median() * 1e3);
    // The ratio of the medians and the median of the per-round ratios can differ; the range shows
    // the spread across rounds.
    std::printf("safety backup vs raw recipe: %.2fx of the medians, %.2fx median of the rounds (%.2f..%.2f)"
                " (target at most 1.5x); %.2fx against the recipe that reads whole\n",
                backup.median() / recipe.median(), ratio.median(), ratio.least(), ratio.most(),
                backup.median() / wholeRecipe.median());
    // Keeps the summed results observable.
    if (sink == 0) std::printf("\n");
}
