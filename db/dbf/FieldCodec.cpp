#include "FieldCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "AsciiText.h"
#include "DbError.h"
#include "LittleEndian.h"
#include "NumberSyntax.h"
#include "PathText.h"

namespace db {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;

std::uint64_t bigEndian(BytesView raw) {
    std::uint64_t u = 0;
    for (char c : raw) u = (u << 8) | static_cast<unsigned char>(c);
    return u;
}

void toBigEndian(std::uint64_t u, int bytes, char* out) {
    for (int i = bytes - 1; i >= 0; --i, u >>= 8) out[i] = static_cast<char>(u & 0xFF);
}

// Significant digits of a number's text (sign, point, exponent and leading and trailing
// zeros not counted).
std::size_t significantDigits(BytesView t) {
    std::string digits;
    for (char c : t) {
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9') digits += c;
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    const auto point = t.find('.');
    std::size_t last = digits.size();
    if (point != BytesView::npos)  // trailing zeros after the point carry no value
        while (last > first + 1 && digits[last - 1] == '0') --last;
    return last - first;
}

// Whether d, written with the same number of decimals as the text t (plain notation),
// gives back t's value digit for digit.
bool sameDigits(double d, BytesView t) {
    const auto point = t.find('.');
    const int decimals = point == BytesView::npos ? 0 : static_cast<int>(t.size() - point - 1);
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return false;
    auto strip = [](BytesView v) {
        if (!v.empty() && v[0] == '+') v.remove_prefix(1);
        const bool negative = !v.empty() && v[0] == '-';
        if (negative) v.remove_prefix(1);
        while (v.size() > 1 && v[0] == '0' && v[1] != '.') v.remove_prefix(1);
        return std::string(negative ? "-" : "") + std::string(v);
    };
    return strip(BytesView(buf, static_cast<std::size_t>(r.ptr - buf))) == strip(t);
}

const char* kindName(const Value& v) {
    static constexpr const char* kNames[] = {"空値", "文字列", "バイナリ", "実数",
                                             "整数", "論理値", "日付",     "日時"};
    return kNames[v.index()];
}

const char* columnKind(char type) {
    switch (type) {
        case 'C':
            return "文字";
        case 'N':
        case 'F':
            return "数値";
        case 'L':
            return "論理";
        case 'D':
            return "日付";
        case 'M':
            return "メモ";
        case 'B':
            return "バイナリ";
        case 'G':
            return "OLE";
        case 'I':
        case '+':
            return "整数";
        case 'O':
            return "実数";
        case '@':
            return "日時";
        default:
            return "不明な型の";
    }
}

}  // namespace

std::string FieldCodec::where(const FieldDef& f) const {
    return "表 " + pathText(table_.filename()) + " のフィールド " + f.name;
}

void FieldCodec::fail(const FieldDef& f, const std::string& why) const {
    throw DbError(where(f) + ": " + why);
}

void FieldCodec::wrongKind(const FieldDef& f, const Value& value) const {
    fail(f, std::string(columnKind(f.type)) + "の列 (型 " + f.type + ") に" + kindName(value) +
                "の値は書き込めません");
}

Value FieldCodec::decode(const FieldDef& f, BytesView raw) const {
    try {
        return read(f, raw);
    } catch (const DbError& e) {
        fail(f, e.what());
    }
}

void FieldCodec::refuse(const std::string& why) { throw DbError(why); }

Value FieldCodec::read(const FieldDef& f, BytesView raw) {
    switch (f.type) {
        case 'C': {
            const BytesView text = AsciiText::trimRight(raw, Padding::BlanksAndNuls);
            if (text.empty()) return {};
            return Text{Bytes(text)};
        }
        case 'N':
        case 'F':
            return decodeNumber(f, raw);
        case 'L':
            switch (raw[0]) {
                case 'T':
                case 't':
                case 'Y':
                case 'y':
                    return true;
                case 'F':
                case 'f':
                case 'N':
                case 'n':
                    return false;
                case '?':
                case ' ':
                case '\0':
                    return {};
                default:
                    refuse("論理値として読めない値です");
            }
        case 'D':
            return decodeDate(raw);
        case 'I':
        case '+': {
            const auto u = static_cast<std::uint32_t>(bigEndian(raw));
            if (u == 0) return {};
            return static_cast<std::int64_t>(static_cast<std::int32_t>(u ^ 0x80000000u));
        }
        case 'O': {
            std::uint64_t u = bigEndian(raw);
            if (u == 0) return {};
            u = (u & 0x8000000000000000ull) ? (u & ~0x8000000000000000ull) : ~u;
            double d;
            std::memcpy(&d, &u, sizeof d);
            return d;
        }
        case '@':
            return decodeTimestamp(raw);
        default:
            refuse("この型の値はここでは読めません");
    }
}

Value FieldCodec::decodeNumber(const FieldDef& f, BytesView raw) {
    const BytesView t = AsciiText::trim(raw, Padding::BlanksAndNuls);
    if (t.empty()) return {};
    const NumberSyntax::Form form = NumberSyntax::of(t);
    if (form == NumberSyntax::Form::Invalid) refuse("数値として読めない値です");
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    const char* last = t.data() + t.size();
    if (form == NumberSyntax::Form::Integer && f.decimals == 0) {
        std::int64_t i = 0;
        const auto r = std::from_chars(first, last, i);
        if (r.ec == std::errc() && r.ptr == last) return i;
    }
    double d = 0;
    const auto r = std::from_chars(first, last, d);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d))
        refuse("数値として読めない値です");
    // Up to 15 significant digits a double holds the value exactly; beyond that the value
    // is taken only when it survives the round trip, never silently changed.
    if (significantDigits(t) > 15 &&
        (t.find_first_of("eE") != BytesView::npos || !sameDigits(d, t)))
        refuse("桁数が多すぎて正確に読めない数値です (" + std::string(t) + ")");
    return d;
}

