/*
 * Hands TIntegerField the type ftSmallint and the 16-bit limits, nothing more.
 */
#include "TSmallintField.h"

namespace db {

TSmallintField::TSmallintField(TComponent* owner, TDataSet* dataSet, std::string fieldName)
    : TIntegerField(owner, dataSet, std::move(fieldName), TFieldType::ftSmallint, -32768, 32767) {}

}  // namespace db
