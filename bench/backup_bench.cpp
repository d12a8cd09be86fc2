#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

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
    for (int n = 0;; ++n) {
        std::string invoice = R"({"no":)" + std::to_string(n) + R"(,"date":"2026-12-13T10:00:00Z","customer":"Walk-in ₹","lines":[)";
        for (int l = 0; l < 4; ++l) {
            if (l > 0) invoice += ',';
            invoice += R"({"item":")" + std::to_string(random() % 5000) + R"(","qty":)" + std::to_string(1 + random() % 9) +
                       R"(,"rate":)" + std::to_string(random() % 50000 / 100.0) + "}";
        }
        invoice += R"(],"total":)" + std::to_string(random() % 900000 / 100.0) + "}";
        if (text.size() + invoice.size() + 1 + tail.size() > size) break;
        if (n > 0) text += ',';
        text += invoice;
    }
    text += tail;
    text.append(size - text.size(), ' ');  // exactly the limit
    return text;
}

std::string encode(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           (left == 2 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace

void benchBackup() {
    namespace fs = std::filesystem;
    const fs::path downloads = fs::temp_directory_path() / ("billing-bench-" + std::to_string(::getpid()));
    fs::create_directories(downloads);
    const std::string business = businessOfSize(billing::kMaxBackupBytes);
    const billing::Bytes bytes(business.begin(), business.end());
    const billing::Json request = {
        {"name", "TavrinBilling-backup-before-business-reset-2026-12-13T10-00-00-000Z-bench.json"},
        {"base64", encode(business)}};
    const fs::path stored = downloads / "TavrinBilling" / request["name"].get<std::string>();

    std::size_t sink = 0;
    const double backup = bestSeconds([&] {
        const billing::Json reply = billing::saveSafetyBackup(request, [] {}, [&] { return downloads; });
        sink += reply["bytes"].get<std::size_t>();
        fs::remove(stored);
    });

    // The least any verified save can do: the same bytes written, flushed,
    // read back and hashed.
    const fs::path raw = downloads / "raw.json";
    const double recipe = bestSeconds([&] {
        const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        sink += static_cast<std::size_t>(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
        const billing::Bytes back = billing::readWholeFile(raw, billing::kMaxBackupBytes);
        sink += billing::sha256Digest(back)[0];
        fs::remove(raw);
    });
    // Where the time goes, step by step.
    const std::string& base64 = request["base64"].get_ref<const std::string&>();
    const double decode = bestSeconds([&] { sink += billing::decodeBase64(base64).size(); });
    const double scan = bestSeconds([&] { sink += billing::scanBackupShape(bytes) == billing::BackupShape::valid; });
    const double digest = bestSeconds([&] { sink += billing::sha256Digest(bytes)[0]; });
    fs::create_directories(downloads / "TavrinBilling");
    const double create = bestSeconds([&] {
        sink += billing::writeNewFile(stored, bytes) == billing::NewFileWrite::written;
        fs::remove(stored);
    });
    const double readBack = bestSeconds([&] {
        const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        sink += static_cast<std::size_t>(::write(fd, bytes.data(), bytes.size()));
        ::close(fd);
        sink += billing::sha256Digest(billing::readWholeFile(raw, billing::kMaxBackupBytes))[0];
    });
    fs::remove_all(downloads);

    std::printf("safety backup of %zu bytes end to end: %.3f s\n", bytes.size(), backup);
    std::printf("write + fsync + read + SHA-256 of the same bytes: %.3f s\n", recipe);
    std::printf("  of which: base64 decode %.3f s, shape scan %.3f s, SHA-256 %.3f s, new file written and flushed %.3f s,"
                " write + read back + SHA-256 without flush %.3f s\n", decode, scan, digest, create, readBack);
    std::printf("safety backup vs raw recipe: %.2fx (target at most 1.5x)\n", backup / recipe);
    if (sink == 0) std::printf("\n");
}
