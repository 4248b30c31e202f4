#pragma once
// The document browser's rows for its table view: each entry's name, date, size and, in
// editing, its Delete. The view asks only for the rows it draws, so a folder of fifty thousand
// entries opens as fast as one of fifty.
#include <vector>

#include <QAbstractTableModel>

#include "link/documents/DocumentsViewController.h"

class DocumentsListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName, kDate, kSize, kDelete, kColumns };

    // entries: the page's list, which outlives the model; told of each new list through reset().
    explicit DocumentsListModel(std::vector<DocumentsViewController::Entry>* entries, QObject* parent = nullptr);

    void reset();
    // The list grew at its end (the whole list after its rows in view): the rows shown stay as
    // they are, with the view's position and current row.
    void grow();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<DocumentsViewController::Entry>* entries_;
    int shownRows_ = 0;
};
