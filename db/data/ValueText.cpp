/*
 * Turns column values into text and text back into values. format picks the form by the kind of
 * value, and describe falls back on it for kinds other than text and blobs. The parsers trim
 * blanks, check the form and then convert, and they answer nullopt instead of returning a partly
 * read value. No state is kept between calls.
 */
#include "ValueText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "AsciiText.h"
#include "Codepage.h"
#include "NumberSyntax.h"

namespace db {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string formatDate(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", d.year, d.month, d.day);
    return buf;
}

// Reads exactly n digits at text[pos...] as a number.
std::optional<int> digits(BytesView text, std::size_t pos, std::size_t n) {
    // The caller must have checked the length, as text[i] is read without a bounds check. Signs
    // and blanks are refused like other non-digits.
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!isDigit(text[i])) return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

Bytes ValueText::formatDouble(double value) {
    if (value == 0) return "0";  // also -0
    // Large enough for the plain form of the largest double, which has 309 digits.
    char buf[512];
    // Shortest round-trip digits in plain notation; very large or very small
    // magnitudes fall back to the shortest form with an exponent.
    auto plain = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    // 1e20 takes 21 characters and stays plain; 1e40 would take 41 and comes out as "1e+40" below.
    if (plain.ec == std::errc() && plain.ptr - buf <= 32) return Bytes(buf, plain.ptr);
    auto general = std::to_chars(buf, buf + sizeof buf, value);
    return Bytes(buf, general.ptr);
}

Bytes ValueText::format(const Value& value) {
    return std::visit(
        [](const auto& v) -> Bytes {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {};
            } else if constexpr (std::is_same_v<T, Text> || std::is_same_v<T, Blob>) {
                return v.bytes;
            } else if constexpr (std::is_same_v<T, double>) {
                return formatDouble(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "True" : "False";
            } else if constexpr (std::is_same_v<T, Date>) {
                return formatDate(v);
            } else {
                // Only the date-time is left for this branch. The leading blank in the format
                // separates the time from the date put before it.
                char buf[32];
                std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", v.hour, v.minute, v.second);
                return formatDate(v.date) + buf;
            }
        },
        value);
}

const char* ValueText::kindName(const Value& value) {
    // The names stand in the order of Value's alternatives, because index() selects them; a change
    // to that order must be made here too.
    static constexpr const char* kNames[] = {"Null",    "Text",    "Blob", "Float",
                                             "Integer", "Boolean", "Date", "DateTime"};
    return kNames[value.index()];
}

std::string ValueText::describe(const Value& value) {
    // The limit counts the stored bytes, before decoding: 60 bytes are quoted, 61 are described by
    // their length alone.
    if (const auto* t = std::get_if<Text>(&value); t != nullptr && t->bytes.size() <= 60) {
        // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + text.
        std::string quoted = "'";
        quoted += displayBytes(t->bytes);
        quoted += '\'';
        return quoted;
    }
    if (const auto* t = std::get_if<Text>(&value))
        return std::to_string(t->bytes.size()) + " バイトの文字列";
    if (const auto* b = std::get_if<Blob>(&value))
        return std::to_string(b->bytes.size()) + " バイトのバイナリ";
    return format(value);
}

std::optional<double> ValueText::parseDouble(BytesView text) {
    text = AsciiText::trim(text, Padding::Blanks);
    // Check the form first: from_chars alone would also take "inf", "nan" and hex.
    if (NumberSyntax::of(text) == NumberSyntax::Form::Invalid) return std::nullopt;
    // from_chars does not take a leading '+', so either sign is skipped here and a minus is
    // applied on return: "-0.5" is read as 0.5 and negated. front() needs at least one character,
    // which the form check has to ensure.
    const std::size_t start = text.front() == '+' || text.front() == '-' ? 1 : 0;
    double v = 0;
    auto r = std::from_chars(text.data() + start, text.data() + text.size(), v);
    // A well-formed number can still be out of range: "1e999" ends here.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return text.front() == '-' ? -v : v;
}

std::optional<std::int64_t> ValueText::parseInteger(BytesView text) {
    text = AsciiText::trim(text, Padding::Blanks);
    if (NumberSyntax::of(text) != NumberSyntax::Form::Integer) return std::nullopt;
    // The minus stays in the text so that -9223372036854775808 can be read; its digits without the
    // sign exceed the int64 range.
    if (text.front() == '+') text.remove_prefix(1);  // from_chars takes only '-'
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // 9223372036854775808 is one too large and gives nullopt, not a wrapped number.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<bool> ValueText::parseBool(BytesView text) {
    text = AsciiText::trim(text, Padding::Blanks);
    // The whole text must match: "Tr" and "1" are in neither list and give nullopt.
    for (BytesView t : {"T", "Y", "True"}) {
        if (AsciiText::equalsIgnoreCase(text, t)) return true;
    }
    for (BytesView f : {"F", "N", "False"}) {
        if (AsciiText::equalsIgnoreCase(text, f)) return false;
    }
    return std::nullopt;
}

std::optional<Date> ValueText::parseDate(BytesView text) {
    text = AsciiText::trim(text, Padding::Blanks);
    std::optional<int> y, m, d;
    if (text.size() == 8) {
        // "20240229" splits into 2024, 2 and 29.
        y = digits(text, 0, 4), m = digits(text, 4, 2), d = digits(text, 6, 2);
    } else if (text.size() == 10 && text[4] == text[7] && (text[4] == '/' || text[4] == '-')) {
        y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    }
    if (!y || !m || !d) return std::nullopt;
    Date date{*y, *m, *d};
    // Digits alone would let "20241332" through, with month 13 and day 32.
    if (!date.isValid()) return std::nullopt;
    return date;
}

bool ValueText::isBlank(BytesView text) { return AsciiText::isBlank(text, Padding::Blanks); }

}  // namespace db
