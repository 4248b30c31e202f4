#pragma once
// The settings' help pages: Done at the left and the maker's button at the right of a bar over
// a read-only plain-text view; the maker's modules page and the page's own dismissal.
#include "platform/ui/ViewController.h"

class QHBoxLayout;
class QPushButton;
class QTextEdit;

class InfoPageVC : public platform::ViewController {
    Q_OBJECT
public:
    QPushButton* doneButton = nullptr;
    QPushButton* webButton = nullptr;
    // The page deletes itself once dismissed (for presenters that do not keep it).
    bool deleteOnDismiss = false;

protected:
    explicit InfoPageVC(QWidget* parent);
    // Lays the page out; middle (a title, say) takes the bar's free room, else a stretch does.
    // The subclass connects the buttons.
    QTextEdit* buildPage(QWidget* middle = nullptr);
    // The maker's modules page, full screen, deleted once dismissed.
    void presentModulesPage();
    // Dismisses the page, and deletes it afterwards when deleteOnDismiss is set.
    void dismissPage();

    QHBoxLayout* bar_ = nullptr;
};
