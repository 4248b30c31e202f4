#include "storage/screens/SaveRecallListModel.h"

#include "platform/Localized.h"
#include "platform/FileNames.h"

namespace {

using FileNames::withoutExtension;

}  // namespace

SaveRecallListModel::SaveRecallListModel(std::vector<FileInformation>* rows, QObject* parent)
    : ListedRowsModel(rows, parent) {}

void SaveRecallListModel::setSelectedRow(uint32_t row) {
    if (row == selected_) return;
    const uint32_t left = selected_;
    selected_ = row;
    rowChanged(left);
    rowChanged(row);
}

void SaveRecallListModel::setDetailColors(const QColor& onWhite, const QColor& onYellow) {
    detailOnWhite_ = onWhite;
    detailOnYellow_ = onYellow;
}

void SaveRecallListModel::rowChanged(uint32_t row) {
    if (row >= uint32_t(shownRows())) return;
    emit dataChanged(index(int(row), 0), index(int(row), kColumns - 1));
}

int SaveRecallListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

Qt::ItemFlags SaveRecallListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant SaveRecallListModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row >= shownRows() || size_t(row) >= rows_->size()) return {};
    const bool selected = uint32_t(row) == selected_;
    const bool record = index.column() == kRecord;
    switch (role) {
    case Qt::DisplayRole: {
        if (!record) return platform::localized("Details");
        // A row's date is read when the row is first shown.
        FileInformation& info = (*rows_)[size_t(row)];
        info.readPendingDate();
        return withoutExtension(info.localName) + "\n" + FileInformation::dateInLocalFormat(info.updated);
    }
    case Qt::ToolTipRole:
        return record ? QVariant(withoutExtension((*rows_)[size_t(row)].localName)) : QVariant();
    case Qt::TextAlignmentRole:
        return record ? QVariant() : QVariant(int(Qt::AlignCenter));
    case Qt::BackgroundRole:
        return QColor(selected ? Qt::yellow : Qt::white);
    case Qt::ForegroundRole:
        // Black on the rows' own white and yellow, whatever the look's text colour; the Details
        // word in a link blue dark enough to stay plain when the window draws the screen smaller.
        if (record) return QColor(Qt::black);
        return selected ? detailOnYellow_ : detailOnWhite_;
    default:
        return {};
    }
}
