#pragma once
// The input-source and profile list: picks the calibration profile the current route uses and
// sets each profile's input range; in calibration mode it also adds, deletes and edits
// profiles through the one calibration screen it keeps for its whole life.
#include <functional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "audio/screens/calibration/MicRangeCell.h"
#include "audio/screens/calibration/ModalChildViewControllerDelegate.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class CalViewController;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextEdit;

class MicSelectorVC : public platform::ViewController {
    Q_OBJECT
public:
    // initWithNibName:bundle:withCal:
    explicit MicSelectorVC(bool withCal, QWidget* parent = nullptr);
    // initWithNibName:bundle:withCal:withInputFiles:
    MicSelectorVC(bool withCal, int withInputFiles, QWidget* parent = nullptr);
    ~MicSelectorVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void updateTable();
    void myReload();
    void setNavBar();
    void audioHardwareRouteChanged(const platform::Notification& n);
    void handleAudioSessionInterruption(const platform::Notification& n);

    // Table.
    int numberOfRows() const;
    int positionForRow(int row) const;
    MicRangeCell* cellForRow(int row) const;
    void configureCell(MicRangeCell* cell, int row);
    void didSelectRow(int row);
    void accessoryButtonTappedForRow(int row);
    void commitDeleteForRow(int row);

    // User actions.
    void doneButtonPressed();
    void addButtonPressed();
    void doAddCalibrationForChannel(int channel, int type);
    void deleteAll();
    // WAV test input (input selection with allowsFileSelect): the picker, a picked file, the
    // remembered file again, and clearing it.
    void pickWavFile();
    void wavSelected(const QString& path);
    // Makes the file the test input (its read error told), then runs then(whether it is). The
    // list's own pick and a recording chosen in the audio-file selector both come here. A file
    // beyond a few megabytes is read on a thread of its own, behind the screen's loading overlay
    // when a screen is given; a newer pick replaces a read under way.
    static void useWavInput(const QString& path, MicSelectorVC* screen = nullptr, std::function<void(bool)> then = {});
    // Reads the file into the stored input, as useWavInput does, without choosing it.
    static void readWavInput(const QString& path, MicSelectorVC* screen, std::function<void(bool)> then);
    // Whether a WAV file is being read off the main thread.
    static bool isReadingWavInput();
    // From start-up on, a recording chosen with the audio-file selector's Select becomes the
    // test input (once per call; a later call replaces the earlier observer).
    static void followRecordedFileSelection();
    void reselectAudioFile();
    void clearAudioFile();
    // The WAV test input loaded last (for Reselect).
    static QString lastWavInputPath;
    void linkWifi();
    void muxPressed();
    void rangeSegmentedControlChanged(MicRangeCell* cell);
    void qvwConnected();
    void toggleEditing();
    // Asks before deleting the profile of that row (edit mode's Delete, or the Delete key).
    void confirmDeleteForRow(int row);
    // The channel mapping screen, offered when the input has more than two channels.
    void mappingPressed();

    // --- fields, in declared order ---
    bool calEnabled = false;
    int allowsFileSelect = 0;
    bool tableSetupInProgress = false;
    int gainCanBeChanged = 0;
    int wasLinked = 0;
    int deleteItem = 0;
    QPointer<CalViewController> calViewController;
    ModalChildViewControllerDelegate* delegate = nullptr;  // not owned
    platform::RepeatingTimer updateTimer;
    QLabel* battLevelImageview = nullptr;
    QString loadedFilePath;
    QString dbgStr;
    QTableWidget* table = nullptr;
    QTextEdit* debugTextView = nullptr;
    QPushButton* deleteAllButton = nullptr;
    QPushButton* reslectFileButton = nullptr;
    QPushButton* clearFileButton = nullptr;  // with allowsFileSelect: back to the sound card
    QPushButton* addBarButton = nullptr;
    QPushButton* linkBarButton = nullptr;
    QPushButton* doneBarButton = nullptr;
    QPushButton* muxButton = nullptr;
    QLabel* navTitle = nullptr;
    bool editing = false;
    QPushButton* editButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* mappingButton = nullptr;
    QPointer<platform::ViewController> mappingScreen;

protected:
    // Esc closes through Done, as the Done button does.
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The sections of viewDidLoad.
    void buildViews();
    void connectControls();
    void showControlsForMode();
    void observeNotifications();
    void presentCalScreenForPosition(int position);
    void updateEditControls();
    void showLoading(bool on);
    QWidget* loadingOverlay_ = nullptr;
    platform::ObserverSet observers_;
};

// A leading "disable input" row in input-selection mode; nothing sets it.
inline int32_t disableInputOptionEnabled = 0;

// The list shown last (the calibration screen refreshes it from a form sheet).
inline MicSelectorVC* activeMicSelector = nullptr;
