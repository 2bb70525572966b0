#pragma once
// A memo field (column type M): text content in the memo file, kept as raw bytes.

#include "TBlobField.h"

namespace db {

class TMemoField : public TBlobField {
  public:
    TMemoField(TComponent* owner, TDataSet* dataSet, std::string fieldName, int size = 0);
};

}  // namespace db
