/*
 * Turns statement text into tokens on demand: each call to next() skips separators, looks at one
 * byte and either builds a one-byte token itself or hands over to quoted() or word(). They share
 * one cursor, moved through advance() so that the line and column given in errors stay in step
 * with it. The lexer holds a view, so the statement text must outlive it. Keywords are not told
 * apart from identifiers here; both come out as Word.
 */
#include "SqlLexer.h"

#include "Codepage.h"
#include "Cp932.h"
#include "DbError.h"

namespace db {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A dot counts, so A.DBF is one word, and a digit may start a word. Bytes from 0x80 up let
// code-page names stand without quotes.
bool isWordByte(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' ||
           b == '.' || b == '$' || b == '#' || b >= 0x80;
}

// Reverses what quoted() undid: the text A'B becomes 'A''B' again.
std::string doubled(const Bytes& text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}

std::string position(std::size_t line, std::size_t column) {
    return std::to_string(line) + " 行目 " + std::to_string(column) + " 桁目";
}

}  // namespace

std::string SqlToken::display() const {
    switch (kind) {
        case Kind::Word:
            return displayBytes(text);
        case Kind::Literal:
            return displayBytes(doubled(text, '\''));
        case Kind::QuotedName:
            return displayBytes(doubled(text, '"'));
        case Kind::Star:
            return "*";
        case Kind::LeftParen:
            return "(";
        case Kind::RightParen:
            return ")";
        case Kind::Comma:
            return ",";
        case Kind::End:
            break;
    }
    return "文の終わり";
}

// Reads text_[pos_] unchecked, so callers first make sure pos_ is inside the text. LF alone starts
// a new line; a CR takes up a column.
void SqlLexer::advance() {
    if (text_[pos_] == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
    ++pos_;
}

SqlToken SqlLexer::next() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) advance();
    SqlToken token;
    token.line = line_;
    token.column = column_;
    if (pos_ >= text_.size()) return token;
    char c = text_[pos_];
    switch (c) {
        case '\'':
            return quoted(SqlToken::Kind::Literal, '\'');
        case '"':
            return quoted(SqlToken::Kind::QuotedName, '"');
        case '*':
            token.kind = SqlToken::Kind::Star;
            break;
        case '(':
            token.kind = SqlToken::Kind::LeftParen;
            break;
        case ')':
            token.kind = SqlToken::Kind::RightParen;
            break;
        case ',':
            token.kind = SqlToken::Kind::Comma;
            break;
        default:
            if (isWordByte(c)) return word();
            throw DbError("SQL を解釈できません: " + position(line_, column_) + "の文字 '" +
                          displayBytes(text_.substr(pos_, 1)) + "' は使えません");
    }
    // Steps past a one-byte token; quoted() and word() consume their own bytes and have returned
    // above.
    advance();
    return token;
}

SqlToken SqlLexer::quoted(SqlToken::Kind kind, char quote) {
    SqlToken token;
    token.kind = kind;
    token.line = line_;
    token.column = column_;
    advance();  // the opening quote
    while (true) {
        if (pos_ >= text_.size()) {
            throw DbError(
                "SQL を解釈できません: " + position(token.line, token.column) + "から始まる" +
                (kind == SqlToken::Kind::Literal ? "文字列リテラル" : "引用符付きの名前") +
                "が閉じていません");
        }
        char c = text_[pos_];
        if (c == quote) {
            advance();
            // A second quote right after the first is text; anything else, or the end of the text,
            // closes the token. So '' alone gives an empty literal.
            if (pos_ < text_.size() && text_[pos_] == quote) {
                token.text += quote;
                advance();
                continue;
            }
            return token;
        }
        // A quote byte never occurs as the second byte of a cp932 character, so the
        // bytes between the quotes are taken one by one, exactly.
        token.text += c;
        advance();
    }
}

SqlToken SqlLexer::word() {
    SqlToken token;
    token.kind = SqlToken::Kind::Word;
    token.line = line_;
    token.column = column_;
    while (pos_ < text_.size() && isWordByte(text_[pos_])) {
        // The second byte can lie in the ASCII range: in 0x83 0x5C, 0x5C is no word byte and would
        // cut the name in two if tested by itself.
        bool lead = Cp932::isLeadByte(static_cast<unsigned char>(text_[pos_]));
        token.text += text_[pos_];
        advance();
        if (lead && pos_ < text_.size() &&
            Cp932::isTrailByte(static_cast<unsigned char>(text_[pos_]))) {
            token.text += text_[pos_];  // the second byte of a double-byte character
            advance();
        }
    }
    return token;
}

}  // namespace db
