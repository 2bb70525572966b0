#pragma once
// Draws list rows as Qt's own delegate does, all of one given height: the item height of a
// list box, which a font's line height would exceed.

#include <QStyledItemDelegate>

namespace ui {

class FixedRowHeightDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // height: every row's height in pixels (positive).
    FixedRowHeightDelegate(int height, QObject* parent);

    // Qt's own size for the row, with the height replaced.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    int height_;
};

}  // namespace ui