Value FieldCodec::decodeDate(BytesView raw) {
    // Zeros are blank too, as dBASE-family readers take them (see docs/dbase-files.md).
    const BytesView t = AsciiText::trim(raw, Padding::BlanksAndNuls);
    if (t.empty() || t == "00000000") return {};
    if (t.size() != 8) refuse("日付として読めない値です");
    for (char c : t)
        if (c < '0' || c > '9') refuse("日付として読めない値です");
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (t[i] - '0');
        return v;
    };
    const Date d{num(0, 4), num(4, 2), num(6, 2)};
    if (!d.isValid()) refuse("日付として正しくない値です (" + std::string(t) + ")");
    return d;
}

Value FieldCodec::decodeTimestamp(BytesView raw) {
    // A big-endian double: milliseconds since 0001-01-01 plus one day.
    const std::uint64_t u = bigEndian(raw);
    if (u == 0) return {};
    double ms;
    std::memcpy(&ms, &u, sizeof ms);
    if (!std::isfinite(ms) || ms < kMsPerDay ||
        ms >= static_cast<double>((Date{9999, 12, 31}.toDayNumber() + 2) * kMsPerDay))
        refuse("日時として読めない値です");
    const auto total = static_cast<std::int64_t>(std::llround(ms));
    const std::int64_t days = total / kMsPerDay - 1;
    std::int64_t rest = total % kMsPerDay;
    DateTime dt;
    dt.date = Date::fromDayNumber(days);
    dt.hour = static_cast<int>(rest / 3600000);
    rest %= 3600000;
    dt.minute = static_cast<int>(rest / 60000);
    rest %= 60000;
    dt.second = static_cast<int>(rest / 1000);
    dt.millisecond = static_cast<int>(rest % 1000);
    return dt;
}

std::optional<std::uint32_t> FieldCodec::memoBlock(const FieldDef& f, BytesView raw) const {
    if (raw.size() == 4) {  // binary block number, little-endian
        const std::uint32_t u = LittleEndian::read32(raw, 0);
        if (u == 0 || AsciiText::isBlank(raw, Padding::BlanksAndNuls)) return std::nullopt;
        return u;
    }
    const BytesView t = AsciiText::trim(raw, Padding::BlanksAndNuls);
    if (t.empty()) return std::nullopt;
    std::uint64_t block = 0;
    for (char c : t) {
        if (c < '0' || c > '9') fail(f, "メモのブロック番号が数字ではありません");
        block = block * 10 + static_cast<unsigned>(c - '0');
    }
    if (block > 0xFFFFFFFFull) fail(f, "メモのブロック番号が大きすぎます");
    if (block == 0) return std::nullopt;
    return static_cast<std::uint32_t>(block);
}

