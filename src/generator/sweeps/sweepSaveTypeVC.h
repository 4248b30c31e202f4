#pragma once
// The sweep-preset chooser: four rows, one per preset slot, shown in a popover by the
// generator screen. Choosing a row reports its index, lets the screen store the sweep there
// and closes the popover.
#include <functional>

#include <QPointer>
#include <QStringList>

#include "platform/ui/ViewController.h"

class GenViewController;
class QListWidget;

class sweepSaveTypeVC : public platform::ViewController {
    Q_OBJECT
public:
    // Type 0: the four "Sweep Preset %d" rows; any other type: no rows.
    sweepSaveTypeVC(int type, QWidget* parent = nullptr);

    // Where the chosen row index (0..3) goes.
    void setResultPointer(std::function<void(int)> result) { result_ = std::move(result); }
    void setGenVC(GenViewController* vc) { genVC_ = vc; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void tableViewDidSelectRow(int row);
    int supportedInterfaceOrientations() const { return 30; }

    QStringList graphTypeList;
    QListWidget* table = nullptr;

private:
    std::function<void(int)> result_;
    QPointer<GenViewController> genVC_;
};
