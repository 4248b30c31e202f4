#pragma once
// The rows of the save/recall list for its table view: a record's name over its date, and its
// Details cell. The view asks only for the rows it draws, so a new list, a new order or a moved
// selection costs the same for fifty records and fifty thousand.
#include <cstdint>
#include <vector>

#include <QColor>

#include "platform/ui/ListedRowsModel.h"
#include "storage/documents/FileInformation.h"

class SaveRecallListModel : public platform::ListedRowsModel<FileInformation> {
    Q_OBJECT
public:
    enum Column { kRecord, kDetails, kColumns };
    static constexpr uint32_t kNoRow = 0xFFFFFFFFu;

    // rows: the screen's list, which outlives the model; told of each change through reset().
    explicit SaveRecallListModel(std::vector<FileInformation>* rows, QObject* parent = nullptr);

    // reset(): the list (or the date format) changed; grow(): the whole list after its rows in view.
    // Only the selection moved: the rows it left and reached are drawn again.
    void setSelectedRow(uint32_t row);
    uint32_t selectedRow() const { return selected_; }
    // The Details word's colours on a plain and on a selected row.
    void setDetailColors(const QColor& onWhite, const QColor& onYellow);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void rowChanged(uint32_t row);
    uint32_t selected_ = kNoRow;
    QColor detailOnWhite_, detailOnYellow_;
};
