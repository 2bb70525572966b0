/*
 * Passes the memo kind to the blob field base and adds no behaviour.
 */
#include "TMemoField.h"

namespace db {

TMemoField::TMemoField(TComponent* owner, TDataSet* dataSet, std::string fieldName, int size)
    : TBlobField(owner, dataSet, std::move(fieldName), size, TFieldType::ftMemo) {}

}  // namespace db