Bytes FieldCodec::encode(const FieldDef& f, const Value& value) const {
    Bytes out(f.length, ' ');
    encodeInto(f, value, out.data());
    return out;
}

bool FieldCodec::copyExact(const FieldDef& from, BytesView raw, const FieldDef& to,
                           char* out) const {
    if (from.type != to.type) return false;
    switch (from.type) {
        case 'C': {
            // decode's text, then encode's padding: no value needed for them.
            const BytesView text = AsciiText::trimRight(raw, Padding::BlanksAndNuls);
            if (text.size() > to.length) return false;
            std::memcpy(out, text.data(), text.size());
            std::memset(out + text.size(), ' ', to.length - text.size());
            return true;
        }
        case 'D':
        case 'L':
            // Their values hold no bytes of their own: decoded and encoded as they are.
            encodeInto(to, decode(from, raw), out);
            return true;
        default:
            return false;
    }
}

void FieldCodec::check(const FieldDef& f, const Value& value) const {
    char scratch[256];  // a field is at most 255 bytes wide (one byte in the header)
    encodeInto(f, value, scratch);
}

void FieldCodec::encodeInto(const FieldDef& f, const Value& value, char* out) const {
    const std::size_t width = f.length;
    switch (f.type) {
        case 'C': {
            const auto* t = std::get_if<Text>(&value);
            if (t == nullptr && !isNull(value)) wrongKind(f, value);
            const std::size_t n = t ? t->bytes.size() : 0;
            if (n > width)
                fail(f, "値が長すぎます (" + std::to_string(n) + " バイト、幅 " +
                            std::to_string(width) + " バイト)");
            if (n > 0) std::memcpy(out, t->bytes.data(), n);
            std::memset(out + n, ' ', width - n);
            return;
        }
        case 'N':
        case 'F':
            encodeNumber(f, value, out);
            return;
        case 'L': {
            std::memset(out, ' ', width);
            if (isNull(value)) return;
            const auto* b = std::get_if<bool>(&value);
            if (b == nullptr) wrongKind(f, value);
            out[0] = *b ? 'T' : 'F';
            return;
        }
        case 'D': {
            std::memset(out, ' ', width);
            if (isNull(value)) return;
            const auto* d = std::get_if<Date>(&value);
            if (d == nullptr) wrongKind(f, value);
            if (!d->isValid()) fail(f, "日付が範囲外です");
            // YYYYMMDD; a date column is always 8 bytes wide (checked when the table opens).
            const int parts[] = {d->year, 1000, d->month, 10, d->day, 10};
            char* at = out;
            for (int p = 0; p < 6; p += 2)
                for (int unit = parts[p + 1]; unit > 0; unit /= 10)
                    *at++ = static_cast<char>('0' + parts[p] / unit % 10);
            return;
        }
        case 'I':
        case '+':
        case 'O':
        case '@':
            encodeBinary(f, value, out);
            return;
        default:
            fail(f, "この型の列には書き込めません");
    }
}

