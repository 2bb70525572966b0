#include "ExprOperators.h"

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

std::int64_t dayOf(const ExprValue& v) {
    if (!v.day)
        throw DbError("空の日付は計算にも比較にも使えません (dBASE の扱いが確かめられていません)");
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
              std::function<ExprValue(BytesView)> eval) {
    ExprNode n;
    n.type = type;
    n.width = width;
    n.usesDeleted = a.usesDeleted || b.usesDeleted;
    n.eval = std::move(eval);
    return n;
}

ExprNode plus(const ExprNode& a, const ExprNode& b) {
    if (a.type == 'C' && b.type == 'C')
        return make('C', a.width + b.width, a, b, [a, b](BytesView r) {
            ExprValue v = a.eval(r);
            v.text += b.eval(r).text;
            return v;
        });
    if (a.type == 'N' && b.type == 'N')
        return make('N', 0, a, b, [a, b](BytesView r) {
            ExprValue v;
            v.number = a.eval(r).number + b.eval(r).number;
            return v;
        });
    if ((a.type == 'D' && b.type == 'N') || (a.type == 'N' && b.type == 'D')) {
        const bool dateFirst = a.type == 'D';
        return make('D', 0, a, b, [a, b, dateFirst](BytesView r) {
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
        return make('C', a.width + b.width, a, b, [a, b](BytesView r) {
            // dBASE's "-" join: the left string's trailing blanks go to the end.
            const Bytes left = a.eval(r).text;
            const std::size_t kept = left.find_last_not_of(' ') + 1;
            ExprValue v;
            v.text = left.substr(0, kept) + b.eval(r).text + std::string(left.size() - kept, ' ');
            return v;
        });
    if (a.type == 'N' && b.type == 'N')
        return make('N', 0, a, b, [a, b](BytesView r) {
            ExprValue v;
            v.number = a.eval(r).number - b.eval(r).number;
            return v;
        });
    if (a.type == 'D' && b.type == 'N')
        return make('D', 0, a, b, [a, b](BytesView r) {
            return dateValue(dayOf(a.eval(r)) - wholeDays(b.eval(r).number));
        });
    if (a.type == 'D' && b.type == 'D')
        return make('N', 0, a, b, [a, b](BytesView r) {
            ExprValue v;
            v.number = DecimalNumber::ofInteger(dayOf(a.eval(r)) - dayOf(b.eval(r)));
            return v;
        });
    mismatch("-", a, b);
}

// Negative, zero or positive as a's value is below, equal to or above b's.
int compareValues(char type, const ExprValue& x, const ExprValue& y) {
    if (type == 'N') return DecimalNumber::compare(x.number, y.number);
    const std::int64_t dx = dayOf(x);
    const std::int64_t dy = dayOf(y);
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
    return make('L', 0, a, b, [a, b, op, type](BytesView r) {
        const ExprValue x = a.eval(r);
        const ExprValue y = b.eval(r);
        if (type == 'C' && (op == "=" || op == "=="))
            return logicalValue(ExprText::equal(x.text, y.text, op == "=="));
        if (type == 'C' && (op == "<>" || op == "#" || op == "!="))
            return logicalValue(!ExprText::equal(x.text, y.text, false));
        const int c = type == 'C' ? ExprText::order(x.text, y.text) : compareValues(type, x, y);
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
    if (op == ".AND." || op == ".OR.") {
        if (a.type != 'L' || b.type != 'L') mismatch(op, a, b);
        const bool isAnd = op == ".AND.";
        return make('L', 0, a, b, [a, b, isAnd](BytesView r) {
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

ExprNode ExprOperators::unary(const std::string& op, const ExprNode& a) {
    ExprNode n;
    n.usesDeleted = a.usesDeleted;
    if (op == ".NOT." || op == "!") {
        if (a.type != 'L')
            throw DbError("演算子 " + op + " には論理型が要ります (" + exprTypeName(a.type) +
                          "型です)");
        n.type = 'L';
        n.eval = [a](BytesView r) { return logicalValue(!a.eval(r).logical); };
        return n;
    }
    if (a.type != 'N')
        throw DbError("単項の " + op + " には数値型が要ります (" + exprTypeName(a.type) +
                      "型です)");
    n.type = 'N';
    const bool negate = op == "-";
    n.eval = [a, negate](BytesView r) {
        ExprValue v = a.eval(r);
        if (negate) v.number = -v.number;
        return v;
    };
    return n;
}

}  // namespace db
