#include "ExprOperators.h"

#include <algorithm>

#include "Date.h"
#include "DbError.h"
#include "ExprText.h"

namespace db {
namespace {

// The first and last Julian days dBASE dates may hold: 0001-01-01 and 9999-12-31.
constexpr std::int64_t kFirstDay = Date::kJulianDayOf0001;
constexpr std::int64_t kLastDay = 5373484;

[[noreturn]] void mismatch(const std::string& op, const ExprNode& a, const ExprNode& b) {
    throw DbError("演算子 " + op + " の型が合いません (" + exprTypeName(a.type) + "型と" +
                  exprTypeName(b.type) + "型)");
}

// The day of a date in arithmetic. A blank date is refused: what dBASE gives for a
// blank date plus days, or a difference with one, has not been established.
std::int64_t dayOf(const ExprValue& v) {
    if (!v.day)
        throw DbError(
            "空の日付は日付の計算に使えません (dBASE "
            "が空の日付で計算した値が確かめられていません)");
    return *v.day;
}

std::int64_t wholeDays(const DecimalNumber& n) {
    const std::optional<long long> days = n.toInteger();
    if (!days || *days > kLastDay || *days < -kLastDay)
        throw DbError("日付に足す日数 " + n.fixedText(4) + " が整数の日数ではありません");
    return *days;
}

ExprValue dateValue(std::int64_t day) {
    if (day < kFirstDay || day > kLastDay)
        throw DbError("計算した日付が 1 年から 9999 年の外にあります");
    ExprValue v;
    v.day = day;
    return v;
}

ExprValue logicalValue(bool b) {
    ExprValue v;
    v.logical = b;
    return v;
}

ExprNode make(char type, std::size_t width, const ExprNode& a, const ExprNode& b,
              std::function<ExprValue(const ExprRecord&)> eval) {
    ExprNode n;
    n.type = type;
    n.width = width;
    n.usesDeleted = a.usesDeleted || b.usesDeleted;
    n.fromFloat = type == 'N' && (a.fromFloat || b.fromFloat);
    n.eval = std::move(eval);
    return n;
}

ExprNode plus(const ExprNode& a, const ExprNode& b) {
    if (a.type == 'C' && b.type == 'C')
        return make('C', a.width + b.width, a, b, [a, b](const ExprRecord& r) {
            ExprValue v = a.eval(r);
            v.text += b.eval(r).text;
            return v;
        });
    if (a.type == 'N' && b.type == 'N')
        return make('N', 0, a, b, [a, b](const ExprRecord& r) {
            ExprValue v;
            v.number = a.eval(r).number + b.eval(r).number;
            return v;
        });
    if ((a.type == 'D' && b.type == 'N') || (a.type == 'N' && b.type == 'D')) {
        const bool dateFirst = a.type == 'D';
        return make('D', 0, a, b, [a, b, dateFirst](const ExprRecord& r) {
            const ExprValue x = a.eval(r);
            const ExprValue y = b.eval(r);
            const ExprValue& date = dateFirst ? x : y;
            const ExprValue& days = dateFirst ? y : x;
            return dateValue(dayOf(date) + wholeDays(days.number));
        });
    }
    mismatch("+", a, b);
}

ExprNode minus(const ExprNode& a, const ExprNode& b) {
    if (a.type == 'C' && b.type == 'C')
        return make('C', a.width + b.width, a, b, [a, b](const ExprRecord& r) {
            // dBASE's "-" join: the left string's trailing blanks go to the end.
            const Bytes left = a.eval(r).text;
            const std::size_t kept = left.find_last_not_of(' ') + 1;
            ExprValue v;
            v.text = left.substr(0, kept) + b.eval(r).text + std::string(left.size() - kept, ' ');
            return v;
        });
    if (a.type == 'N' && b.type == 'N')
        return make('N', 0, a, b, [a, b](const ExprRecord& r) {
            ExprValue v;
            v.number = a.eval(r).number - b.eval(r).number;
            return v;
        });
    if (a.type == 'D' && b.type == 'N')
        return make('D', 0, a, b, [a, b](const ExprRecord& r) {
            return dateValue(dayOf(a.eval(r)) - wholeDays(b.eval(r).number));
        });
    if (a.type == 'D' && b.type == 'D')
        return make('N', 0, a, b, [a, b](const ExprRecord& r) {
            ExprValue v;
            v.number = DecimalNumber::ofInteger(dayOf(a.eval(r)) - dayOf(b.eval(r)));
            return v;
        });
    mismatch("-", a, b);
}

// n with all its decimals, for messages.
std::string fullText(const DecimalNumber& n) {
    const int decimals = static_cast<int>(n.significantDigits().size()) - n.pointPosition();
    return n.fixedText(std::max(decimals, 0));
}

ExprValue numberValue(DecimalNumber n) {
    ExprValue v;
    v.number = std::move(n);
    return v;
}

// dBASE multiplies and divides an F field's value in binary floating point, whose result
// is not the exact decimal one (0.1 * 3 is not 0.3 there).
void refuseFloat(const std::string& op, const ExprNode& a, const ExprNode& b) {
    if (a.fromFloat || b.fromFloat)
        throw DbError("演算子 " + op +
                      " は F フィールドの値には使えません (dBASE は 2 進の浮動小数点で計算します)");
}

ExprNode times(const ExprNode& a, const ExprNode& b) {
    if (a.type != 'N' || b.type != 'N') mismatch("*", a, b);
    refuseFloat("*", a, b);
    return make('N', 0, a, b, [a, b](const ExprRecord& r) {
        return numberValue(ExprOperators::certainDigits(a.eval(r).number * b.eval(r).number, "積"));
    });
}

ExprNode divide(const ExprNode& a, const ExprNode& b) {
    if (a.type != 'N' || b.type != 'N') mismatch("/", a, b);
    refuseFloat("/", a, b);
    return make('N', 0, a, b, [a, b](const ExprRecord& r) {
        const DecimalNumber x = a.eval(r).number;
        const DecimalNumber y = b.eval(r).number;
        if (y.isZero())
            throw DbError("0 で割ることになります (dBASE の扱いが確かめられていません)");
        const std::optional<DecimalNumber> q =
            DecimalNumber::divideExactly(x, y, ExprOperators::kCertainDigits);
        if (!q)
            throw DbError("商 " + fullText(x) + " / " + fullText(y) + " が有効数字 " +
                          std::to_string(ExprOperators::kCertainDigits) +
                          " 桁で割り切れません (dBASE が SET PRECISION の桁数で丸めるため、値が確か"
                          "められません)");
        return numberValue(*q);
    });
}

// a $ b: whether b holds a's bytes, starting and ending between characters.
bool contains(BytesView needle, BytesView haystack, bool cp932) {
    if (needle.empty())
        throw DbError("演算子 $ の左辺が空の文字列です (dBASE の扱いが確かめられていません)");
    bool insideCharacter = false;
    for (std::size_t at = haystack.find(needle); at != BytesView::npos;
         at = haystack.find(needle, at + 1)) {
        if (ExprText::isCharBoundary(haystack, at, cp932) &&
            ExprText::isCharBoundary(haystack, at + needle.size(), cp932))
            return true;
        insideCharacter = true;
    }
    if (insideCharacter)
        throw DbError(
            "演算子 $ の左辺が 2 バイト文字の途中にだけ現れます (dBASE "
            "の扱いが確かめられていません)");
    return false;
}

ExprNode contained(const ExprNode& a, const ExprNode& b, const ExprContext& context) {
    if (a.type != 'C' || b.type != 'C') mismatch("$", a, b);
    if (context.otherDoubleByte)
        throw DbError("文字コード " + context.table.codepage + " の表では演算子 $ は扱えません");
    return make('L', 0, a, b, [a, b, cp932 = context.cp932](const ExprRecord& r) {
        return logicalValue(contains(a.eval(r).text, b.eval(r).text, cp932));
    });
}

// Negative, zero or positive as a's value is below, equal to or above b's. A blank date
// equals a blank date and no day, in every reading of dBASE's blank date; where it lies
// among the days is not established (xBase programs put it below every day, a
// dBASE-compatible index writer above every day), so ordering one is refused.
int compareValues(char type, const std::string& op, const ExprValue& x, const ExprValue& y) {
    if (type == 'N') return DecimalNumber::compare(x.number, y.number);
    const bool equality = op == "=" || op == "==" || op == "<>" || op == "#" || op == "!=";
    if ((!x.day || !y.day) && !equality)
        throw DbError("空の日付は大小 (" + op +
                      ") を比べられません (dBASE が空の日付を日付の前に置くか後に置くかが確かめら"
                      "れていません)");
    if (!x.day || !y.day) return x.day == y.day ? 0 : 1;
    const std::int64_t dx = *x.day;
    const std::int64_t dy = *y.day;
    return (dx > dy) - (dx < dy);
}

ExprNode comparison(const std::string& op, const ExprNode& a, const ExprNode& b,
                    const ExprContext& context) {
    if (a.type != b.type || a.type == 'L') mismatch(op, a, b);
    const bool equality = op == "=" || op == "==" || op == "<>" || op == "#" || op == "!=";
    if (a.type == 'C' && !equality && !context.binaryCollation)
        throw DbError("表の言語ドライバの照合順序が分からないため、文字列の大小 (" + op +
                      ") は比べられません");
    const char type = a.type;
    return make('L', 0, a, b, [a, b, op, type](const ExprRecord& r) {
        const ExprValue x = a.eval(r);
        const ExprValue y = b.eval(r);
        if (type == 'C' && (op == "=" || op == "=="))
            return logicalValue(ExprText::equal(x.text, y.text, op == "=="));
        if (type == 'C' && (op == "<>" || op == "#" || op == "!="))
            return logicalValue(!ExprText::equal(x.text, y.text, false));
        const int c = type == 'C' ? ExprText::order(x.text, y.text) : compareValues(type, op, x, y);
        if (op == "=" || op == "==") return logicalValue(c == 0);
        if (op == "<>" || op == "#" || op == "!=") return logicalValue(c != 0);
        if (op == "<") return logicalValue(c < 0);
        if (op == ">") return logicalValue(c > 0);
        if (op == "<=") return logicalValue(c <= 0);
        return logicalValue(c >= 0);
    });
}

}  // namespace

ExprNode ExprOperators::binary(const std::string& op, const ExprNode& a, const ExprNode& b,
                               const ExprContext& context) {
    if (op == "+") return plus(a, b);
    if (op == "-") return minus(a, b);
    if (op == "*") return times(a, b);
    if (op == "/") return divide(a, b);
    if (op == "$") return contained(a, b, context);
    if (op == ".AND." || op == ".OR.") {
        if (a.type != 'L' || b.type != 'L') mismatch(op, a, b);
        const bool isAnd = op == ".AND.";
        return make('L', 0, a, b, [a, b, isAnd](const ExprRecord& r) {
            const bool x = a.eval(r).logical;
            const bool y = b.eval(r).logical;  // both sides evaluated: errors are not skipped
            return logicalValue(isAnd ? x && y : x || y);
        });
    }
    static const char* const kComparisons[] = {"=", "==", "<>", "#", "!=", "<", ">", "<=", ">="};
    for (const char* c : kComparisons)
        if (op == c) return comparison(op, a, b, context);
    throw DbError("演算子 " + op + " は扱えません");
}

const DecimalNumber& ExprOperators::certainDigits(const DecimalNumber& n, const std::string& what) {
    if (n.significantDigits().size() > kCertainDigits)
        throw DbError(
            what + " " + fullText(n) + " の有効数字が " + std::to_string(kCertainDigits) +
            " 桁を越えます (dBASE が SET PRECISION の桁数で丸めるため、値が確かめられません)");
    return n;
}

ExprNode ExprOperators::unary(const std::string& op, const ExprNode& a) {
    ExprNode n;
    n.usesDeleted = a.usesDeleted;
    n.fromFloat = a.fromFloat;
    if (op == ".NOT." || op == "!") {
        if (a.type != 'L')
            throw DbError("演算子 " + op + " には論理型が要ります (" + exprTypeName(a.type) +
                          "型です)");
        n.type = 'L';
        n.eval = [a](const ExprRecord& r) { return logicalValue(!a.eval(r).logical); };
        return n;
    }
    if (a.type != 'N')
        throw DbError("単項の " + op + " には数値型が要ります (" + exprTypeName(a.type) +
                      "型です)");
    n.type = 'N';
    const bool negate = op == "-";
    n.eval = [a, negate](const ExprRecord& r) {
        ExprValue v = a.eval(r);
        if (negate) v.number = -v.number;
        return v;
    };
    return n;
}

}  // namespace db
