#pragma once
// The book ID list as the list view shows it: cp932 byte strings, decoded only for display.

#include <string>
#include <vector>

#include <QAbstractListModel>

namespace ui {

class BookIdListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    // The entries in display order, as bytes. The reference stays valid while the model lives.
    const std::vector<std::string>& Ids() const { return ids_; }

    // Appends one entry at the end.
    void Append(std::string id);
    // Removes the entry at row; rows outside the list are ignored.
    void RemoveAt(int row);
    // Replaces all entries at once (one reset, so the view redraws once).
    void Replace(std::vector<std::string> ids);
    // Removes every entry.
    void Clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::vector<std::string> ids_;
};

}  // namespace ui
