#pragma once
// The document browser's rows for its table view: each entry's name, date, size and, in
// editing, its Delete. The view asks only for the rows it draws, so a folder of fifty thousand
// entries opens as fast as one of fifty.
#include <vector>

#include "link/documents/DocumentsViewController.h"
#include "platform/ui/ListedRowsModel.h"

class DocumentsListModel : public platform::ListedRowsModel<DocumentsViewController::Entry> {
    Q_OBJECT
public:
    enum Column { kName, kDate, kSize, kDelete, kColumns };

    // entries: the page's list, in the page's folder; both outlive the model. Told of each new
    // list through reset().
    DocumentsListModel(std::vector<DocumentsViewController::Entry>* entries, const QString* folder,
                       QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const QString* folder_;
};
