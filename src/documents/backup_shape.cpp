#include "documents/backup_shape.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "util/json.h"

namespace billing {
namespace {

// Past this many decimal places a number may not fit in a double, which the
// JSON library refuses; the scan leaves such numbers to it.
constexpr long kSafeMagnitude = 300;

enum class Member : std::uint8_t { none, other, object, array };

// Eight bytes at a time: a backup is mostly short strings and numbers, where
// a branch per byte costs more than the bytes themselves.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Eight bytes with the first in the lowest place, whatever the machine's
// byte order: borrows then run from earlier bytes to later ones, so the
// lowest flag of a mask below is always a true one.
std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Where the first flagged byte stands; flags are the high bits of the bytes.
int firstFlagged(std::uint64_t mask) { return std::countr_zero(mask) / 8; }

// High bit set in every byte above `n` (n < 128); exact per byte.
constexpr std::uint64_t bytesAbove(std::uint64_t word, std::uint8_t n) {
    return ((word + kOnes * (127 - n)) | word) & kHighs;
}

// High bit set in the first zero byte; bytes after it may be flagged as well.
constexpr std::uint64_t firstZeroByte(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Bytes a string cannot hold as they are: the quote, the backslash, control
// characters and the start of a multi-byte sequence. The first flag is exact.
constexpr std::uint64_t notPlain(std::uint64_t word) {
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    return control | firstZeroByte(word ^ (kOnes * '"')) | firstZeroByte(word ^ (kOnes * '\\')) | (word & kHighs);
}

// Bytes that are not decimal digits, exact per byte.
constexpr std::uint64_t notDigit(std::uint64_t word) { return bytesAbove(word ^ (kOnes * '0'), 9); }

// Bytes a string may hold as they are: printable ASCII but the quote and the
// backslash; for the last few bytes of the text, taken one at a time.
constexpr auto kPlainInString = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// The containers entered, on the stack: one past the parser's bound is as
// deep as the scan goes before it leaves the text to the parser.
class Open {
public:
    void push_back(std::uint8_t c) { kinds_[size_++] = c; }
    void pop_back() { --size_; }
    std::uint8_t back() const { return kinds_[size_ - 1]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::array<std::uint8_t, kMaxJsonDepth + 1> kinds_{};
    std::size_t size_ = 0;
};

class Scan {
public:
    explicit Scan(ByteView bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    BackupShape run() {
        skipSpace();
        if (p_ == end_ || *p_ != '{') return BackupShape::unsure;
        Open open;  // '{' or '[' for each container entered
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
        while (p_ != end_ && *p_ <= ' ' && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // The readers of strings and numbers are forced into the one loop of the
    // scan: a call per token costs about a tenth of its time.

    // Skips a run of digits; returns how many.
    [[gnu::always_inline]] long digits() {
        const std::uint8_t* start = p_;
        while (end_ - p_ >= 8) {
            const std::uint64_t others = notDigit(load8(p_));
            if (others != 0) {
                p_ += firstFlagged(others);
                return p_ - start;
            }
            p_ += 8;
        }
        while (p_ != end_ && isDigit(*p_)) ++p_;
        return p_ - start;
    }

    bool literal(const char* word) {
        const std::size_t size = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, word, size) != 0) return false;
        p_ += size;
        return true;
    }

    static bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

    [[gnu::always_inline]] bool number() {
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_) return false;
        long whole = 0;
        if (*p_ == '0') {
            ++p_;
            whole = 1;
        } else if (isDigit(*p_)) {
            whole = digits();
        } else {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (digits() == 0) return false;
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
        return whole + exponent <= kSafeMagnitude;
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
    [[gnu::always_inline]] bool string(bool* escaped) {
        ++p_;
        while (true) {
            std::uint8_t c = 0;
            if (end_ - p_ >= 8) {
                const std::uint64_t word = load8(p_);
                const std::uint64_t special = notPlain(word);
                if (special == 0) {
                    p_ += 8;
                    continue;
                }
                const int at = firstFlagged(special);
                p_ += at;
                c = static_cast<std::uint8_t>(word >> (8 * at));
            } else {
                while (p_ != end_ && kPlainInString[*p_]) ++p_;
                if (p_ == end_) return false;
                c = *p_;
            }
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

BackupShape scanBackupShape(ByteView bytes) noexcept { return Scan(bytes).run(); }

}  // namespace billing