void FieldCodec::encodeNumber(const FieldDef& f, const Value& value, char* out) const {
    const std::size_t width = f.length;
    std::memset(out, ' ', width);
    if (isNull(value)) return;
    // Written with '.' whatever the process's locale (the window's toolkit sets it from
    // the environment).
    char buf[700];
    char* end = buf;
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        end = std::to_chars(buf, buf + 32, *i).ptr;
        if (f.decimals > 0) {
            *end++ = '.';
            end = std::fill_n(end, std::min<std::size_t>(f.decimals, 600), '0');
        }
    } else if (const auto* d = std::get_if<double>(&value)) {
        if (!std::isfinite(*d)) fail(f, "数値ではない値は書き込めません");
        const double v = *d == 0 ? 0.0 : *d;  // no "-0"
        // The text must give back exactly the value: one needing more decimals is refused.
        const auto w = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                                     static_cast<int>(f.decimals));
        if (w.ec != std::errc()) fail(f, "数値を書けません");
        double back = 0;
        const auto r = std::from_chars(buf, w.ptr, back);
        if (r.ec != std::errc() || back != v)
            fail(f, "小数点以下の桁が多すぎます (小数 " + std::to_string(f.decimals) + " 桁)");
        end = w.ptr;
    } else {
        wrongKind(f, value);
    }
    const auto size = static_cast<std::size_t>(end - buf);
    if (size > width)
        fail(f, "数値 " + std::string(buf, size) + " が幅 " + std::to_string(width) +
                    " に収まりません");
    std::memcpy(out + (width - size), buf, size);
}

void FieldCodec::encodeBinary(const FieldDef& f, const Value& value, char* out) const {
    if (isNull(value)) {
        std::memset(out, '\0', f.length);
        return;
    }
    if (f.type == 'I' || f.type == '+') {
        const auto* i = std::get_if<std::int64_t>(&value);
        if (i == nullptr) wrongKind(f, value);
        // -2^31 would be stored as four zero bytes, which read back as null.
        if (*i <= std::numeric_limits<std::int32_t>::min() ||
            *i > std::numeric_limits<std::int32_t>::max())
            fail(f, "整数 " + std::to_string(*i) + " が範囲外です");
        toBigEndian(static_cast<std::uint32_t>(static_cast<std::int32_t>(*i)) ^ 0x80000000u, 4,
                    out);
        return;
    }
    if (f.type == 'O') {
        double d;
        if (const auto* p = std::get_if<double>(&value)) {
            d = *p;
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            d = static_cast<double>(*i);
            if (static_cast<std::int64_t>(d) != *i || std::abs(*i) > (1LL << 53))
                fail(f, "整数 " + std::to_string(*i) + " は実数の列では正確に表せません");
        } else {
            wrongKind(f, value);
        }
        if (!std::isfinite(d)) fail(f, "数値ではない値は書き込めません");
        if (d == 0) d = 0.0;
        std::uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        u = (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
        toBigEndian(u, 8, out);
        return;
    }
    DateTime dt;
    if (const auto* p = std::get_if<DateTime>(&value)) {
        dt = *p;
    } else if (const auto* d = std::get_if<Date>(&value)) {
        dt.date = *d;
    } else {
        wrongKind(f, value);
    }
    if (!dt.isValid()) fail(f, "日時が範囲外です");
    const std::int64_t ms = (dt.date.toDayNumber() + 1) * kMsPerDay + dt.hour * 3600000LL +
                            dt.minute * 60000LL + dt.second * 1000LL + dt.millisecond;
    const double d = static_cast<double>(ms);
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    toBigEndian(u, 8, out);
}

std::optional<BytesView> FieldCodec::memoContent(const FieldDef& f, const Value& value) const {
    BytesView content;
    if (const auto* t = std::get_if<Text>(&value)) {
        content = t->bytes;
    } else if (const auto* b = std::get_if<Blob>(&value)) {
        content = b->bytes;
    } else if (isNull(value)) {
        return std::nullopt;
    } else {
        wrongKind(f, value);
    }
    if (content.empty()) return std::nullopt;
    if (version_ == 0x83 && content.find('\x1A') != BytesView::npos)
        fail(f, "dBASE III 形式のメモファイルには 0x1A を含む内容を書き込めません");
    return content;
}

Bytes FieldCodec::memoPointer(const FieldDef& f, std::optional<std::uint32_t> block) const {
    if (f.length == 4) {
        Bytes out;
        LittleEndian::append32(out, block.value_or(0));
        return out;
    }
    if (!block) return Bytes(f.length, ' ');
    const std::string digits = std::to_string(*block);
    if (digits.size() > f.length) fail(f, "メモのブロック番号が列の幅に収まりません");
    return Bytes(f.length - digits.size(), ' ') + digits;
}

}  // namespace db
