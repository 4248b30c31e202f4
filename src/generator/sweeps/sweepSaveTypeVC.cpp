/*
 * Lists the preset slots and passes a clicked row on in two steps: first the index to the result
 * callback, then a request to the popover's delegate, which does the storing. The popover is
 * closed last.
 */
#include "generator/sweeps/sweepSaveTypeVC.h"

#include <QListWidget>
#include <QVBoxLayout>

#include "generator/screen/GenViewController.h"
#include "platform/Localized.h"
#include "platform/ui/PopoverController.h"

sweepSaveTypeVC::sweepSaveTypeVC(int type, QWidget* parent) : platform::ViewController(parent) {
    if (type == 0)
        for (int i = 1; i <= 4; ++i)
            graphTypeList << platform::localized("Sweep Preset %d").replace("%d", QString::number(i));
}

void sweepSaveTypeVC::viewDidLoad() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    table = new QListWidget(this);
    table->addItems(graphTypeList);
    layout->addWidget(table);
    connect(table, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { tableViewDidSelectRow(table->row(item)); });
}

// The rows are rebuilt from graphTypeList, so changes made to the list since loading show up.
void sweepSaveTypeVC::viewWillAppear(bool) {
    if (!table) return;
    table->clearSelection();
    table->clear();
    table->addItems(graphTypeList);
}

void sweepSaveTypeVC::tableViewDidSelectRow(int row) {
    if (row < 0 || row >= graphTypeList.size()) return;
    // This must run before the delegate is asked, since GenViewController stores a preset only
    // once the callback has marked a row as chosen.
    if (result_) result_(row);
    if (!genVC_) return;
    platform::PopoverController* popover = genVC_->popoverController();
    if (!popover) return;
    if (platform::PopoverDelegate* d = popover->delegate()) d->popoverControllerShouldDismissPopover(popover);
    popover->dismissPopoverAnimated(true);
}
