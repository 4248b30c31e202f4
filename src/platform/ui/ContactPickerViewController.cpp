/*
 * Lists the contacts of one vCard file and hands the chosen one, or a cancel, to the delegate
 * after dismissing itself. reload() refreshes the label, the list and contacts_ together, so that
 * row i of the list is contacts_[i], which pick() relies on. Choosing another file stores its path
 * in ContactStore and then runs the same reload.
 */
#include "platform/ui/ContactPickerViewController.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Window.h"

namespace platform {

namespace {
// Trimming drops the joining space when one of the names is missing. "Ann", "Lee" and "Choir" give
// "Ann Lee (Choir)"; "Choir" alone gives "Choir"; three empty fields give "(no name)", so no row
// is blank.
QString displayName(const Contact& c) {
    QString name = (c.givenName + " " + c.familyName).trimmed();
    if (!c.organizationName.isEmpty())
        name = name.isEmpty() ? c.organizationName : name + " (" + c.organizationName + ")";
    return name.isEmpty() ? QStringLiteral("(no name)") : name;
}
}  // namespace

ContactPickerViewController::ContactPickerViewController(QWidget* parent) : ViewController(parent) {
    setTitle("Contacts");
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    auto* v = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    cancelButton = new QPushButton("Cancel", this);
    auto* heading = new QLabel("Contacts", this);
    heading->setAlignment(Qt::AlignCenter);
    selectButton = new QPushButton("Select", this);
    bar->addWidget(cancelButton);
    bar->addWidget(heading, 1);
    bar->addWidget(selectButton);
    v->addLayout(bar);
    auto* fileRow = new QHBoxLayout;
    fileLabel = new QLabel(this);
    // A file path may hold characters that look like markup; as plain text they show as they are.
    fileLabel->setTextFormat(Qt::PlainText);
    fileLabel->setWordWrap(true);
    fileButton = new QPushButton("Choose Contacts File…", this);
    fileRow->addWidget(fileLabel, 1);
    fileRow->addWidget(fileButton);
    v->addLayout(fileRow);
    list = new QListWidget(this);
    v->addWidget(list, 1);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    // currentRow() is -1 when no row is current, and pick() ignores that.
    connect(selectButton, &QPushButton::clicked, this, [this] { pick(list->currentRow()); });
    connect(fileButton, &QPushButton::clicked, this, [this] { chooseFile(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { pick(list->row(item)); });
}

void ContactPickerViewController::viewDidLoad() { reload(); }

void ContactPickerViewController::reload() {
    const QString file = ContactStore::vCardFile();
    switch (ContactStore::authorizationStatus()) {
    case ContactStore::AuthorizationStatus::Authorized:
        fileLabel->setText("Contacts from " + QDir::toNativeSeparators(file));
        break;
    case ContactStore::AuthorizationStatus::NotDetermined:
        fileLabel->setText("Choose the vCard file that holds your contacts.");
        break;
    default:
        fileLabel->setText("The contacts file " + QDir::toNativeSeparators(file) + " cannot be read.");
        break;
    }
    // The store is asked whatever the status was. An empty result leaves an empty list with Select
    // disabled, while the label tells the user why.
    contacts_ = ContactStore().allContacts();
    list->clear();
    for (const Contact& c : contacts_) list->addItem(displayName(c));
    selectButton->setEnabled(!contacts_.empty());
    // Clearing the list dropped the current row, so the first one is made current and Select works
    // at once.
    if (!contacts_.empty()) list->setCurrentRow(0);
}

void ContactPickerViewController::pick(int row) {
    // The sign is tested before the cast, as size_t cannot hold a negative row.
    if (row < 0 || size_t(row) >= contacts_.size()) return;
    // A copy, so the contact stays valid through the dismissal and the delegate's call even if
    // contacts_ is refilled meanwhile.
    const Contact chosen = contacts_[size_t(row)];
    dismissViewController(true);
    if (delegate) delegate->contactPickerDidSelectContact(this, chosen);
}

void ContactPickerViewController::cancel() {
    dismissViewController(true);
    if (delegate) delegate->contactPickerDidCancel(this);
}

void ContactPickerViewController::useVCardFile(const QString& path) {
    ContactStore::setVCardFile(path);
    reload();
}

void ContactPickerViewController::chooseFile() {
    auto* dialog = new QFileDialog(Window::dialogParent(this), "Choose Contacts File", QDir::homePath(),
                                   "vCard files (*.vcf *.vcard);;All files (*)");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the picker may be gone before a file is chosen. The connection
    // ends with the picker as its context object, and self is tested as well.
    QPointer<ContactPickerViewController> self(this);
    connect(dialog, &QFileDialog::filesSelected, this, [self](const QStringList& files) {
        if (self && !files.isEmpty()) self->useVCardFile(files.first());
    });
    dialog->open();
}

}  // namespace platform
