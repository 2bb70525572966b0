#pragma once
// One tag of a production index to be created (MdxIndex::create): its name (1 to 10
// bytes, unique in the file), key expression (1 to 220 bytes), FOR condition (up to 261
// bytes) and key form.

#include "KeyDescription.h"

namespace db {

using MdxTagDef = KeyDescription;

}  // namespace db
