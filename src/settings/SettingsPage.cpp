#include "settings/SettingsPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/ui/UIMods.h"
#include "platform/Localized.h"

namespace SettingsPage {

QHBoxLayout* topBar(QWidget* owner, const QString& title, QPushButton*& done, QPushButton*& info) {
    auto* bar = new QHBoxLayout;
    done = new QPushButton(platform::localized("Done"), owner);
    info = new QPushButton("Info", owner);
    QLabel* heading = UIMods::screenTitle(title, owner);
    bar->addWidget(done);
    bar->addWidget(heading, 1);
    bar->addWidget(info);
    return bar;
}

QCheckBox* addSwitch(QFormLayout* form, const QString& label, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    form->addRow(label, box);
    return box;
}

}  // namespace SettingsPage
