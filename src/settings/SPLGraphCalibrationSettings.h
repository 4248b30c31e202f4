#pragma once
// The meter's "Settings" menu: a plain table of large rows (icon, title, one-line
// description) that opens the general settings, the support mail screen, the microphone,
// line-input and line-output set-up, the audio interface's stand-alone configuration, the
// reference curves and the room-type chooser.
// Rows whose screen this build lacks are shown disabled. The meter shows it as the root of a
// navigation container.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "audio/screens/accessory/ConfigVC.h"
#include "link/accounts/emailSupportVC.h"
#include "meters/reference/RoomTypePopover.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"

class QTableWidget;
class QWidget;

class SPLGraphCalibrationSettings : public platform::ViewController,
                                    public SettingsChildModalViewControllerDelegate,
                                    public RoomTypePopoverVCDelegate,
                                    public platform::PopoverDelegate,
                                    public ModalSupportChildViewControllerDelegate {
    Q_OBJECT
public:
    explicit SPLGraphCalibrationSettings(QWidget* parent = nullptr);
    ~SPLGraphCalibrationSettings() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void done();

    int numberOfSections() const { return 1; }
    int numberOfRows() const;
    // A row whose screen can be opened now (its tooltip says why not otherwise).
    static bool rowEnabled(int row);
    static QString rowToolTip(int row);
    int heightForRow(int row) const;
    // The configured row cell (a QvlCell where the program has it).
    QWidget* cellForRow(int row);
    void willDisplayCell(QWidget* cell, int row);
    void didSelectRow(int row);
    int supportedInterfaceOrientations() const { return 30; }
    bool shouldAutorotateToInterfaceOrientation(int orientation) const {
        return (supportedInterfaceOrientations() & (1 << orientation)) != 0;
    }

    // The row titles, descriptions and icons of every row the menu knows (0..7).
    static QString rowTitle(int row);
    static QString rowDescription(int row);
    static QString rowIcon(int row);

    QTableWidget* table = nullptr;
    QPointer<QWidget> cell;                          // the row cell configured last
    QPointer<platform::ViewController> micSelector;  // the input-source list opened last
    QPointer<platform::ViewController> child;        // the set-up screen of rows 3 to 5 opened last

    // The accessory configuration's Done closes it here.
    void dismissSettingsChildModalVC(bool animated) override;
    // The support screen's delegate operation.
    void dismissSupportChildModalVC(bool animated) override;
    QWidget* doneButton = nullptr;
    int selectedRow() const;

    // The settings-key prefix of the reference curves opened from this menu.
    static constexpr const char* kReferenceCurveType = "SPL";
    // The room-type chooser: the chosen row is shown with its target reverberation time.
    void showRoomTypes();
    void dismissThePopover() override;
    void popoverControllerDidDismissPopover(platform::PopoverController* popover) override;
    QPointer<RoomTypePopover> roomTypePopover;
    int32_t roomTypeChoice = -1;

private:
    void reloadRows();
    // The list's background and rows in the look in use.
    void applyLook();
    template <class T>
    void presentChild(T* screen);
    platform::ObserverSet observers_;
    QPointer<platform::PopoverController> popoverController_;
};
