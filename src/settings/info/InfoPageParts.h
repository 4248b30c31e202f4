#pragma once
// Pieces the settings' help pages share: Done at the left and the maker's button at the right
// of a bar over a read-only plain-text view, the maker's page opened from that button, and the
// page's own dismissal.
class QHBoxLayout;
class QPushButton;
class QTextEdit;
class QWidget;

namespace platform {
class ViewController;
}

namespace infopage {

struct Parts {
    QHBoxLayout* bar = nullptr;
    QPushButton* done = nullptr;
    QPushButton* web = nullptr;
    QTextEdit* text = nullptr;
};

// Lays the page out on owner; middle (a title, say) takes the bar's free room, else a stretch
// does. The caller connects the buttons.
Parts build(QWidget* owner, QWidget* middle = nullptr);
// The maker's modules page, full screen, deleted once dismissed.
void presentModulesPage(platform::ViewController* from);
// Dismisses page, and deletes it afterwards when its presenter does not keep it.
void dismiss(platform::ViewController* page, bool deleteOnDismiss);

}  // namespace infopage
