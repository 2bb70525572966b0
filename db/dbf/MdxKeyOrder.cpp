#include "MdxKeyOrder.h"

#include <cstring>
#include <string>

#include "DbError.h"
#include "LittleEndian.h"

namespace db {
namespace {

// A BCD key as sign, decimal exponent and significant digits (no leading or trailing
// zeros); zero has no digits.
struct Decimal {
    bool negative = false;
    int exponent = 0;    // value = 0.d1d2d3... x 10^exponent
    std::string digits;  // '0'-'9'
};

Decimal decimalOf(BytesView key) {
    if (key.size() < 3)
        throw DbError("数値の索引キーの長さ " + std::to_string(key.size()) + " が不正です");
    Decimal d;
    d.exponent = static_cast<unsigned char>(key[0]) - 0x34;
    d.negative = (static_cast<unsigned char>(key[1]) & 0x80) != 0;
    for (std::size_t i = 2; i < key.size(); ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        for (const int nibble : {byte >> 4, byte & 0x0F}) {
            if (nibble > 9) throw DbError("数値の索引キーに数字でない BCD の桁があります");
            d.digits += static_cast<char>('0' + nibble);
        }
    }
    const std::size_t first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) return Decimal{};
    d.exponent -= static_cast<int>(first);
    d.digits.erase(0, first);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

int sign(int v) { return (v > 0) - (v < 0); }

// Orders two non-negative decimals by magnitude.
int compareMagnitude(const Decimal& a, const Decimal& b) {
    if (a.digits.empty() || b.digits.empty())
        return static_cast<int>(!a.digits.empty()) - static_cast<int>(!b.digits.empty());
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    return sign(a.digits.compare(b.digits));
}

int compareNumbers(BytesView a, BytesView b) {
    const Decimal x = decimalOf(a);
    const Decimal y = decimalOf(b);
    const bool xNeg = x.negative && !x.digits.empty();
    const bool yNeg = y.negative && !y.digits.empty();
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

int MdxKeyOrder::compare(const MdxTag& tag, BytesView a, BytesView b) {
    int order = 0;
    if (tag.keyType == 'N') {
        order = compareNumbers(a, b);
    } else if (tag.keyType == 'D') {
        const double x = dayOf(a);
        const double y = dayOf(b);
        order = (x > y) - (x < y);
    } else {
        order = sign(a.compare(b));  // std::string_view compares as unsigned char
    }
    return tag.descending ? -order : order;
}

int MdxKeyOrder::compareEntries(const MdxTag& tag, BytesView a, std::uint32_t recordA, BytesView b,
                                std::uint32_t recordB) {
    const int order = compare(tag, a, b);
    if (order != 0) return order;
    return (recordA > recordB) - (recordA < recordB);
}

}  // namespace db
