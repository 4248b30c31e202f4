/*
 * Stores the numbering of automatic file names per type token and runs the screen that edits it.
 * The static helpers work on the settings alone and need no screen; they correct out-of-range
 * values when reading, not when writing. On the screen an edit is stored at once, after which
 * updateFields() reads number and width back from the settings and redraws the controls, so the
 * store is the authority and the members mirror it. The chosen scheme is also held in the shared
 * SaveRecallViewController, which viewDidLoad() fills before the first redraw.
 */
#include "storage/screens/AutofileSetup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/CoreSettingKeys.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "platform/Defaults.h"
#include "storage/screens/AutosaveNamesVC.h"
#include "storage/screens/SaveRecallViewController.h"
#include "storage/StorageSettingKeys.h"
#include "platform/Localized.h"
#include "core/ui/ScreenParts.h"

QString AutofileSetup::sequenceKeyForType(const QString& token) {
    return token.isEmpty() ? QString() : "autoSequence-" + token;
}

// A null key from sequenceKeyForType() marks a type without a counter, so such a call leaves the
// settings untouched and skips the flush.
void AutofileSetup::saveSequenceNumber(int64_t number, const QString& token) {
    const QString key = sequenceKeyForType(token);
    if (key.isEmpty()) return;
    auto& defaults = platform::Defaults::standard();
    defaults.setInteger(key, number);
    defaults.saveInBackground();
}

// An empty token is accepted here: its width goes under the bare key, which
// sequenceLengthForFileToken() reads in the same way.
void AutofileSetup::saveSequenceNumberLength(int64_t length, const QString& token) {
    platform::Defaults::standard().setInteger("autosaveSuffixSizeKey" + token, length);
}

int32_t AutofileSetup::sequenceNumberForType(const QString& token) {
    const QString key = sequenceKeyForType(token);
    const long long n = key.isEmpty() ? 0 : platform::Defaults::standard().integerForKey(key);
    // The lower limit is applied on reading, so a stored 0 or -4 counts as 1 while 27 comes back
    // as 27.
    return n <= 1 ? 1 : int32_t(n);
}

int32_t AutofileSetup::sequenceLengthForFileToken(const QString& token) {
    const long long n = platform::Defaults::standard().integerForKey("autosaveSuffixSizeKey" + token);
    // Only the lower end is limited: 1 gives 2 and 3 stays 3, but a stored 9 comes back as 9, for
    // which the screen has no button.
    return n < 3 ? 2 : int32_t(n);
}

void AutofileSetup::storeSettingsForFileToken(const QString& token, int32_t seqNumber, int32_t seqLength) {
    saveSequenceNumber(seqNumber, token);
    saveSequenceNumberLength(seqLength, token);
}

namespace {
constexpr int kWidths = 5;  // 2 to 6 digits
}

