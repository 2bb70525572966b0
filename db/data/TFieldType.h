#pragma once
// Kinds of field objects, and their names for messages.

namespace db {

enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftAutoInc,
    ftBoolean,
    ftFloat,
    ftDate,
    ftDateTime,
    ftMemo,
    ftBlob,
    ftTypedBinary,
    ftDBaseOle,
};

// "String", "Smallint", ... for messages.
const char* FieldTypeName(TFieldType type);

}  // namespace db
