#pragma once
// Parser for the local SQL (see SqlStatement.h), over the tokens SqlLexer splits the
// text into. Keywords are case-insensitive, whitespace (blanks, tabs, CR, LF) is free,
// literals are single quoted with '' standing for one quote, and literal bytes are kept
// exactly (any code-page bytes, no escapes). The table may also be written as a plain
// identifier or in double quotes; it must be a plain file name: no folder part, no "..".

#include <string_view>

#include "SqlStatement.h"

namespace db {

class SqlParser {
  public:
    // Parses text. Throws DbError naming what was not understood (the token and its
    // position) for anything else: other statements, a missing part, trailing text, an
    // unterminated literal, an empty IN list, a table name with a folder part.
    static SqlStatement parse(std::string_view text);
};

}  // namespace db
