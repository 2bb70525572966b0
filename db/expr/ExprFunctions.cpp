#include "ExprFunctions.h"

#include <algorithm>

#include "AsciiText.h"
#include "Date.h"
#include "DbError.h"
#include "ExprOperators.h"
#include "ExprText.h"
#include "FieldCodec.h"

namespace db {
namespace {

constexpr std::size_t kMaxStrLength = 255;

ExprNode node(char type, std::size_t width, std::function<ExprValue(const ExprRecord&)> eval) {
    ExprNode n;
    n.type = type;
    n.width = width;
    n.eval = std::move(eval);
    return n;
}

ExprValue textValue(Bytes text) {
    ExprValue v;
    v.text = std::move(text);
    return v;
}

void requireCount(const std::string& name, const std::vector<ExprNode>& args, std::size_t min,
                  std::size_t max) {
    if (args.size() >= min && args.size() <= max) return;
    const std::string expected =
        min == max ? std::to_string(min) : std::to_string(min) + " から " + std::to_string(max);
    throw DbError("関数 " + name + " の引数の数が違います (" + expected + " 個のところ " +
                  std::to_string(args.size()) + " 個)");
}

void requireType(const std::string& name, const std::vector<ExprNode>& args, std::size_t i,
                 char type) {
    if (args[i].type == type) return;
    throw DbError("関数 " + name + " の " + std::to_string(i + 1) + " 番目の引数は" +
                  exprTypeName(type) + "型でなければなりません (" + exprTypeName(args[i].type) +
                  "型です)");
}

// A whole-number literal argument from min to max: dBASE fixes the width of the result
// from it, so an expression there is refused.
std::size_t literalCount(const std::string& name, const std::vector<ExprNode>& args, std::size_t i,
                         long long min, long long max) {
    requireType(name, args, i, 'N');
    const std::optional<long long> value =
        args[i].literal ? args[i].literal->number.toInteger() : std::nullopt;
    if (!value || *value < min || *value > max)
        throw DbError("関数 " + name + " の " + std::to_string(i + 1) + " 番目の引数は " +
                      std::to_string(min) + " から " + std::to_string(max) +
                      " の整数の定数でなければなりません");
    return static_cast<std::size_t>(*value);
}

void refuseOtherDoubleByte(const std::string& name, const ExprContext& context) {
    if (context.otherDoubleByte)
        throw DbError("文字コード " + context.table.codepage + " の表では関数 " + name +
                      " は扱えません");
}

// text[from, from + count) where both ends fall between characters.
Bytes cut(BytesView text, std::size_t from, std::size_t count, bool cp932) {
    if (from >= text.size()) return {};
    const std::size_t end = std::min(text.size(), from + std::min(count, text.size()));
    if (!ExprText::isCharBoundary(text, from, cp932) || !ExprText::isCharBoundary(text, end, cp932))
        throw DbError(
            "2 バイト文字の途中で切ることになります (dBASE の扱いが確かめられていません)");
    return Bytes(text.substr(from, end - from));
}

ExprNode trimNode(ExprNode arg, bool left, bool right) {
    const std::size_t width = arg.width;
    auto eval = [arg = std::move(arg), left, right](const ExprRecord& r) {
        Bytes text = arg.eval(r).text;
        if (right) text.erase(text.find_last_not_of(' ') + 1);
        if (left) text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
        return textValue(std::move(text));
    };
    return node('C', width, std::move(eval));
}

// STR(n, length, decimals): the number rounded to decimals places, right-aligned in
// length bytes; length asterisks when its whole part does not fit.
Bytes strText(const DecimalNumber& n, std::size_t length, std::size_t decimals) {
    const auto places = static_cast<int>(decimals);
    std::string text = n.fixedText(places);
    if (n.isNegative() && n.rounded(places).isZero())
        throw DbError("負の数 " + n.fixedText(places + 2) +
                      " が丸めで 0 になります (符号の扱いが確かめられていません)");
    if (text.size() <= length) return std::string(length - text.size(), ' ') + text;
    const std::size_t whole = decimals > 0 ? text.size() - decimals - 1 : text.size();
    if (whole > length) return std::string(length, '*');
    throw DbError("数 " + text + " が STR の幅 " + std::to_string(length) +
                  " に小数部ごとは収まりません (小数部を削る dBASE の扱いが確かめられていません)");
}

// The value of a D or L field's bytes as the table reads them (FieldCodec::read); for
// bytes that are no value of the field's type, DbError(refusal).
Value fieldValue(const FieldDef& f, BytesView raw, const std::string& refusal) {
    try {
        return FieldCodec::read(f, raw);
    } catch (const DbError&) {
        throw DbError(refusal);
    }
}

// VAL(text): the number text begins with, after leading blanks: an optional sign, digits
// and an optional point and fraction; 0 when text begins with anything else. The number
// ends at the end of text, at trailing blanks or at a character that cannot continue a
// number; readings that differ between dBASE's versions or settings are refused: an
// exponent, a comma after the digits (the point under SET POINT TO ","), a sign or
// point without digits, a second number after blanks, and more digits than every SET
// PRECISION keeps. The point is ".", SET POINT's default.
DecimalNumber valNumber(BytesView text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == BytesView::npos) return {};
    const auto isDigit = [&](std::size_t k) {
        return k < text.size() && text[k] >= '0' && text[k] <= '9';
    };
    const std::size_t start = i;
    if (text[i] == '+' || text[i] == '-') ++i;
    std::size_t digits = 0;
    for (; isDigit(i); ++i) ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; isDigit(i); ++i) ++digits;
    if (i == start) return {};  // no number at all: dBASE gives 0
    const std::string shown(text);
    if (digits == 0)
        throw DbError("VAL(\"" + shown +
                      "\") の数に数字がありません (dBASE の扱いが確かめられていません)");
    const BytesView rest = text.substr(i);
    const std::size_t next = rest.find_first_not_of(' ');
    const bool blanksThenMore = next != BytesView::npos && next > 0;
    // A comma would be the point under SET POINT TO ",".
    const bool continues = !rest.empty() && (rest[0] == '.' || rest[0] == ',' || rest[0] == 'E' ||
                                             rest[0] == 'e' || rest[0] == '+' || rest[0] == '-');
    if (blanksThenMore || continues)
        throw DbError(
            "VAL(\"" + shown +
            "\") は数の後ろの読み方が dBASE の版で違うかもしれません (確かめられていません)");
    const auto number = DecimalNumber::parse(text.substr(start, i - start));
    if (!number) throw DbError("VAL(\"" + shown + "\") の数が分かりません");
    return ExprOperators::certainDigits(*number, "VAL の値");
}

