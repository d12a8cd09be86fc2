#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "bench.h"
#include "util/text.h"

namespace {


std::string randomBase64(std::size_t chars) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937_64 random(12345);
    std::string text(chars, 'A');
    for (std::size_t i = 0; i < chars; i += 8) {
        std::uint64_t bits = random();
        for (std::size_t k = i; k < i + 8 && k < chars; ++k, bits >>= 6) text[k] = kAlphabet[bits & 63];
    }
    return text;
}

}  // namespace

void benchBase64() {
    const std::size_t size = billing::kMaxBase64Chars;
    const std::string text = randomBase64(size);

    std::size_t sink = 0;
    const double decode = bestSeconds([&] {
        const billing::Bytes out = billing::decodeBase64(text);
        sink += out.size() + out[out.size() / 2];
    });

    // The decoder hands back a new buffer, so the copy gets a new one too: both
    // pay for the fresh pages of their output.
    const double copy = bestSeconds([&] {
        const std::unique_ptr<char[]> target(new char[size]);
        std::memcpy(target.get(), text.data(), size);
        sink += static_cast<unsigned char>(target[size / 2]);
    });

    // For the record: a copy into pages that are already mapped and warm.
    const std::unique_ptr<char[]> warm(new char[size]);
    std::memset(warm.get(), 0, size);
    const double warmCopy = bestSeconds([&] {
        std::memcpy(warm.get(), text.data(), size);
        sink += static_cast<unsigned char>(warm[size / 2]);
    });

    const double mb = static_cast<double>(size) / 1e6;
    std::printf("base64 decode %zu chars: %.3f s (%.0f MB/s)\n", size, decode, mb / decode);
    std::printf("memcpy %zu bytes: %.3f s (%.0f MB/s)\n", size, copy, mb / copy);
    std::printf("memcpy %zu bytes into a warm buffer: %.3f s (%.0f MB/s)\n", size, warmCopy, mb / warmCopy);
    std::printf("base64 decode vs memcpy: %.2fx\n", copy / decode);
    std::printf("base64 decode vs memcpy into a warm buffer: %.2fx\n", warmCopy / decode);
    if (sink == 0) std::printf("\n");  // keeps the work observable
}
