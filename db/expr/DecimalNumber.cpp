#include "DecimalNumber.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "NumberSyntax.h"

namespace db {
namespace {

constexpr int kMaxExponent = 100;

// a + b for digit strings of equal length (leading zeros allowed); may grow by one.
std::string addMagnitudes(const std::string& a, const std::string& b) {
    std::string out(a.size() + 1, '0');
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        const int sum = (a[i] - '0') + (b[i] - '0') + carry;
        out[i + 1] = static_cast<char>('0' + sum % 10);
        carry = sum / 10;
    }
    out[0] = static_cast<char>('0' + carry);
    return out;
}

// a - b for digit strings of equal length with a >= b.
std::string subtractMagnitudes(const std::string& a, const std::string& b) {
    std::string out(a.size(), '0');
    int borrow = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        int diff = (a[i] - '0') - (b[i] - '0') - borrow;
        borrow = diff < 0 ? 1 : 0;
        if (diff < 0) diff += 10;
        out[i] = static_cast<char>('0' + diff);
    }
    return out;
}

// Orders magnitudes given as digit strings without leading zeros.
int compareMagnitudes(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return (c > 0) - (c < 0);
}

// a x b for digit strings.
std::string multiplyMagnitudes(const std::string& a, const std::string& b) {
    std::vector<int> sums(a.size() + b.size(), 0);
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;) sums[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    std::string out(sums.size(), '0');
    int carry = 0;
    for (std::size_t k = sums.size(); k-- > 0;) {
        const int v = sums[k] + carry;
        out[k] = static_cast<char>('0' + v % 10);
        carry = v / 10;
    }
    return out;
}

}  // namespace

std::optional<DecimalNumber> DecimalNumber::parse(BytesView text) {
    if (NumberSyntax::of(text) == NumberSyntax::Form::Invalid) return std::nullopt;
    DecimalNumber n;
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-') n.negative_ = text[i++] == '-';
    bool point = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        n.digits_ += text[i];
        if (point) ++n.scale_;
    }
    if (i < text.size()) {
        const std::string exponent(text.substr(i + 1));
        const long e = std::strtol(exponent.c_str(), nullptr, 10);
        if (e > kMaxExponent || e < -kMaxExponent) return std::nullopt;
        n.scale_ -= static_cast<int>(e);
        if (n.scale_ < 0) {
            n.digits_.append(static_cast<std::size_t>(-n.scale_), '0');
            n.scale_ = 0;
        }
    }
    n.normalize();
    return n;
}

DecimalNumber DecimalNumber::ofInteger(long long value) {
    DecimalNumber n;
    n.negative_ = value < 0;
    // Digit by digit, so that the most negative value needs no negation.
    do {
        n.digits_.insert(n.digits_.begin(), static_cast<char>('0' + std::abs(value % 10)));
        value /= 10;
    } while (value != 0);
    n.normalize();
    return n;
}

void DecimalNumber::normalize() {
    const std::size_t first = digits_.find_first_not_of('0');
    digits_.erase(0, first == std::string::npos ? digits_.size() : first);
    if (digits_.empty()) negative_ = false;
}

DecimalNumber DecimalNumber::withScale(int scale) const {
    DecimalNumber n = *this;
    if (!n.digits_.empty()) n.digits_.append(static_cast<std::size_t>(scale - scale_), '0');
    n.scale_ = scale;
    return n;
}

bool DecimalNumber::isInteger() const {
    const std::size_t fraction =
        std::min<std::size_t>(static_cast<std::size_t>(scale_), digits_.size());
    return digits_.find_first_not_of('0', digits_.size() - fraction) == std::string::npos;
}

std::optional<long long> DecimalNumber::toInteger() const {
    if (!isInteger()) return std::nullopt;
    const std::size_t whole = digits_.size() > static_cast<std::size_t>(scale_)
                                  ? digits_.size() - static_cast<std::size_t>(scale_)
                                  : 0;
    if (whole > 18) return std::nullopt;
    long long value = 0;
    for (std::size_t i = 0; i < whole; ++i) value = value * 10 + (digits_[i] - '0');
    return negative_ ? -value : value;
}

DecimalNumber DecimalNumber::operator-() const {
    DecimalNumber n = *this;
    n.negative_ = !negative_;
    n.normalize();
    return n;
}

DecimalNumber operator+(const DecimalNumber& a, const DecimalNumber& b) {
    const int scale = std::max(a.scale_, b.scale_);
    DecimalNumber x = a.withScale(scale);
    DecimalNumber y = b.withScale(scale);
    const std::size_t width = std::max(x.digits_.size(), y.digits_.size());
    x.digits_.insert(0, width - x.digits_.size(), '0');
    y.digits_.insert(0, width - y.digits_.size(), '0');
    DecimalNumber sum;
    sum.scale_ = scale;
    if (x.negative_ == y.negative_) {
        sum.negative_ = x.negative_;
        sum.digits_ = addMagnitudes(x.digits_, y.digits_);
    } else if (x.digits_ >= y.digits_) {  // equal lengths: text order is number order
        sum.negative_ = x.negative_;
        sum.digits_ = subtractMagnitudes(x.digits_, y.digits_);
    } else {
        sum.negative_ = y.negative_;
        sum.digits_ = subtractMagnitudes(y.digits_, x.digits_);
    }
    sum.normalize();
    return sum;
}

