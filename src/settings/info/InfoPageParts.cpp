/*
 * Assembles the bar and text area of an info page and handles opening the modules page and
 * closing. These are free functions that keep no state, so the caller holds on to the returned
 * parts.
 */
#include "settings/info/InfoPageParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/ui/Merrowind.h"
#include "platform/ui/ViewController.h"

namespace infopage {

// A middle widget takes the spare width of the bar; without one, a stretch keeps the two buttons
// at opposite ends.
Parts build(QWidget* owner, QWidget* middle) {
    Parts p;
    auto* v = new QVBoxLayout(owner);
    p.bar = new QHBoxLayout;
    p.done = new QPushButton("Done", owner);
    p.web = new QPushButton("Merrowind", owner);
    p.bar->addWidget(p.done);
    if (middle)
        p.bar->addWidget(middle, 1);
    else
        p.bar->addStretch();
    p.bar->addWidget(p.web);
    v->addLayout(p.bar);
    p.text = new QTextEdit(owner);
    p.text->setReadOnly(true);
    p.text->setAcceptRichText(false);
    v->addWidget(p.text, 1);
    return p;
}

void presentModulesPage(platform::ViewController* from) {
    auto* web = new Merrowind(Merrowind::ModulesPage);
    // The page is created without a parent, so it is told to delete itself once dismissed.
    web->deleteOnDismiss = true;
    web->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    from->presentViewController(web, true);
}

void dismiss(platform::ViewController* page, bool deleteOnDismiss) {
    page->dismissViewController(true);
    // Deferred, because this usually runs inside a click handler of the page's own button.
    if (deleteOnDismiss) page->deleteLater();
}

}  // namespace infopage
