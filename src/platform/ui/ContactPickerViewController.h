#pragma once
// The contact picker: lists the contact store's cards and reports the one the user picks to its
// delegate. The desktop keeps contacts in a vCard file, so the picker also lets the user choose
// that file (which is how contacts access is given here).
#include <vector>

#include "platform/desktop/ContactStore.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace platform {

class ContactPickerViewController;

class ContactPickerDelegate {
public:
    virtual ~ContactPickerDelegate() = default;
    virtual void contactPickerDidSelectContact(ContactPickerViewController* picker, const Contact& contact) = 0;
    virtual void contactPickerDidCancel(ContactPickerViewController* picker) {}
};

class ContactPickerViewController : public ViewController {
    Q_OBJECT
public:
    explicit ContactPickerViewController(QWidget* parent = nullptr);

    void viewDidLoad() override;
    // Re-reads the store's cards into the list.
    void reload();
    // Picks the card at that row, as a double click or Select does.
    void pick(int row);
    void cancel();
    // Uses that vCard file as the contacts and lists its cards.
    void useVCardFile(const QString& path);
    void chooseFile();

    ContactPickerDelegate* delegate = nullptr;
    QListWidget* list = nullptr;
    QLabel* fileLabel = nullptr;
    QPushButton* selectButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* fileButton = nullptr;

private:
    std::vector<Contact> contacts_;
};

}  // namespace platform
