#pragma once
// A table over rows its screen keeps in a vector of its own. The model tells the view how many of
// them it may show, so a list that comes in two parts (the rows in view first, in their final
// order, then the whole list) is inserted after the rows already shown: the user's pick, the
// current row and the view's position stay where they are.
#include <vector>

#include <QAbstractItemView>
#include <QAbstractTableModel>

namespace platform {

template <typename Row>
class ListedRowsModel : public QAbstractTableModel {
public:
    // rows: the screen's list, which outlives the model; told of each change through reset().
    explicit ListedRowsModel(std::vector<Row>* rows, QObject* parent = nullptr)
        : QAbstractTableModel(parent), rows_(rows), shownRows_(int(rows->size())) {}

    // The list changed: every row is asked for again.
    void reset() {
        beginResetModel();
        shownRows_ = int(rows_->size());
        endResetModel();
    }
    // The list grew at its end: the rows shown stay as they are.
    void grow() {
        const int rows = int(rows_->size());
        if (rows <= shownRows_) return reset();
        beginInsertRows({}, shownRows_, rows - 1);
        shownRows_ = rows;
        endInsertRows();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownRows_; }

protected:
    int shownRows() const { return shownRows_; }
    std::vector<Row>* rows_;

private:
    int shownRows_ = 0;  // what the view was last told
};

// Whether every row the view draws is among the list's first `rows`: only then can the first part
// of a new listing stand in for what the user sees. A view scrolled further keeps the rows it
// shows until the whole list replaces them, which keeps its place.
inline bool rowsInViewWithin(const QAbstractItemView& view, int rows) {
    const QAbstractItemModel* model = view.model();
    if (!model || model->rowCount() <= rows) return true;
    const int last = view.indexAt(QPoint(0, view.viewport()->height() - 1)).row();
    return last >= 0 && last < rows;
}

}  // namespace platform