AutofileSetup::AutofileSetup(const QString& token, QWidget* parent)
    : platform::ViewController(parent), typeToken(token) {
    setTitle(platform::localized("Auto-Save Options"));
    auto* v = new QVBoxLayout(this);
    auto* heading = new QLabel(platform::localized("Auto-Save Options"), this);
    heading->setAlignment(Qt::AlignCenter);
    const auto bar = screenparts::makeTopBar(this, platform::localized("Info"), heading, platform::localized("Done"));
    infoButton = bar.left;
    doneButton = bar.right;
    doneButton->setObjectName("doneButton");
    v->addLayout(bar.layout);

    auto* schemes = new QHBoxLayout;
    schemeControl = new QButtonGroup(this);
    const char* names[] = {"Base Name + Number", "Date + Number", "Date + Time"};
    // The button id is the scheme number that is stored and that updateFields() compares with 0, 1
    // and 2. Reordering the names would change the meaning of settings already saved.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(platform::localized(names[i]), this);
        b->setCheckable(true);
        b->setObjectName(QStringLiteral("scheme%1").arg(i));
        schemeControl->addButton(b, i);
        schemes->addWidget(b);
    }
    v->addLayout(schemes);

    filenameView = new QWidget(this);
    auto* f = new QGridLayout(filenameView);
    baseFilenameTitle = new QLabel(filenameView);
    defaultFileNameField = new QLineEdit(filenameView);
    defaultFileNameField->setObjectName("defaultFileNameField");
    namesButton = new QPushButton(platform::localized("Names..."), filenameView);
    namesButton->setObjectName("namesButton");
    f->addWidget(baseFilenameTitle, 0, 0, 1, 2);
    f->addWidget(defaultFileNameField, 1, 0);
    f->addWidget(namesButton, 1, 1);
    v->addWidget(filenameView);

    sequenceNumberView = new QWidget(this);
    auto* s = new QGridLayout(sequenceNumberView);
    sequenceTitle = new QLabel(platform::localized("Next Sequence Number"), sequenceNumberView);
    sequenceField = new QLineEdit(sequenceNumberView);
    sequenceField->setObjectName("sequenceField");
    s->addWidget(sequenceTitle, 0, 0);
    s->addWidget(sequenceField, 0, 1);
    s->addWidget(new QLabel(platform::localized("Digits"), sequenceNumberView), 1, 0);
    auto* widths = new QHBoxLayout;
    suffixLenControl = new QButtonGroup(this);
    // Ids run from 0 to 4 while the labels run from 2 to 6. suffixLenChanged() adds the same 2 and
    // updateFields() subtracts it, so the three places must change together.
    for (int i = 0; i < kWidths; ++i) {
        auto* b = new QPushButton(QString::number(i + 2), sequenceNumberView);
        b->setCheckable(true);
        suffixLenControl->addButton(b, i);
        widths->addWidget(b);
    }
    s->addLayout(widths, 1, 1);
    v->addWidget(sequenceNumberView);

    auto* quick = new QHBoxLayout;
    quick->addWidget(new QLabel(platform::localized("Quick Save Press Duration"), this));
    quickSaveStepper = new QSpinBox(this);
    quickSaveStepper->setRange(1, 10);
    quickSaveLabel = new QLabel(this);
    quick->addWidget(quickSaveStepper);
    quick->addWidget(quickSaveLabel);
    quick->addStretch(1);
    v->addLayout(quick);
    v->addStretch(1);

    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(namesButton, &QPushButton::clicked, this, [this] { namesPressed(); });
    connect(schemeControl, &QButtonGroup::idClicked, this, [this](int id) { schemeChanged(id); });
    connect(suffixLenControl, &QButtonGroup::idClicked, this, [this](int id) { suffixLenChanged(id); });
    // valueChanged also fires when the program sets the value, which is why viewDidLoad() blocks
    // signals around setValue().
    connect(quickSaveStepper, &QSpinBox::valueChanged, this, [this](int value) { quickSaveChanged(value); });
    // editingFinished comes on Enter and when the field loses focus. Storing comes first, because
    // the redraw takes the number from the settings and then shows it in its padded form.
    for (QLineEdit* field : {sequenceField, defaultFileNameField})
        connect(field, &QLineEdit::editingFinished, this, [this, field] {
            processTextField(field);
            updateFields();
        });
}

void AutofileSetup::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    SaveRecallViewController* sr = SaveRecallViewController::shared();
    defFileName = platform::Defaults::standard().stringForKey(storagekeys::kDefaultNewFileName);
    {
        // Without the blocker, setValue() could call quickSaveChanged(), which writes the setting
        // and redraws the screen before the scheme below has been loaded.
        const QSignalBlocker block(quickSaveStepper);
        quickSaveStepper->setValue(longPressSeconds.load());
    }
    GeneratorPanel::borderizeView(filenameView, false);
    GeneratorPanel::borderizeView(sequenceNumberView, false);
    // updateFields() takes the scheme from the shared controller, so it has to be copied there
    // before the first redraw.
    sr->autofileType = int32_t(platform::Defaults::standard().integerForKey(storagekeys::kAutofileType));
    updateFields();
}

void AutofileSetup::viewDidDisappear(bool) {
    // The screen also disappears when the names list or the info page covers it. Deleting it then
    // would destroy the presenter under its own child, hence the second condition.
    if (deleteOnDismiss && !presentedViewController()) deleteLater();
}

