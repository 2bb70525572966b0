#pragma once
// Restricts a DELETE to records read earlier: only a listed record whose current bytes
// still hash as they did when read (DbfTable::contentHash) may be deleted. TQuery hands it
// to the executor (TQuery::SetDeleteGuard).

#include <vector>

#include "DbfTable.h"

namespace db {

using DeleteGuard = std::vector<DbfTable::Expected>;

}  // namespace db
