#include "ExprLexer.h"

#include <cctype>
#include <cstdio>

#include "AsciiText.h"
#include "Cp932.h"
#include "DbError.h"

namespace db {
namespace {

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::vector<ExprToken> ExprLexer::tokenize(BytesView text, bool cp932) {
    std::vector<ExprToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        ExprToken token;
        token.position = i;
        if (isNameStart(c)) {
            token.kind = ExprToken::Kind::Name;
            while (i < text.size() && isNameChar(text[i])) token.text += text[i++];
            token.text = AsciiText::toUpper(token.text);
        } else if (isDigit(c) || (c == '.' && i + 1 < text.size() && isDigit(text[i + 1]))) {
            token.kind = ExprToken::Kind::Number;
            while (i < text.size() && (isDigit(text[i]) || text[i] == '.')) token.text += text[i++];
        } else if (c == '"' || c == '\'' || c == '[') {
            token.kind = ExprToken::Kind::String;
            const char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != close) {
                const bool wide = cp932 && Cp932::isLeadByte(static_cast<unsigned char>(text[j])) &&
                                  j + 1 < text.size();
                j += wide ? 2 : 1;
            }
            if (j >= text.size())
                throw DbError("位置 " + std::to_string(i + 1) + " の文字列が閉じていません");
            token.text = std::string(text.substr(i + 1, j - i - 1));
            i = j + 1;
        } else if (c == '.') {
            const std::size_t end = text.find('.', i + 1);
            const std::string word =
                end == BytesView::npos ? "" : AsciiText::toUpper(text.substr(i + 1, end - i - 1));
            if (word != "AND" && word != "OR" && word != "NOT" && word != "T" && word != "F")
                throw DbError("位置 " + std::to_string(i + 1) + " の . で始まる語は扱えません");
            token.kind = ExprToken::Kind::Symbol;
            token.text = "." + word + ".";
            i = end + 1;
        } else {
            static const char* const kSymbols[] = {"==", "<>", "!=", "<=", ">=", "->", "**",
                                                   "(",  ")",  ",",  "+",  "-",  "*",  "/",
                                                   "^",  "$",  "=",  "#",  "!",  "<",  ">"};
            for (const char* symbol : kSymbols) {
                if (text.substr(i).starts_with(symbol)) {
                    token.text = symbol;
                    break;
                }
            }
            if (token.text.empty()) {
                const auto b = static_cast<unsigned char>(c);
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", b);
                throw DbError("位置 " + std::to_string(i + 1) + " の文字 (" +
                              (b >= 0x21 && b < 0x7F ? std::string(1, c) : std::string(code)) +
                              ") は扱えません");
            }
            token.kind = ExprToken::Kind::Symbol;
            i += token.text.size();
        }
        tokens.push_back(std::move(token));
    }
    ExprToken end;
    end.position = text.size();
    tokens.push_back(end);
    return tokens;
}

}  // namespace db
