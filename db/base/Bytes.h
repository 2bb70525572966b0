#pragma once
// Text in the engine is kept as raw bytes in the table's code page (cp932 for the
// host's Japanese tables). Nothing in db/ or batch/ converts it; only messages and
// dbfdump decode it for display.

#include <string>
#include <string_view>

namespace db {

using Bytes = std::string;
using BytesView = std::string_view;

}  // namespace db
