/*
 * Maps each field kind to a fixed English word for messages; the returned pointers are string
 * literals, so callers must not free them.
 */
#include "TFieldType.h"

namespace db {

const char* FieldTypeName(TFieldType type) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a kind added later.
    switch (type) {
        case TFieldType::ftString:
            return "String";
        case TFieldType::ftSmallint:
            return "Smallint";
        case TFieldType::ftInteger:
            return "Integer";
        case TFieldType::ftAutoInc:
            return "AutoInc";
        case TFieldType::ftBoolean:
            return "Boolean";
        case TFieldType::ftFloat:
            return "Float";
        case TFieldType::ftDate:
            return "Date";
        case TFieldType::ftDateTime:
            return "DateTime";
        case TFieldType::ftMemo:
            return "Memo";
        case TFieldType::ftBlob:
            return "Blob";
        case TFieldType::ftTypedBinary:
            return "TypedBinary";
        case TFieldType::ftDBaseOle:
            return "DBaseOle";
        // Shares the return after the switch with values outside the enumeration.
        case TFieldType::ftUnknown:
            break;
    }
    return "Unknown";
}

}  // namespace db
