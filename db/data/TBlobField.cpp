#include "TBlobField.h"

#include "DbError.h"
#include "FieldError.h"

namespace db {

TBlobField::TBlobField(TComponent* owner, TDataSet* dataSet, std::string fieldName, int size,
                       TFieldType blobType)
    : TField(owner, dataSet, std::move(fieldName), blobType, size) {
    if (blobType != TFieldType::ftBlob && blobType != TFieldType::ftTypedBinary &&
        blobType != TFieldType::ftDBaseOle && blobType != TFieldType::ftMemo) {
        throw DbError("フィールド " + FieldName() + " のブロブ型 " + FieldTypeName(blobType) +
                      " は使えません");
    }
}

TBlobField::TBlobField(TComponent* owner, TDataSet* dataSet, std::string fieldName,
                       TFieldType blobType)
    : TBlobField(owner, dataSet, std::move(fieldName), 0, blobType) {}

bool TBlobField::AcceptsColumn(const FieldDef& column) const {
    switch (BlobType()) {
        case TFieldType::ftMemo:
            return column.type == 'M';
        case TFieldType::ftDBaseOle:
            return column.type == 'G';
        default:
            return column.type == 'B';
    }
}

Value TBlobField::Convert(Value value) const {
    if (isNull(value)) return value;
    Bytes* content = nullptr;
    if (auto* text = std::get_if<Text>(&value)) content = &text->bytes;
    if (auto* blob = std::get_if<Blob>(&value)) content = &blob->bytes;
    if (content == nullptr) throw FieldError::wrongKind(FieldName(), DataType(), value);
    if (content->empty()) return std::monostate{};
    if (BlobType() == TFieldType::ftMemo) return Text{std::move(*content)};
    return Blob{std::move(*content)};
}

}  // namespace db