// EMPTY(value) as dBASE decides it: blanks (or nothing) for text, 0, a blank date, .F.
// Text whose only other bytes are tabs, line ends or NULs is refused: dBASE's versions
// differ on them.
bool isEmptyValue(char type, const ExprValue& v) {
    switch (type) {
        case 'C': {
            const std::size_t other = v.text.find_first_not_of(' ');
            if (other == std::string::npos) return true;
            if (v.text.find_first_not_of(std::string(" \t\r\n\0", 5)) == std::string::npos)
                throw DbError(
                    "EMPTY の引数が空白のほかタブ、改行か NUL だけです (dBASE の扱いが確か"
                    "められていません)");
            return false;
        }
        case 'N':
            return v.number.isZero();
        case 'D':
            return !v.day;
        default:
            return !v.logical;
    }
}

// IIF(cond, a, b): a's or b's value as cond is true or false. The branches must have one
// type and, for text, one width: the width dBASE gives the result of branches of
// different widths is not established.
ExprNode iifNode(std::vector<ExprNode> args) {
    const std::string name = "IIF";
    requireCount(name, args, 3, 3);
    requireType(name, args, 0, 'L');
    if (args[1].type != args[2].type)
        throw DbError("関数 IIF の 2 番目と 3 番目の引数の型が違います (" +
                      exprTypeName(args[1].type) + "型と" + exprTypeName(args[2].type) + "型)");
    if (args[1].type == 'C' && args[1].width != args[2].width)
        throw DbError("関数 IIF の 2 番目と 3 番目の引数の幅が違います (" +
                      std::to_string(args[1].width) + " バイトと " + std::to_string(args[2].width) +
                      " バイト。dBASE が決める結果の幅が確かめられていません)");
    const char type = args[1].type;
    const std::size_t width = args[1].width;
    // Only the branch the condition takes is evaluated: the other's value is no part of
    // the result, so what could not be computed there does not refuse the record.
    return node(type, width,
                [c = std::move(args[0]), t = std::move(args[1]), f = std::move(args[2])](
                    const ExprRecord& r) { return c.eval(r).logical ? t.eval(r) : f.eval(r); });
}

