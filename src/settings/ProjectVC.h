#pragma once
// The project and company details: one contact for the current project and one for the user's
// company, each with a switch that puts it into the header of data reports. Only the contacts'
// identifiers and the switches are stored.
#include <cstdint>

#include <QString>

#include "platform/ui/ContactPickerViewController.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QLabel;
class QPushButton;

class ProjectVC : public platform::ViewController, public platform::ContactPickerDelegate {
    Q_OBJECT
public:
    explicit ProjectVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void selectProject();
    void selectCompany();
    void selectContactForType(int32_t type);
    void contactPickerDidSelectContact(platform::ContactPickerViewController* picker,
                                       const platform::Contact& contact) override;
    void contactPickerDidCancel(platform::ContactPickerViewController* picker) override;
    void showProjectChanged();
    void showCompanyChanged();
    void infoButtonPressed();
    void donPressed();
    void updateDisplay();

    // What a box shows of a contact's note: all of it up to 80 characters, else its first 80,
    // cut between characters; trailing blanks and line ends are dropped.
    static QString shownNote(const QString& note);

    struct Box {
        QWidget* frame = nullptr;
        QLabel* company = nullptr;
        QLabel* firstName = nullptr;
        QLabel* lastName = nullptr;
        QLabel* address = nullptr;
        QLabel* city = nullptr;
        QLabel* state = nullptr;
        QLabel* zip = nullptr;
        QLabel* country = nullptr;
        QLabel* desc = nullptr;
    };

    QString projectID;
    QString companyID;
    bool showProject = false;
    bool showCompany = false;
    int32_t personType = 0;
    Box projectBox;
    Box companyBox;
    QCheckBox* showProjectSwitch = nullptr;
    QCheckBox* showCompanySwitch = nullptr;
    QPushButton* projectButton = nullptr;
    QPushButton* companyButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* doneButton = nullptr;
    bool deleteOnDismiss = false;

private:
    void select(int32_t type);
    void fill(Box& box, const QString& identifier, bool project);
};
