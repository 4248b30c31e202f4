/*
 * Builds the pieces that settings pages have in common, leaving the pages to connect the signals.
 */
#include "settings/SettingsPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "core/ui/ScreenParts.h"
#include "core/ui/UIMods.h"
#include "platform/Localized.h"

namespace SettingsPage {

// Hands both buttons back through the reference parameters; the caller places the returned layout
// in its page.
QHBoxLayout* topBar(QWidget* owner, const QString& title, QPushButton*& done, QPushButton*& info) {
    const auto bar = screenparts::makeTopBar(owner, platform::localized("Done"), UIMods::screenTitle(title, owner),
                                             "Info");
    done = bar.left;
    info = bar.right;
    return bar.layout;
}

QCheckBox* addSwitch(QFormLayout* form, const QString& label, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    form->addRow(label, box);
    return box;
}

}  // namespace SettingsPage