DecimalNumber operator*(const DecimalNumber& a, const DecimalNumber& b) {
    DecimalNumber product;
    if (a.isZero() || b.isZero()) return product;
    product.negative_ = a.negative_ != b.negative_;
    product.digits_ = multiplyMagnitudes(a.digits_, b.digits_);
    product.scale_ = a.scale_ + b.scale_;
    product.normalize();
    return product;
}

std::optional<DecimalNumber> DecimalNumber::divideExactly(const DecimalNumber& a,
                                                          const DecimalNumber& b,
                                                          std::size_t maxDigits) {
    if (b.isZero()) return std::nullopt;
    // Both magnitudes as whole numbers over the same power of ten, then long division:
    // each step brings down the dividend's next digit, or a zero once they are used up
    // (each such zero moves the quotient's point one place to the right).
    const int scale = std::max(a.scale_, b.scale_);
    const std::string dividend = a.withScale(scale).digits_;
    const std::string divisor = b.withScale(scale).digits_;
    DecimalNumber q;
    q.negative_ = a.negative_ != b.negative_;
    std::string remainder;
    std::size_t significant = 0;
    for (std::size_t i = 0; i < dividend.size() || !remainder.empty(); ++i) {
        if (i >= dividend.size()) ++q.scale_;
        remainder += i < dividend.size() ? dividend[i] : '0';
        remainder.erase(0, std::min(remainder.find_first_not_of('0'), remainder.size()));
        int digit = 0;
        while (compareMagnitudes(remainder, divisor) >= 0) {
            const std::string padded =
                std::string(remainder.size() - divisor.size(), '0') + divisor;
            remainder = subtractMagnitudes(remainder, padded);
            remainder.erase(0, std::min(remainder.find_first_not_of('0'), remainder.size()));
            ++digit;
        }
        q.digits_ += static_cast<char>('0' + digit);
        if (significant > 0 || digit > 0) ++significant;
        // Past the dividend's digits every step adds a fraction digit: too many of them
        // means the quotient does not end within maxDigits.
        if (i >= dividend.size() && significant > maxDigits) return std::nullopt;
    }
    q.normalize();
    if (q.significantDigits().size() > maxDigits) return std::nullopt;
    return q;
}

int DecimalNumber::compare(const DecimalNumber& a, const DecimalNumber& b) {
    if (a.isNegative() != b.isNegative()) return a.isNegative() ? -1 : 1;
    const int scale = std::max(a.scale_, b.scale_);
    const int magnitude = compareMagnitudes(a.withScale(scale).digits_, b.withScale(scale).digits_);
    return a.isNegative() ? -magnitude : magnitude;
}

DecimalNumber DecimalNumber::rounded(int decimals) const {
    if (scale_ <= decimals) return *this;
    const auto cut = static_cast<std::size_t>(scale_ - decimals);
    DecimalNumber n;
    n.negative_ = negative_;
    n.scale_ = decimals;
    const bool up = cut <= digits_.size() && digits_[digits_.size() - cut] >= '5';
    n.digits_ = cut < digits_.size() ? digits_.substr(0, digits_.size() - cut) : "";
    if (up) {
        const std::string one = std::string(n.digits_.size(), '0');
        std::string padded = n.digits_;
        std::string unit = one;
        if (unit.empty()) {
            padded = "0";
            unit = "1";
        } else {
            unit.back() = '1';
        }
        n.digits_ = addMagnitudes(padded, unit);
    }
    n.normalize();
    return n;
}

std::string DecimalNumber::fixedText(int decimals) const {
    const DecimalNumber r = rounded(decimals).withScale(std::max(decimals, 0));
    std::string digits = r.digits_;
    const auto places = static_cast<std::size_t>(std::max(decimals, 0));
    if (digits.size() < places + 1) digits.insert(0, places + 1 - digits.size(), '0');
    std::string text = negative_ ? "-" : "";
    text += digits.substr(0, digits.size() - places);
    if (places > 0) text += "." + digits.substr(digits.size() - places);
    return text;
}

std::string DecimalNumber::significantDigits() const {
    const std::size_t last = digits_.find_last_not_of('0');
    return last == std::string::npos ? std::string() : digits_.substr(0, last + 1);
}

int DecimalNumber::pointPosition() const {
    if (digits_.empty()) return 0;
    return static_cast<int>(digits_.size()) - scale_;
}

}  // namespace db
