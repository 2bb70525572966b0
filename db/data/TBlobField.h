#pragma once
// A blob field: binary content in the memo file. The blob type decides the column type
// it binds to: ftBlob and ftTypedBinary take B, ftDBaseOle takes G, ftMemo takes M.
// The declared size does not limit the content; on binding the field takes the size
// of its column.

#include "TField.h"

namespace db {

class TBlobField : public TField {
  public:
    // blobType: ftBlob, ftTypedBinary, ftDBaseOle or ftMemo. Throws DbError for another
    // type.
    TBlobField(TComponent* owner, TDataSet* dataSet, std::string fieldName, int size = 0,
               TFieldType blobType = TFieldType::ftBlob);
    TBlobField(TComponent* owner, TDataSet* dataSet, std::string fieldName, TFieldType blobType);

    TFieldType BlobType() const { return DataType(); }
    bool AcceptsColumn(const FieldDef& column) const override;

  protected:
    // Takes the content of a text or blob whole, byte for byte; empty content is null.
    // Memo content is kept as text, other content as a blob. Throws DbError for any
    // other kind.
    Value Convert(Value value) const override;
};

}  // namespace db
