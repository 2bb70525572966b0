#include "ExprParser.h"

#include <optional>
#include <vector>

#include "AsciiText.h"
#include "DbError.h"
#include "ExprFunctions.h"
#include "ExprLexer.h"
#include "ExprOperators.h"

namespace db {
namespace {

class Parser {
  public:
    Parser(BytesView text, const ExprContext& context)
        : tokens_(ExprLexer::tokenize(text, context.cp932)), context_(context) {}

    ExprNode whole() {
        if (peek().kind == ExprToken::Kind::End) throw DbError("式が空です");
        ExprNode n = orExpr();
        if (peek().kind != ExprToken::Kind::End) unexpected("式の後ろの");
        return n;
    }

  private:
    const ExprToken& peek() const { return tokens_[next_]; }
    const ExprToken& take() { return tokens_[next_++]; }
    bool isSymbol(const char* s) const {
        return peek().kind == ExprToken::Kind::Symbol && peek().text == s;
    }

    [[noreturn]] void unexpected(const std::string& where) const {
        const ExprToken& t = peek();
        if (t.kind == ExprToken::Kind::End) throw DbError(where + "式が途中で終わっています");
        const std::string shown = t.kind == ExprToken::Kind::String ? "文字列" : t.text;
        throw DbError(where + "位置 " + std::to_string(t.position + 1) + " の " + shown +
                      " が分かりません");
    }

    void expect(const char* symbol) {
        if (!isSymbol(symbol)) unexpected(std::string(symbol) + " のあるべき");
        take();
    }

    ExprNode orExpr() {
        ExprNode n = andExpr();
        while (isSymbol(".OR.")) {
            take();
            n = ExprOperators::binary(".OR.", n, andExpr(), context_);
        }
        return n;
    }

    ExprNode andExpr() {
        ExprNode n = notExpr();
        while (isSymbol(".AND.")) {
            take();
            n = ExprOperators::binary(".AND.", n, notExpr(), context_);
        }
        return n;
    }

    ExprNode notExpr() {
        if (isSymbol(".NOT.") || isSymbol("!")) {
            const std::string op = take().text;
            return ExprOperators::unary(op, notExpr());
        }
        return comparison();
    }

    ExprNode comparison() {
        ExprNode n = additive();
        static const char* const kOps[] = {"=", "==", "<>", "#", "!=", "<", ">", "<=", ">=", "$"};
        for (const char* op : kOps) {
            if (isSymbol(op)) {
                take();
                return ExprOperators::binary(op, n, additive(), context_);
            }
        }
        return n;
    }

    ExprNode additive() {
        ExprNode n = multiplicative();
        while (isSymbol("+") || isSymbol("-")) {
            const std::string op = take().text;
            n = ExprOperators::binary(op, n, multiplicative(), context_);
        }
        return n;
    }

    ExprNode multiplicative() {
        ExprNode n = unaryExpr();
        while (isSymbol("*") || isSymbol("/")) {
            const std::string op = take().text;
            n = ExprOperators::binary(op, n, unaryExpr(), context_);
        }
        if (isSymbol("**") || isSymbol("^"))
            throw DbError("演算子 " + peek().text + " は扱えません");
        return n;
    }

    ExprNode unaryExpr() {
        if (isSymbol("-") || isSymbol("+")) {
            const std::string op = take().text;
            return ExprOperators::unary(op, unaryExpr());
        }
        return primary();
    }

    ExprNode primary() {
        const ExprToken& t = peek();
        ExprNode n;
        switch (t.kind) {
            case ExprToken::Kind::Number:
                return literalNumber(take());
            case ExprToken::Kind::String: {
                ExprValue v;
                v.text = take().text;
                return literal('C', v);
            }
            case ExprToken::Kind::Name:
                return name();
            case ExprToken::Kind::Symbol:
                if (isSymbol(".T.") || isSymbol(".F.")) {
                    ExprValue v;
                    v.logical = take().text == ".T.";
                    return literal('L', v);
                }
                if (isSymbol("(")) {
                    take();
                    n = orExpr();
                    expect(")");
                    return n;
                }
                break;
            case ExprToken::Kind::End:
                break;
        }
        unexpected("");
    }

    ExprNode literal(char type, const ExprValue& v) {
        ExprNode n;
        n.type = type;
        n.width = v.text.size();
        n.literal = v;
        n.eval = [v](const ExprRecord&) { return v; };
        return n;
    }

    ExprNode literalNumber(const ExprToken& t) {
        const std::optional<DecimalNumber> number = DecimalNumber::parse(t.text);
        if (!number)
            throw DbError("位置 " + std::to_string(t.position + 1) + " の数 " + t.text +
                          " が分かりません");
        ExprValue v;
        v.number = *number;
        return literal('N', v);
    }

    ExprNode name() {
        const ExprToken t = take();
        if (isSymbol("->")) throw DbError("別名付きの項目 " + t.text + "-> は扱えません");
        if (isSymbol("(")) {
            take();
            std::vector<ExprNode> args;
            if (!isSymbol(")")) {
                args.push_back(orExpr());
                while (isSymbol(",")) {
                    take();
                    args.push_back(orExpr());
                }
            }
            expect(")");
            return ExprFunctions::call(t.text, std::move(args), context_);
        }
        const auto& fields = context_.table.fields;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (AsciiText::equalsIgnoreCase(fields[i].name, t.text))
                return ExprFunctions::field(i, context_);
        throw DbError("フィールド " + t.text + " が表にありません");
    }

    std::vector<ExprToken> tokens_;
    std::size_t next_ = 0;
    const ExprContext& context_;
};

}  // namespace

ExprNode ExprParser::parse(BytesView text, const ExprContext& context) {
    return Parser(text, context).whole();
}

}  // namespace db
