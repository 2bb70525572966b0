#include "FixedRowHeightDelegate.h"

namespace ui {

FixedRowHeightDelegate::FixedRowHeightDelegate(int height, QObject* parent)
    : QStyledItemDelegate(parent), height_(height) {}

QSize FixedRowHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
}

}  // namespace ui
