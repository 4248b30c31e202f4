#pragma once
// The pieces the settings pages share: Done, the title and Info in one bar, and a switch row.
#include <QString>

class QCheckBox;
class QFormLayout;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace SettingsPage {

QHBoxLayout* topBar(QWidget* owner, const QString& title, QPushButton*& done, QPushButton*& info);
QCheckBox* addSwitch(QFormLayout* form, const QString& label, QWidget* parent);

}  // namespace SettingsPage
