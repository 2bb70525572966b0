#pragma once
// Cuts the text of a dBASE expression into tokens: names, numbers, string literals
// ("...", '...' or [...]), operators and the dotted words .AND. .OR. .NOT. .T. .F.

#include <cstddef>
#include <string>
#include <vector>

#include "Bytes.h"

namespace db {

struct ExprToken {
    enum class Kind { Name, Number, String, Symbol, End };
    Kind kind = Kind::End;
    std::string text;          // a name or dotted word in upper case; a string's bytes unquoted
    std::size_t position = 0;  // of its first byte in the expression
};

class ExprLexer {
  public:
    // The tokens of text, ending with an End token. cp932: a string literal's
    // double-byte characters are taken whole, so a trail byte equal to ']' does not end
    // it. Throws DbError (the reason) for a string without its closing quote or a byte
    // that begins no token.
    static std::vector<ExprToken> tokenize(BytesView text, bool cp932);
};

}  // namespace db
