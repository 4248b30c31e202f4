/*
 * Turns the page's entries into table cells, reading an entry's details from disk the first time
 * the view asks about its row. flags() and data() both go through readDetails(), so whichever
 * comes first pays for the disk access and the other finds the result in the entry.
 */
#include "link/documents/DocumentsListModel.h"

#include "platform/Localized.h"
#include "storage/documents/FileInformation.h"

DocumentsListModel::DocumentsListModel(std::vector<DocumentsViewController::Entry>* entries, const QString* folder,
                                       QObject* parent)
    : ListedRowsModel(entries, parent), folder_(folder) {}

// Rows have no children, so a valid parent gets no columns.
int DocumentsListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

Qt::ItemFlags DocumentsListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || size_t(index.row()) >= rows_->size()) return Qt::NoItemFlags;
    // Only a folder's row is chosen (it opens the folder); a file's row and the Delete cell are not.
    DocumentsViewController::Entry& e = (*rows_)[size_t(index.row())];
    e.readDetails(*folder_);
    const bool opens = e.directory && index.column() != kDelete;
    return opens ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QVariant DocumentsListModel::data(const QModelIndex& index, int role) const {
    // The page swaps its list before it tells the model, so the row is checked against the list's
    // present size as well.
    if (!index.isValid() || index.row() >= shownRows() || size_t(index.row()) >= rows_->size()) return {};
    DocumentsViewController::Entry& e = (*rows_)[size_t(index.row())];
    e.readDetails(*folder_);
    if (role == Qt::TextAlignmentRole)
        return index.column() == kDate || index.column() == kSize ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                                                  : QVariant();
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case kName:
        return e.directory ? e.name + QStringLiteral("  \u203A") : e.name;
    case kDate:
        if (e.directory) return QStringLiteral("directory");
        return e.exists ? FileInformation::dateInShortFormat(e.modified) : QString();
    case kSize:
        // A link whose target is missing has exists false and shows as 0 bytes.
        return e.directory ? QString() : DocumentsViewController::sizeText(e.exists ? e.size : 0);
    case kDelete:
        return e.editable ? platform::localized(QStringLiteral("Delete")) : QString();
    default:
        return {};
    }
}
