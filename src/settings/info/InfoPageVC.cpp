/*
 * Builds the bar and read-only text a help page is made of, and gives subclasses the modules page
 * and the dismissal to connect to its buttons. buildPage has to run before the buttons are
 * connected, since it creates them and the bar; all three are null until then.
 */
#include "settings/info/InfoPageVC.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/ui/Merrowind.h"

InfoPageVC::InfoPageVC(QWidget* parent) : platform::ViewController(parent) {}

QTextEdit* InfoPageVC::buildPage(QWidget* middle) {
    auto* v = new QVBoxLayout(this);
    bar_ = new QHBoxLayout;
    doneButton = new QPushButton("Done", this);
    webButton = new QPushButton("Merrowind", this);
    bar_->addWidget(doneButton);
    if (middle)
        bar_->addWidget(middle, 1);
    else
        bar_->addStretch();
    bar_->addWidget(webButton);
    v->addLayout(bar_);
    auto* text = new QTextEdit(this);
    text->setReadOnly(true);
    text->setAcceptRichText(false);
    v->addWidget(text, 1);
    return text;
}

void InfoPageVC::presentModulesPage() {
    auto* web = new Merrowind(Merrowind::ModulesPage);
    web->deleteOnDismiss = true;
    web->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(web, true);
}

void InfoPageVC::dismissPage() {
    dismissViewController(true);
    // deleteLater waits for the event loop, so the page outlives the click handler that led here.
    if (deleteOnDismiss) deleteLater();
}
