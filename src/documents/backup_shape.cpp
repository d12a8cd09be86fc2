#include "documents/backup_shape.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/json.h"

namespace billing {
namespace {

// Past this many decimal places a number may not fit in a double, which the
// JSON library refuses; the scan leaves such numbers to it.
constexpr long kSafeMagnitude = 300;

enum class Member : std::uint8_t { none, other, object, array };

// Bytes a string may hold as they are: printable ASCII but the quote and the
// backslash. One table look-up per byte keeps the scan near memory speed.
constexpr auto kPlainInString = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

class Scan {
public:
    explicit Scan(ByteView bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    BackupShape run() {
        skipSpace();
        if (p_ == end_ || *p_ != '{') return BackupShape::unsure;
        std::vector<std::uint8_t> open;  // '{' or '[' for each container entered
        open.reserve(64);
        int topKey = -1;  // which shape member the current top-level key names, -1 for another
        Member shape[3] = {Member::none, Member::none, Member::none};

    value:
        if (p_ == end_) return BackupShape::unsure;
        if (open.size() == 1 && topKey >= 0) {
            shape[topKey] = *p_ == '{' ? Member::object : *p_ == '[' ? Member::array : Member::other;
        }
        switch (*p_) {
            case '{':
                open.push_back('{');
                if (open.size() > kMaxJsonDepth) return BackupShape::unsure;
                ++p_;
                skipSpace();
                if (p_ != end_ && *p_ == '}') {
                    ++p_;
                    open.pop_back();
                    goto after;
                }
                goto key;
            case '[':
                open.push_back('[');
                if (open.size() > kMaxJsonDepth) return BackupShape::unsure;
                ++p_;
                skipSpace();
                if (p_ != end_ && *p_ == ']') {
                    ++p_;
                    open.pop_back();
                    goto after;
                }
                goto value;
            case '"':
                if (!string(nullptr)) return BackupShape::unsure;
                goto after;
            case 't':
                if (!literal("true")) return BackupShape::unsure;
                goto after;
            case 'f':
                if (!literal("false")) return BackupShape::unsure;
                goto after;
            case 'n':
                if (!literal("null")) return BackupShape::unsure;
                goto after;
            default:
                if (!number()) return BackupShape::unsure;
                goto after;
        }

    key:
        if (p_ == end_ || *p_ != '"') return BackupShape::unsure;
        {
            const std::uint8_t* start = p_ + 1;
            bool escaped = false;
            if (!string(&escaped)) return BackupShape::unsure;
            if (open.size() == 1) {
                // An escaped key could spell "settings" another way: the library decides.
                if (escaped) return BackupShape::unsure;
                topKey = keyIndex(start, static_cast<std::size_t>(p_ - 1 - start));
            }
        }
        skipSpace();
        if (p_ == end_ || *p_ != ':') return BackupShape::unsure;
        ++p_;
        skipSpace();
        goto value;

    after:
        skipSpace();
        if (open.empty()) {
            if (p_ != end_) return BackupShape::unsure;
            const bool fits = shape[0] == Member::object && shape[1] == Member::array && shape[2] == Member::array;
            return fits ? BackupShape::valid : BackupShape::unsure;
        }
        if (p_ == end_) return BackupShape::unsure;
        if (*p_ == ',') {
            ++p_;
            skipSpace();
            if (open.back() == '{') goto key;
            goto value;
        }
        if (*p_ != (open.back() == '{' ? '}' : ']')) return BackupShape::unsure;
        ++p_;
        open.pop_back();
        goto after;
    }

private:
    static int keyIndex(const std::uint8_t* key, std::size_t size) {
        static constexpr const char* names[3] = {"settings", "items", "invoices"};
        for (int i = 0; i < 3; ++i) {
            if (std::strlen(names[i]) == size && std::memcmp(names[i], key, size) == 0) return i;
        }
        return -1;
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(const char* word) {
        const std::size_t size = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, word, size) != 0) return false;
        p_ += size;
        return true;
    }

    static bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

    bool number() {
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_) return false;
        long digits = 0;
        if (*p_ == '0') {
            ++p_;
            digits = 1;
        } else if (isDigit(*p_)) {
            while (p_ != end_ && isDigit(*p_)) ++p_, ++digits;
        } else {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        long exponent = 0;
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            bool negative = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) {
                if (exponent < 100'000) exponent = exponent * 10 + (*p_ - '0');
                ++p_;
            }
            if (negative) exponent = -exponent;
        }
        return digits + exponent <= kSafeMagnitude;
    }

    int hex4() {
        if (end_ - p_ < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t c = *p_++;
            const int digit = isDigit(c) ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // One well-formed UTF-8 sequence of two to four bytes (Unicode's table of
    // well-formed sequences: no overlong forms, no surrogates, nothing past U+10FFFF).
    bool multiByte() {
        const std::uint8_t lead = *p_;
        int count = 0;
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (end_ - p_ <= count) return false;
        if (p_[1] < lo || p_[1] > hi) return false;
        for (int i = 2; i <= count; ++i) {
            if (p_[i] < 0x80 || p_[i] > 0xBF) return false;
        }
        p_ += count + 1;
        return true;
    }

    // At the opening quote; leaves p_ after the closing one.
    bool string(bool* escaped) {
        ++p_;
        while (true) {
            while (p_ != end_ && kPlainInString[*p_]) ++p_;
            if (p_ == end_) return false;
            const std::uint8_t c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!multiByte()) return false;
                continue;
            }
            // A backslash.
            if (escaped != nullptr) *escaped = true;
            if (++p_ == end_) return false;
            const std::uint8_t e = *p_++;
            if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') continue;
            if (e != 'u') return false;
            const int unit = hex4();
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // The library wants the second half right behind the first.
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                p_ += 2;
                const int low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) return false;
            }
        }
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

}  // namespace

BackupShape scanBackupShape(ByteView bytes) noexcept {
    try {
        return Scan(bytes).run();
    } catch (...) {
        return BackupShape::unsure;  // out of memory for a very deep nesting
    }
}

}  // namespace billing
