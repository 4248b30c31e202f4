#pragma once
// Automatic file names: the per-type naming counters, kept in the settings under
// "autoSequence-<token>" and "autosaveSuffixSizeKey<token>", and the set-up screen on which the
// user chooses the scheme, the base name, the next number and its width.
#include <cstdint>

#include <QString>

#include "platform/ui/ViewController.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class AutofileSetup : public platform::ViewController {
    Q_OBJECT
public:
    // "" for an empty token (such types keep no counter).
    static QString sequenceKeyForType(const QString& token);
    // Stores the number and flushes the store at once; nothing for an empty token.
    static void saveSequenceNumber(int64_t number, const QString& token);
    static void saveSequenceNumberLength(int64_t length, const QString& token);
    // The next number of the type: a missing entry, 0 and 1 read as 1.
    static int32_t sequenceNumberForType(const QString& token);
    // Digits of the number: below 3 and missing read as 2.
    static int32_t sequenceLengthForFileToken(const QString& token);
    static void storeSettingsForFileToken(const QString& token, int32_t seqNumber, int32_t seqLength);

    // initWithNibName:bundle:filetype: (a null token: the plain initialiser).
    explicit AutofileSetup(const QString& token = QString(), QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void updateFields();
    void schemeChanged(int index);
    void suffixLenChanged(int index);
    void quickSaveChanged(int value);
    bool processTextField(QLineEdit* field);
    void namesPressed();
    void loadAutosaveName(const QString& name);
    void infoButtonPressed();
    void doneButtonPressed();

    QString typeToken;
    int32_t seq = 1;
    int32_t suffixLen = 2;
    QString defFileName;
    bool timedAutoSaveSupported = false;
    bool timedAutoSaveEnabled = false;
    int32_t timedAutoSaveInterval = 0;
    bool deleteOnDismiss = false;

    QButtonGroup* schemeControl = nullptr;
    QLineEdit* sequenceField = nullptr;
    QLabel* sequenceTitle = nullptr;
    QLineEdit* defaultFileNameField = nullptr;
    QLabel* baseFilenameTitle = nullptr;
    QPushButton* namesButton = nullptr;
    QSpinBox* quickSaveStepper = nullptr;
    QLabel* quickSaveLabel = nullptr;
    QButtonGroup* suffixLenControl = nullptr;
    QWidget* filenameView = nullptr;
    QWidget* sequenceNumberView = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;
};