void AutofileSetup::updateFields() {
    const int32_t scheme = SaveRecallViewController::shared()->autofileType;
    const bool base = scheme == 0;
    defaultFileNameField->setVisible(base);
    namesButton->setVisible(base);
    // Scheme 2 tells files apart by the time and has no number, so the number and its width are
    // hidden.
    sequenceNumberView->setVisible(scheme != 2);
    baseFilenameTitle->setText(scheme == 0   ? "Global Base File Name"
                               : scheme == 1 ? "Base File Name Begins with Date"
                               : scheme == 2 ? "Base File Name begins with Date and Time"
                                             : "Unknown type");
    // button() returns null for an id it does not know, so an unexpected stored scheme leaves the
    // buttons as they are.
    if (QAbstractButton* b = schemeControl->button(scheme)) b->setChecked(true);
    // Reading back from the settings overwrites seq and suffixLen; a handler that changes them
    // must store them before it calls this method.
    seq = AutofileSetup::sequenceNumberForType(typeToken);
    suffixLen = AutofileSetup::sequenceLengthForFileToken(typeToken);
    if (QAbstractButton* b = suffixLenControl->button(suffixLen - 2)) b->setChecked(true);
    // The width is a minimum: 7 with width 3 shows as "007", while 1234 with width 2 stays "1234".
    sequenceField->setText(seq == 0 ? QString() : QStringLiteral("%1").arg(seq, suffixLen, 10, QChar('0')));
    defaultFileNameField->setText(defFileName);
    quickSaveLabel->setText(QStringLiteral("%1s").arg(longPressSeconds.load()));
}

void AutofileSetup::schemeChanged(int index) {
    SaveRecallViewController::shared()->autofileType = index;
    platform::Defaults::standard().setInteger(storagekeys::kAutofileType, index);
    updateFields();
}

// Id 3 means five digits. The width is saved before the redraw, which would otherwise bring the
// old one back.
void AutofileSetup::suffixLenChanged(int index) {
    suffixLen = index + 2;
    saveSequenceNumberLength(suffixLen, typeToken);
    updateFields();
}

void AutofileSetup::quickSaveChanged(int value) {
    // The shared value and the stored one are set together; the label and the spin box are filled
    // from the shared value.
    longPressSeconds = value;
    platform::Defaults::standard().setInteger(corekeys::kLongPressDuration, value);
    updateFields();
}

bool AutofileSetup::processTextField(QLineEdit* field) {
    if (field == sequenceField) {
        // toInt() gives 0 for text that is no number or does not fit an int, so "abc", "-5" and
        // "99999999999" become 1, while " 0042 " becomes 42.
        const int n = field->text().trimmed().toInt();
        seq = n <= 0 ? 1 : n;
        saveSequenceNumber(seq, typeToken);
    } else if (field == defaultFileNameField) {
        defFileName = field->text();
        platform::Defaults::standard().setString(storagekeys::kDefaultNewFileName, defFileName);
    }
    return true;
}

void AutofileSetup::namesPressed() {
    auto* names = new AutosaveNamesVC;
    names->hide();
    names->afSetup = this;
    // The list has no parent widget, so it must delete itself once it disappears. Its afSetup link
    // is the way the chosen name comes back, through loadAutosaveName().
    names->deleteOnDismiss = true;
    names->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(names, true);
}

void AutofileSetup::loadAutosaveName(const QString& name) {
    defFileName = name;
    // Widgets may be touched only on the main thread. Since the call waits, the captured reference
    // to this screen stays valid and the name is stored by the time the method returns.
    platform::runOnMainAndWait([this, name] {
        defaultFileNameField->setText(name);
        platform::Defaults::standard().setString(storagekeys::kDefaultNewFileName, name);
        updateFields();
    });
}

void AutofileSetup::infoButtonPressed() {
    auto* info = new CalInfo("autosave", "Auto Save");
    info->hide();
    info->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    presentViewController(info, true);
}

void AutofileSetup::doneButtonPressed() {
    // The members normally equal the stored values already; writing them again gives a type
    // without entries explicit ones, 1 and 2 by default.
    storeSettingsForFileToken(typeToken, seq, suffixLen);
    if (presentingViewController()) dismissViewController(true);
}
