#pragma once
// The whole batch as the window's button runs it, for the batch tests.

#include <utility>

#include "Date.h"
#include "uModuleVessaro.h"

namespace batchtest {

// The day the batch tests' runs stamp on their copies.
inline const db::Date kBatchDay{2026, 12, 14};

// Selects ids, copies them into JOSEKI.DBF and deletes them from MASTER.DBF with one
// module whose today comes from clock (TModuleVessaro::Deaccession); returns the count
// TransferToJoseki gives.
inline int runBatch(
    const TModuleVessaro::IdList& ids, TModuleVessaro::Clock clock = [] { return kBatchDay; }) {
    TModuleVessaro module(nullptr, std::move(clock));
    return module.Deaccession(ids);
}

}  // namespace batchtest
