#pragma once
// Restricts a DELETE to records read earlier: only a record whose number is a key and
// whose current bytes still equal the mapped bytes may be deleted. The guard holds views:
// whoever makes it keeps the bytes alive while it is used. TQuery hands it to the
// executor (TQuery::SetDeleteGuard).

#include <cstdint>
#include <unordered_map>

#include "Bytes.h"

namespace db {

using DeleteGuard = std::unordered_map<std::uint32_t, BytesView>;

}  // namespace db
