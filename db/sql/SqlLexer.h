#pragma once
// Splits local SQL text into tokens: words (keywords and identifiers), single-quoted
// literals ('' stands for one quote), double-quoted identifiers ("" for one double
// quote), '*', '(', ')', ',' and the end. Blanks, tabs, CR and LF separate tokens.
// Literal bytes are kept exactly: any code-page byte, a backslash is an ordinary byte.

#include <cstddef>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace db {

struct SqlToken {
    enum class Kind { Word, Literal, QuotedName, Star, LeftParen, RightParen, Comma, End };
    Kind kind = Kind::End;
    Bytes text;              // the word, or the literal or name with its quotes undone
    std::size_t line = 1;    // where the token starts: 1-based line
    std::size_t column = 1;  // and 1-based byte column within the line

    // The token as the statement shows it, UTF-8, for messages ("'A''B'", "FROM", "(").
    std::string display() const;
};

class SqlLexer {
  public:
    explicit SqlLexer(std::string_view text) : text_(text) {}

    // The next token; End (repeatedly) once the text is used up. Throws DbError naming
    // the position for an unterminated literal or name and for a byte that starts no
    // token.
    SqlToken next();

  private:
    void advance();  // moves past text_[pos_], keeping line and column
    SqlToken quoted(SqlToken::Kind kind, char quote);
    SqlToken word();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
};

}  // namespace db
