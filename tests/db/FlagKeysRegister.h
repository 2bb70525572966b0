#pragma once
// The table the tests of keys that follow the delete flag share (deletes, recalls): names of
// 100 bytes (nine keys to a node, so a few hundred records make three levels) in an order
// other than the records', three kinds over all records (runs of equal keys across many
// leaves), and tags on DELETED() both ways beside one that ignores the flag.

#include <filesystem>
#include <vector>

#include "DbfBuilder.h"
#include "MdxTagDef.h"

namespace flagkeys {

// The table's columns: NAME C(100), KIND C(100).
extern const std::vector<testsupport::FieldDescriptor> kColumns;
// ALL (no condition), LIVE and DEAD on NAME, KIND and GONE on KIND, DOWN (descending, live).
extern const std::vector<db::MdxTagDef> kTags;

// The name of record r of n: names in an order other than the records'.
int nameOf(int r, int n);

// T.DBF in dir with n live records (NAME "N" and nameOf's five digits, KIND "K" and r % 3)
// and its production index of kTags; returns the table's path.
std::filesystem::path registerOf(const testsupport::TempDir& dir, int n);

}  // namespace flagkeys
