#pragma once
// Decoding of table text (raw code-page bytes) into UTF-8 for display: messages that
// show a book ID, and dbfdump. The engine itself never converts table text; the exact
// conversions below are for files an operator writes (list files, the alias file).

#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace db {

// Decodes bytes from codepage ("cp932", "cp1252", "cp437", ... as TableInfo names
// them) into UTF-8. Nothing is lost or replaced: a byte that does not decode (an
// invalid sequence, a lead byte cut off at the end) is shown as the four characters
// "\xNN" (upper-case hex) and decoding goes on with the next byte. A code page the
// system cannot convert from leaves ASCII bytes as they are and shows every other byte
// as "\xNN". Never throws for any input.
std::string toUtf8(BytesView bytes, std::string_view codepage);

// toUtf8(bytes, "cp932"): the form used in messages that show a book ID or other
// text of the host's tables.
std::string displayBytes(BytesView bytes);

// The UTF-8 text of bytes in codepage when every byte decodes; nullopt when one does not
// (where toUtf8 would show it as "\xNN") or the system cannot convert from the code page.
std::optional<std::string> toUtf8Exact(BytesView bytes, std::string_view codepage);

// The bytes of code point c in codepage: a character that decodes back to exactly c, never
// a default character ('?') or a look-alike. nullopt when the code page has none.
std::optional<std::string> fromCodePoint(char32_t c, std::string_view codepage);

}  // namespace db
