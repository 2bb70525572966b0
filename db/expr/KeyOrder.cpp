#include "KeyOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "DbError.h"
#include "LittleEndian.h"

namespace db {
namespace {

// A BCD key as sign, decimal exponent and significant digits (no leading or trailing
// zeros), the digits left in the key's nibbles: comparing keys allocates nothing, as a
// tree walk compares many. Zero has no digits.
struct Decimal {
    bool negative = false;
    int exponent = 0;       // value = 0.d1d2d3... x 10^exponent
    BytesView bcd;          // the key's digit bytes, two digits a byte, high nibble first
    std::size_t first = 0;  // the significant digits are nibbles first..end-1 of bcd
    std::size_t end = 0;

    std::size_t size() const { return end - first; }
    // Significant digit i (i < size()).
    int digit(std::size_t i) const {
        const std::size_t n = first + i;
        const auto byte = static_cast<unsigned char>(bcd[n / 2]);
        return n % 2 == 0 ? byte >> 4 : byte & 0x0F;
    }
};

// Whether every nibble of the 8 bytes in word is a decimal digit: a nibble above 9 carries
// into bit 4 when 6 is added to it.
bool allDigits(std::uint64_t word) {
    constexpr std::uint64_t kLow = 0x0F0F0F0F0F0F0F0Full;
    constexpr std::uint64_t kSix = 0x0606060606060606ull;
    constexpr std::uint64_t kCarry = 0x1010101010101010ull;
    return (((word & kLow) + kSix) & kCarry) == 0 && ((((word >> 4) & kLow) + kSix) & kCarry) == 0;
}

Decimal decimalOf(BytesView key) {
    if (key.size() < 3)
        throw DbError("数値の索引キーの長さ " + std::to_string(key.size()) + " が不正です");
    Decimal d;
    d.negative = (static_cast<unsigned char>(key[1]) & 0x80) != 0;
    d.bcd = key.substr(2);
    // Every digit is checked, 8 bytes at a time, then the rest one by one.
    std::size_t i = 0;
    bool digits = true;
    for (; i + 8 <= d.bcd.size() && digits; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, d.bcd.data() + i, sizeof word);
        digits = allDigits(word);
    }
    for (; i < d.bcd.size() && digits; ++i) {
        const auto byte = static_cast<unsigned char>(d.bcd[i]);
        digits = (byte >> 4) <= 9 && (byte & 0x0F) <= 9;
    }
    if (!digits) throw DbError("数値の索引キーに数字でない BCD の桁があります");
    std::size_t first = 0;
    while (first < d.bcd.size() && d.bcd[first] == 0) ++first;
    if (first == d.bcd.size()) return Decimal{};
    std::size_t last = d.bcd.size() - 1;
    while (d.bcd[last] == 0) --last;
    d.first = 2 * first + ((static_cast<unsigned char>(d.bcd[first]) >> 4) == 0 ? 1 : 0);
    d.end = 2 * last + ((static_cast<unsigned char>(d.bcd[last]) & 0x0F) == 0 ? 1 : 2);
    d.exponent = static_cast<unsigned char>(key[0]) - 0x34 - static_cast<int>(d.first);
    return d;
}

int sign(int v) { return (v > 0) - (v < 0); }

// Orders two non-negative decimals by magnitude.
int compareMagnitude(const Decimal& a, const Decimal& b) {
    if (a.size() == 0 || b.size() == 0)
        return static_cast<int>(a.size() != 0) - static_cast<int>(b.size() != 0);
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a.digit(i) != b.digit(i)) return a.digit(i) < b.digit(i) ? -1 : 1;
    return (a.size() > b.size()) - (a.size() < b.size());
}

int compareNumbers(BytesView a, BytesView b) {
    const Decimal x = decimalOf(a);
    const Decimal y = decimalOf(b);
    const bool xNeg = x.negative && x.size() != 0;
    const bool yNeg = y.negative && y.size() != 0;
    if (xNeg != yNeg) return xNeg ? -1 : 1;
    const int magnitude = compareMagnitude(x, y);
    return xNeg ? -magnitude : magnitude;
}

double dayOf(BytesView key) {
    double day = 0;
    if (key.size() < sizeof day) return 0;
    const std::uint64_t bits = LittleEndian::read64(key, 0);
    std::memcpy(&day, &bits, sizeof day);
    return day;
}

}  // namespace

int KeyOrder::compare(const KeyDescription& key, BytesView a, BytesView b) {
    int order = 0;
    if (key.keyType == 'N') {
        order = compareNumbers(a, b);
    } else if (key.keyType == 'D') {
        const double x = dayOf(a);
        const double y = dayOf(b);
        order = (x > y) - (x < y);
    } else {
        order = sign(a.compare(b));  // std::string_view compares as unsigned char
    }
    return key.descending ? -order : order;
}

int KeyOrder::compareEntries(const KeyDescription& key, BytesView a, std::uint32_t recordA,
                             BytesView b, std::uint32_t recordB) {
    const int order = compare(key, a, b);
    if (order != 0) return order;
    return (recordA > recordB) - (recordA < recordB);
}

}  // namespace db
