#include "BookIdListModel.h"

#include "AnsiCodec.h"

namespace ui {

void BookIdListModel::Append(std::string id) {
    const int row = static_cast<int>(ids_.size());
    beginInsertRows(QModelIndex(), row, row);
    ids_.push_back(std::move(id));
    endInsertRows();
}

void BookIdListModel::RemoveAt(int row) {
    if (row < 0 || row >= static_cast<int>(ids_.size())) return;
    beginRemoveRows(QModelIndex(), row, row);
    ids_.erase(ids_.begin() + row);
    endRemoveRows();
}

void BookIdListModel::Replace(std::vector<std::string> ids) {
    beginResetModel();
    ids_ = std::move(ids);
    endResetModel();
}

void BookIdListModel::Clear() { Replace({}); }

int BookIdListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

QVariant BookIdListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return AnsiCodec::Decode(ids_[static_cast<std::size_t>(index.row())]);
}

}  // namespace ui
