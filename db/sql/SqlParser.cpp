#include "SqlParser.h"

#include <algorithm>
#include <string>

#include "AsciiText.h"
#include "Codepage.h"
#include "Cp932.h"
#include "DbError.h"
#include "SqlLexer.h"

namespace db {
namespace {

// keyword: upper case.
bool isKeyword(const SqlToken& token, std::string_view keyword) {
    return token.kind == SqlToken::Kind::Word && AsciiText::equalsIgnoreCase(token.text, keyword);
}

bool isReserved(const SqlToken& token) {
    for (std::string_view keyword : {"SELECT", "DELETE", "FROM", "WHERE", "IN"}) {
        if (isKeyword(token, keyword)) return true;
    }
    return false;
}

// A token as messages show it: a literal with its own quotes, the end as words, any
// other token in single quotes.
std::string shown(const SqlToken& token) {
    if (token.kind == SqlToken::Kind::Literal || token.kind == SqlToken::Kind::End) {
        return token.display();
    }
    return "'" + token.display() + "'";
}

// Why name is not a plain file name, or empty when it is. A backslash that is the
// second byte of a cp932 character is part of that character, not a separator.
std::string fileNameProblem(const std::string& name) {
    if (name.empty()) return "表名が空です";
    if (name.find("..") != std::string::npos) return "表名に .. は使えません";
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto b = static_cast<unsigned char>(name[i]);
        if (Cp932::isLeadByte(b) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (b == '/' || b == '\\' || b == ':') return "表名にフォルダを含めることはできません";
        if (b == '\0') return "表名に NUL 文字は使えません";
    }
    return {};
}

class Parser {
  public:
    explicit Parser(std::string_view text) : lexer_(text), text_(text) { current_ = lexer_.next(); }

    SqlStatement statement() {
        SqlStatement result;
        if (isKeyword(current_, "SELECT")) {
            result.kind = SqlStatement::Kind::Select;
            take();
            expect(SqlToken::Kind::Star, "*");
        } else if (isKeyword(current_, "DELETE")) {
            result.kind = SqlStatement::Kind::Delete;
            take();
        } else {
            fail("SELECT または DELETE");
        }
        keyword("FROM");
        result.table = tableName();
        keyword("WHERE");
        result.column = columnName();
        keyword("IN");
        expect(SqlToken::Kind::LeftParen, "(");
        if (current_.kind == SqlToken::Kind::RightParen) {
            throw DbError(prefix(current_) + "IN の一覧が空です");
        }
        // A list of a million literals is a million strings: room for them at once (the
        // commas bound their number) rather than by doubling.
        result.literals.reserve(
            static_cast<std::size_t>(std::count(text_.begin(), text_.end(), ',')) + 1);
        while (true) {
            if (current_.kind != SqlToken::Kind::Literal) fail("文字列リテラル");
            result.literals.push_back(take().text);
            if (current_.kind == SqlToken::Kind::Comma) {
                take();
                continue;
            }
            if (current_.kind == SqlToken::Kind::RightParen) break;
            fail("',' または ')'");
        }
        take();
        if (current_.kind != SqlToken::Kind::End) fail("文の終わり");
        return result;
    }

  private:
    SqlToken take() {
        SqlToken token = std::move(current_);
        current_ = lexer_.next();
        return token;
    }

    static std::string prefix(const SqlToken& token) {
        return "SQL を解釈できません: " + std::to_string(token.line) + " 行目 " +
               std::to_string(token.column) + " 桁目 " + shown(token) + " の位置: ";
    }

    [[noreturn]] void fail(const std::string& expected) const {
        throw DbError("SQL を解釈できません: " + std::to_string(current_.line) + " 行目 " +
                      std::to_string(current_.column) + " 桁目 " + shown(current_) + " の位置に " +
                      expected + " が必要です");
    }

    void keyword(std::string_view word) {
        if (!isKeyword(current_, word)) fail(std::string(word));
        take();
    }

    void expect(SqlToken::Kind kind, std::string_view shown) {
        if (current_.kind != kind) fail("'" + std::string(shown) + "'");
        take();
    }

    std::string tableName() {
        bool name = current_.kind == SqlToken::Kind::Literal ||
                    current_.kind == SqlToken::Kind::QuotedName ||
                    (current_.kind == SqlToken::Kind::Word && !isReserved(current_));
        if (!name) fail("表名");
        std::string problem = fileNameProblem(current_.text);
        if (!problem.empty()) throw DbError(prefix(current_) + problem);
        return take().text;
    }

    std::string columnName() {
        bool name = current_.kind == SqlToken::Kind::QuotedName ||
                    (current_.kind == SqlToken::Kind::Word && !isReserved(current_));
        if (!name || current_.text.empty()) fail("列名");
        return take().text;
    }

    SqlLexer lexer_;
    std::string_view text_;
    SqlToken current_;
};

}  // namespace

SqlStatement SqlParser::parse(std::string_view text) { return Parser(text).statement(); }

}  // namespace db
