/*
 * Lets the user choose one contact as the project and one as the company, shows both, and keeps a
 * report-header switch for each. Only the contact identifiers and switch states are stored;
 * updateDisplay looks the contacts up again by identifier. A selection runs from select, which
 * checks access to the contacts, through selectContactForType, which notes the kind in personType,
 * to the delegate callback, which stores the identifier and refreshes both boxes. Choices are
 * written as they are made, so Done has nothing to save.
 */
#include "settings/ProjectVC.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "platform/Alert.h"
#include "platform/desktop/ContactStore.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "storage/files/Project.h"
#include "settings/SettingsPage.h"
#include "storage/StorageSettingKeys.h"

namespace {

platform::Defaults& store() { return platform::Defaults::standard(); }

// Contact fields are free text from outside the program. QLabel would otherwise detect markup by
// itself, and a note containing tags would be rendered instead of shown as typed.
QLabel* plain(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Builds one framed block in a two-column grid: heading, company, name and street take a full row
// each, then city beside state, zip beside country, and the note across both columns in row 6. The
// labels belong to the frame, so the returned Box only points to them.
ProjectVC::Box makeBox(QWidget* parent, const QString& title) {
    ProjectVC::Box b;
    b.frame = new QWidget(parent);
    auto* g = new QGridLayout(b.frame);
    auto* heading = new QLabel(title, b.frame);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    g->addWidget(heading, 0, 0, 1, 2);
    b.company = plain(b.frame);
    b.firstName = plain(b.frame);
    b.lastName = plain(b.frame);
    b.address = plain(b.frame);
    b.city = plain(b.frame);
    b.state = plain(b.frame);
    b.zip = plain(b.frame);
    b.country = plain(b.frame);
    b.desc = plain(b.frame);
    b.desc->setWordWrap(true);
    int row = 1;
    for (QLabel* l : {b.company, b.firstName, b.address}) g->addWidget(l, row++, 0, 1, 2);
    g->addWidget(b.city, row, 0);
    g->addWidget(b.state, row++, 1);
    g->addWidget(b.zip, row, 0);
    g->addWidget(b.country, row++, 1);
    g->addWidget(b.desc, row++, 0, 1, 2);
    // It has no grid cell either, so if visible it would sit in the frame's top left corner, over
    // the heading.
    b.lastName->hide();  // the family name alone is kept for the report, not shown twice
    return b;
}

// Lists every text label of the box. A label added to Box has to be added here too, or it would go
// on showing the previous contact's text.
void clear(const ProjectVC::Box& b) {
    for (QLabel* l : {b.company, b.firstName, b.lastName, b.address, b.city, b.state, b.zip, b.country, b.desc})
        l->clear();
}

}  // namespace

ProjectVC::ProjectVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle("Project and Company");
    setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                     : platform::ModalPresentationStyle::FullScreen);
    auto* v = new QVBoxLayout(this);
    // Comes before the connections below, which need doneButton and infoButton to exist.
    v->addLayout(SettingsPage::topBar(this, "Project and Company", doneButton, infoButton));

    projectBox = makeBox(this, "Project");
    companyBox = makeBox(this, "Company");
    projectButton = new QPushButton("Select Project", this);
    companyButton = new QPushButton("Select Company", this);
    showProjectSwitch = new QCheckBox("Show project in report headers", this);
    showCompanySwitch = new QCheckBox("Show company in report headers", this);
    v->addWidget(projectBox.frame);
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(projectButton);
    pRow->addWidget(showProjectSwitch);
    v->addLayout(pRow);
    v->addWidget(companyBox.frame);
    auto* cRow = new QHBoxLayout;
    cRow->addWidget(companyButton);
    cRow->addWidget(showCompanySwitch);
    v->addLayout(cRow);
    v->addStretch();

    connect(doneButton, &QPushButton::clicked, this, [this] { donPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(projectButton, &QPushButton::clicked, this, [this] { selectProject(); });
    connect(companyButton, &QPushButton::clicked, this, [this] { selectCompany(); });
    // The switches use clicked, which Qt emits for user action but not for setChecked, so loading
    // the stored states in viewDidLoad does not write them back.
    connect(showProjectSwitch, &QCheckBox::clicked, this, [this] { showProjectChanged(); });
    connect(showCompanySwitch, &QCheckBox::clicked, this, [this] { showCompanyChanged(); });
}

void ProjectVC::viewDidLoad() {
    GeneratorPanel::borderizeView(projectBox.frame, false);
    GeneratorPanel::borderizeView(companyBox.frame, false);
    // The identifiers have to be read before updateDisplay, which fills the boxes from these
    // members and not from the settings.
    projectID = store().stringForKey(storagekeys::kProjectID);
    companyID = store().stringForKey(storagekeys::kCompanyID);
    showProject = store().boolForKey(storagekeys::kShowProject);
    showCompany = store().boolForKey(storagekeys::kShowCompany);
    showProjectSwitch->setChecked(showProject);
    showCompanySwitch->setChecked(showCompany);
    updateDisplay();
}

void ProjectVC::selectProject() { select(0); }
void ProjectVC::selectCompany() { select(1); }

// Type 0 stands for the project and 1 for the company, all the way to the delegate callback. Any
// status other than the two accepted below goes through requestAccess first, and the picker
// follows only if access is granted or the user asks to choose a file.
void ProjectVC::select(int32_t type) {
    using Status = platform::ContactStore::AuthorizationStatus;
    // No contacts file chosen yet: the picker offers to choose one (the desktop's way of
    // giving access).
    const Status status = platform::ContactStore::authorizationStatus();
    if (status == Status::Authorized || status == Status::NotDetermined) {
        selectContactForType(type);
        return;
    }
    // The answer may arrive after the page is gone, so both the access callback and the alert
    // action check this guarded pointer before using it.
    QPointer<ProjectVC> self(this);
    platform::ContactStore::requestAccess([self, type](bool granted) {
        if (!self) return;
        if (granted) {
            self->selectContactForType(type);
            return;
        }
        auto alert = platform::Alert::make(type == 0 ? "Cannot Select Project" : "Cannot Select Company",
                                           "The contacts file cannot be read. Choose a readable vCard file.");
        alert->addAction("OK", platform::AlertAction::Style::Cancel);
        // Opens the picker although access was refused, so that the user can point it to another
        // contacts file.
        alert->addAction("Choose File", platform::AlertAction::Style::Default, [self, type](platform::Alert&) {
            if (self) self->selectContactForType(type);
        });
        platform::Alert::present(alert);
    });
}

void ProjectVC::selectContactForType(int32_t type) {
    platform::logf("set person type to %d", int(type));
    // Kept in a member because the picker's callback delivers a contact without saying which box
    // it was chosen for.
    personType = type;
    auto* picker = new platform::ContactPickerViewController;
    picker->delegate = this;
    presentViewController(picker, true);
}

void ProjectVC::contactPickerDidSelectContact(platform::ContactPickerViewController* picker,
                                              const platform::Contact& contact) {
    // Deletion is deferred because the picker is still in the middle of this call, and the contact
    // reference may point into it.
    if (picker) picker->deleteLater();
    if (personType == 0) {
        // Only the identifier is kept, so the box shows the contact's current details whenever it
        // is looked up again. Choosing a project leaves the company untouched, and the other way
        // round.
        projectID = contact.identifier;
        store().setString(storagekeys::kProjectID, projectID);
    } else if (personType == 1) {
        companyID = contact.identifier;
        store().setString(storagekeys::kCompanyID, companyID);
    }
    updateDisplay();
}

void ProjectVC::contactPickerDidCancel(platform::ContactPickerViewController* picker) {
    // Neither personType nor a stored identifier needs undoing here, as personType is set anew
    // before each picker opens.
    if (picker) picker->deleteLater();
}

void ProjectVC::showProjectChanged() {
    showProject = showProjectSwitch->isChecked();
    store().setBool(storagekeys::kShowProject, showProject);
}

void ProjectVC::showCompanyChanged() {
    showCompany = showCompanySwitch->isChecked();
    store().setBool(storagekeys::kShowCompany, showCompany);
}

void ProjectVC::infoButtonPressed() {
    auto* info = new CalInfo("projects", "Projects");
    // The page keeps no pointer to the help screen, so the screen has to free itself.
    info->deleteOnDismiss = true;
    info->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    presentViewController(info, true);
}

void ProjectVC::donPressed() {
    dismissViewController(true);
    // Deferred, since this runs inside the click handler of a button the page owns.
    if (deleteOnDismiss) deleteLater();
}

QString ProjectVC::shownNote(const QString& note) { return Project::notePart(note); }

// An empty identifier skips the lookup, and an identifier that finds no contact ends the same way:
// the box is left blank.
void ProjectVC::fill(Box& box, const QString& identifier, bool project) {
    std::optional<platform::Contact> contact;
    if (!identifier.isEmpty()) {
        if (project) platform::logf(" Fetching project contact ID %s", qPrintable(identifier));
        // Looked up in the store's index only: a stored id never becomes a path.
        contact = Project::contactForID(identifier);
    }
    // Cleared before the early return, so a contact that can no longer be found does not leave its
    // old details on display.
    clear(box);
    if (!contact) return;
    box.company->setText(contact->organizationName);
    // Despite its name this label shows the full name. Passing both parts in one arg call matters:
    // chained calls would substitute again inside a given name that contains "%2".
    box.firstName->setText(QString("%1 %2").arg(contact->givenName, contact->familyName));
    if (project) box.lastName->setText(contact->familyName);
    box.desc->setText(shownNote(contact->note));
    // Only the first address is shown. Without one, the address labels stay empty from the clear
    // above.
    if (!contact->postalAddresses.empty()) {
        const platform::PostalAddress& a = contact->postalAddresses.front();
        box.address->setText(a.street);
        box.city->setText(a.city);
        box.state->setText(a.state);
        box.zip->setText(a.postalCode);
        box.country->setText(a.country);
    }
}

// Refills both boxes even if only one choice changed, so callers need not say which.
void ProjectVC::updateDisplay() {
    fill(projectBox, projectID, true);
    fill(companyBox, companyID, false);
}