// Functions dBASE has whose value depends on something other than the record: a setting
// or the clock. The reason each is refused.
const char* settingDependence(const std::string& name) {
    if (name == "CTOD" || name == "DTOC")
        return "値が日付の書式 (SET DATE, SET CENTURY) に依るため";
    if (name == "DATE" || name == "TIME") return "値が今日の日付か時刻に依るため";
    return nullptr;
}

}  // namespace

ExprNode ExprFunctions::field(std::size_t index, const ExprContext& context) {
    const FieldDef f = context.table.fields.at(index);
    if (f.offset + f.length > context.table.recordLength)
        throw DbError("フィールド " + f.name + " が記録の長さを越えています");
    ExprNode n;
    n.field = index;
    const auto raw = [f](const ExprRecord& r) { return r.bytes.substr(f.offset, f.length); };
    switch (f.type) {
        case 'C':
            n.type = 'C';
            n.width = f.length;
            n.eval = [raw](const ExprRecord& r) { return textValue(Bytes(raw(r))); };
            return n;
        case 'N':
        case 'F':
            n.type = 'N';
            n.fromFloat = f.type == 'F';
            n.eval = [raw, f](const ExprRecord& r) {
                ExprValue v;
                const BytesView text = AsciiText::trim(raw(r), Padding::BlanksAndNuls);
                if (text.empty()) return v;  // a blank number is 0 in dBASE
                const auto number = DecimalNumber::parse(text);
                if (!number)
                    throw DbError("フィールド " + f.name + " の値 \"" + std::string(text) +
                                  "\" は数値ではありません");
                v.number = *number;
                return v;
            };
            return n;
        case 'D':
            n.type = 'D';
            n.eval = [raw, f](const ExprRecord& r) {
                ExprValue v;
                const Value value = fieldValue(f, raw(r),
                                               "フィールド " + f.name + " の値 \"" +
                                                   std::string(raw(r)) + "\" は日付ではありません");
                if (const Date* d = std::get_if<Date>(&value)) v.day = d->toJulianDay();
                return v;
            };
            return n;
        case 'L':
            n.type = 'L';
            n.eval = [raw, f](const ExprRecord& r) {
                ExprValue v;
                const Value value =
                    fieldValue(f, raw(r), "フィールド " + f.name + " の値は論理値ではありません");
                const bool* const logical = std::get_if<bool>(&value);
                v.logical = logical != nullptr && *logical;
                return v;
            };
            return n;
        default:
            throw DbError("フィールド " + f.name + " の型 " + f.typeText() + " は扱えません");
    }
}

ExprNode ExprFunctions::call(const std::string& name, std::vector<ExprNode> args,
                             const ExprContext& context) {
    if (const char* why = settingDependence(name))
        throw DbError("関数 " + name + " は扱えません (" + why + ")");
    const bool usesDeleted =
        std::any_of(args.begin(), args.end(), [](const ExprNode& a) { return a.usesDeleted; });
    const bool fromFloat =
        std::any_of(args.begin(), args.end(), [](const ExprNode& a) { return a.fromFloat; });
    ExprNode n = build(name, std::move(args), context);
    n.usesDeleted = n.usesDeleted || usesDeleted;
    n.fromFloat = n.type == 'N' && fromFloat;
    return n;
}

