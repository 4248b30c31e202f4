#pragma once
// The plain-text help pages (the accessory configuration's and the generator's): Done at the
// top right, the text below it in the pages' face.
#include <QString>

class QPushButton;
class QTextBrowser;
class QWidget;

namespace HelpTextPage {

struct Parts {
    QPushButton* done = nullptr;
    QTextBrowser* text = nullptr;
};

// Lays the page out on owner and shows body; the caller connects Done.
Parts build(QWidget* owner, const QString& body);

}  // namespace HelpTextPage
