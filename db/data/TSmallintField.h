#pragma once
// A 16-bit integer field (-32768 to 32767): column types N and F without decimals, I.

#include "TIntegerField.h"

namespace db {

class TSmallintField : public TIntegerField {
  public:
    TSmallintField(TComponent* owner, TDataSet* dataSet, std::string fieldName);
};

}  // namespace db
