#include "IndexKey.h"

#include <cstring>
#include <string>

#include "DbError.h"
#include "LittleEndian.h"

namespace db {
namespace {

constexpr std::size_t kBcdLength = 12;
constexpr std::size_t kBcdDigits = 20;
constexpr int kPointBase = 0x34;

// The digit count of form for a value of significant digits (no leading or trailing
// zeros) and point position point (value = 0.d1d2... x 10^point).
int countFor(IndexKey::DigitCount form, int significant, int point, int fieldWidth) {
    switch (form) {
        case IndexKey::DigitCount::FieldWidth:
            return fieldWidth;
        case IndexKey::DigitCount::ValueDigits:
            // As the value is written: its whole digits, or from the first significant
            // digit to the last, counting the zeros after the point of a value below 1.
            if (significant == 0) return 0;
            if (point >= significant) return point;
            return point > 0 ? significant : significant - point;
        case IndexKey::DigitCount::EvenDigits:
            return (significant + 1) / 2 * 2;
    }
    return fieldWidth;
}

}  // namespace

Bytes IndexKey::character(BytesView value, std::size_t keyLength) {
    if (value.size() > keyLength)
        throw DbError("キーの値 (" + std::to_string(value.size()) + " バイト) がキーの長さ " +
                      std::to_string(keyLength) + " バイトを越えています");
    Bytes key(value);
    key.resize(keyLength, ' ');
    return key;
}

Bytes IndexKey::number(const DecimalNumber& value, int digitCount) {
    const std::string digits = value.significantDigits();
    const int point = value.pointPosition();
    if (digits.size() > kBcdDigits)
        throw DbError("数 " + value.fixedText(0) +
                      " の有効数字が 20 桁を越え、数値キーにできません");
    if (kPointBase + point < 0 || kPointBase + point > 0xFF)
        throw DbError("数の桁が数値キーに収まりません");
    if (digitCount < 0 || digitCount > 31)
        throw DbError("数値キーの桁数 " + std::to_string(digitCount) + " が 0 から 31 の外です");
    Bytes key(kBcdLength, '\0');
    key[0] = static_cast<char>(kPointBase + point);
    key[1] = static_cast<char>((digitCount << 2) | 0x01 | (value.isNegative() ? 0x80 : 0));
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int digit = digits[i] - '0';
        char& byte = key[2 + i / 2];
        byte =
            static_cast<char>(static_cast<unsigned char>(byte) | (i % 2 == 0 ? digit << 4 : digit));
    }
    return key;
}

int IndexKey::digitCount(DigitCount form, const DecimalNumber& value, int fieldWidth) {
    if (form == DigitCount::FieldWidth) return fieldWidth;  // the digits are not needed
    return countFor(form, static_cast<int>(value.significantDigits().size()), value.pointPosition(),
                    fieldWidth);
}

bool IndexKey::hasDigitCount(BytesView key, DigitCount form, int fieldWidth) {
    if (key.size() != kBcdLength) return false;
    // The significant digits run from the first nibble to the last non-zero one.
    int significant = 0;
    for (std::size_t i = 0; i < kBcdDigits; ++i) {
        const auto byte = static_cast<unsigned char>(key[2 + i / 2]);
        const int digit = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
        if (digit > 9) return false;
        if (digit != 0) significant = static_cast<int>(i) + 1;
    }
    const int point = static_cast<unsigned char>(key[0]) - kPointBase;
    const int stored = (static_cast<unsigned char>(key[1]) >> 2) & 0x1F;
    return stored == countFor(form, significant, point, fieldWidth);
}

Bytes IndexKey::date(std::int64_t julianDay) {
    const auto day = static_cast<double>(julianDay);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &day, sizeof bits);
    Bytes key(8, '\0');
    LittleEndian::write64(key.data(), bits);
    return key;
}

}  // namespace db
