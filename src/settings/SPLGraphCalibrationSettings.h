#pragma once
// The meter's "Settings" menu: a plain table of large rows (icon, title, one-line
// description) that opens the general settings, the support mail screen and the microphone
// set-up. The meter shows it as the root of a navigation container.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/ViewController.h"

class QTableWidget;
class QWidget;

class SPLGraphCalibrationSettings : public platform::ViewController {
    Q_OBJECT
public:
    explicit SPLGraphCalibrationSettings(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void done();

    int numberOfSections() const { return 1; }
    int numberOfRows() const { return 3; }
    int heightForRow(int row) const;
    // The configured row cell (a QvlCell where the program has it).
    QWidget* cellForRow(int row);
    void willDisplayCell(QWidget* cell, int row);
    void didSelectRow(int row);
    int supportedInterfaceOrientations() const { return 30; }
    bool shouldAutorotateToInterfaceOrientation(int orientation) const { return (supportedInterfaceOrientations() & (1 << orientation)) != 0; }

    // The row titles, descriptions and icons of every row the menu knows (0..5).
    static QString rowTitle(int row);
    static QString rowDescription(int row);
    static QString rowIcon(int row);

    QTableWidget* table = nullptr;
    QPointer<QWidget> cell;  // the row cell configured last
    QPointer<platform::ViewController> micSelector;  // the input-source list opened last
    QWidget* doneButton = nullptr;
    int selectedRow() const;

private:
    void reloadRows();
};
