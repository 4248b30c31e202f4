#pragma once
// A small list chooser shown in a popover: one row is chosen by a click, which writes the row
// through the result pointer and posts "DismissThePopover" (the caller then closes the popover
// and reads the choice). Built from a list of titles, or from a type code naming one of the
// analysers' built-in option lists. Main thread only.
#include <cstdint>

#include <QList>
#include <QStringList>

#include "platform/ui/ViewController.h"

class QTableWidget;
class QWidget;
class XfrPopoverCell;
namespace platform {
class PopoverController;
class PopoverDelegate;
}  // namespace platform

class XfrGraphTypeVC : public platform::ViewController {
    Q_OBJECT
public:
    // List form: the font is half the row height.
    XfrGraphTypeVC(const QStringList& array, float cellHeight, QWidget* parent = nullptr);
    // Type-code form: the font is a third of the row height. The remote flag is taken here, as
    // it decides which rows the list has.
    XfrGraphTypeVC(int32_t type, float cellHeight, bool remoteEnabled, QWidget* parent = nullptr);

    // A list chooser shown the way its hosts show it: titled, in a navigation container, in a
    // popover 280 points wide and rows × cellHeight + 48 high that points at button (its bounds
    // with 10-point margins), delegate the host. The popover owns the content; the host drops
    // the popover once it is told the popover was dismissed.
    static platform::PopoverController* presentInPopover(QWidget* button, int rows, float cellHeight,
                                                         platform::ViewController* content, const QString& title,
                                                         platform::PopoverDelegate* delegate, QObject* owner);

    // The rows of a type code's built-in list (none for an unknown code).
    static QStringList builtInList(int32_t type, bool remoteEnabled);

    void setResultPointer(int32_t* result) { theResultPtr = result; }
    void setRunningStateArray(const QList<bool>& states) { runningStateArray = states; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void refreshTable();
    // What a click on a row does.
    void didSelectRow(int row);
    void measureOnOff() {}

    int numberOfRows() const { return int(graphTypeList.size()); }
    XfrPopoverCell* cellForRow(int row) const;
    QTableWidget* table() const { return table_; }

    QStringList graphTypeList;
    QList<bool> runningStateArray;
    int32_t* theResultPtr = nullptr;
    int32_t savedType = -1;
    float cellHt = 0.0f;
    float fontSize = 0.0f;
    bool remoteEnabled = false;

private:
    QTableWidget* table_ = nullptr;
};