ExprNode ExprFunctions::build(const std::string& name, std::vector<ExprNode> args,
                              const ExprContext& context) {
    if (name == "UPPER" || name == "LOWER") {
        requireCount(name, args, 1, 1);
        requireType(name, args, 0, 'C');
        refuseOtherDoubleByte(name, context);
        const bool upper = name == "UPPER";
        const std::size_t width = args[0].width;
        return node('C', width,
                    [arg = std::move(args[0]), upper, cp932 = context.cp932](const ExprRecord& r) {
                        return textValue(ExprText::changeCase(arg.eval(r).text, upper, cp932));
                    });
    }
    if (name == "TRIM" || name == "RTRIM" || name == "LTRIM" || name == "ALLTRIM") {
        requireCount(name, args, 1, 1);
        requireType(name, args, 0, 'C');
        return trimNode(std::move(args[0]), name == "LTRIM" || name == "ALLTRIM", name != "LTRIM");
    }
    if (name == "SUBSTR" || name == "LEFT" || name == "RIGHT") {
        const bool substr = name == "SUBSTR";
        requireCount(name, args, 2, substr ? 3 : 2);
        requireType(name, args, 0, 'C');
        refuseOtherDoubleByte(name, context);
        const std::size_t limit = kMaxStrLength;
        const std::size_t width = args[0].width;
        const std::size_t start = substr ? literalCount(name, args, 1, 1, limit) : 1;
        const std::size_t count =
            substr ? (args.size() == 3 ? literalCount(name, args, 2, 0, limit) : limit)
                   : literalCount(name, args, 1, 0, limit);
        const std::size_t available = start - 1 < width ? width - (start - 1) : 0;
        const std::size_t resultWidth = std::min(count, available);
        if (name == "RIGHT")
            return node(
                'C', resultWidth,
                [arg = std::move(args[0]), count, cp932 = context.cp932](const ExprRecord& r) {
                    const Bytes text = arg.eval(r).text;
                    const std::size_t from = text.size() > count ? text.size() - count : 0;
                    return textValue(cut(text, from, count, cp932));
                });
        return node(
            'C', resultWidth,
            [arg = std::move(args[0]), start, count, cp932 = context.cp932](const ExprRecord& r) {
                return textValue(cut(arg.eval(r).text, start - 1, count, cp932));
            });
    }
    if (name == "STR") {
        requireCount(name, args, 1, 3);
        requireType(name, args, 0, 'N');
        const std::size_t length =
            args.size() > 1 ? literalCount(name, args, 1, 1, kMaxStrLength) : 10;
        const std::size_t decimals =
            args.size() > 2 ? literalCount(name, args, 2, 0, static_cast<long long>(length)) : 0;
        return node('C', length, [arg = std::move(args[0]), length, decimals](const ExprRecord& r) {
            return textValue(strText(arg.eval(r).number, length, decimals));
        });
    }
    if (name == "DTOS") {
        requireCount(name, args, 1, 1);
        requireType(name, args, 0, 'D');
        return node('C', 8, [arg = std::move(args[0])](const ExprRecord& r) {
            const std::optional<std::int64_t> day = arg.eval(r).day;
            if (!day) return textValue(Bytes(8, ' '));  // a blank date gives 8 blanks
            const Date d = Date::fromJulianDay(*day);
            if (!d.isValid()) throw DbError("日付が 1 年から 9999 年の外にあります");
            const std::string iso = d.toIso();
            return textValue(iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2));
        });
    }
    if (name == "IIF") return iifNode(std::move(args));
    if (name == "VAL") {
        requireCount(name, args, 1, 1);
        requireType(name, args, 0, 'C');
        return node('N', 0, [arg = std::move(args[0])](const ExprRecord& r) {
            ExprValue v;
            v.number = valNumber(arg.eval(r).text);
            return v;
        });
    }
    if (name == "EMPTY") {
        requireCount(name, args, 1, 1);
        return node('L', 0, [arg = std::move(args[0])](const ExprRecord& r) {
            ExprValue v;
            v.logical = isEmptyValue(arg.type, arg.eval(r));
            return v;
        });
    }
    if (name == "RECNO") {
        // The record's number as an integer. dBASE gives a numeric no width of its own
        // here: only STR's length (10 without one) or an N key's digit count could show
        // one, and an N key computed from anything but one field is refused (TagKey).
        requireCount(name, args, 0, 0);
        return node('N', 0, [](const ExprRecord& r) {
            if (r.number == 0) throw DbError("レコード番号が与えられていません (RECNO)");
            ExprValue v;
            v.number = DecimalNumber::ofInteger(r.number);
            return v;
        });
    }
    if (name == "DELETED") {
        requireCount(name, args, 0, 0);
        ExprNode n = node('L', 0, [](const ExprRecord& r) {
            ExprValue v;
            v.logical = !r.bytes.empty() && r.bytes[0] == '*';
            return v;
        });
        n.usesDeleted = true;
        return n;
    }
    throw DbError("関数 " + name + " は扱えません");
}

}  // namespace db
