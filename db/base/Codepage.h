#pragma once
// Decoding of table text (raw code-page bytes) into UTF-8 for display: messages that
// show a book ID, and dbfdump. The engine itself never converts text.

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

}  // namespace db
