/*
 * Builds a small text page and gives its text to the delegate when it closes. The flag changed
 * decides this: viewDidLoad sets it to 1, saving or cancelling clears it, and viewDidDisappear
 * saves if it is still 1. Both buttons close the page after a short delay through delayDissmiss.
 */
#include "storage/screens/NotePadVCViewController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Localized.h"

NotePadVCViewController::NotePadVCViewController(QWidget* parent) : platform::ViewController(parent) {
    setTitle(platform::localized("Note"));
    auto* bar = new QWidget(this);
    cancelButton = new QPushButton(platform::localized("Cancel"), bar);
    cancelButton->setObjectName("cancelButton");
    saveButton = new QPushButton(platform::localized("Save"), bar);
    saveButton->setObjectName("saveButton");
    auto* heading = new QLabel(platform::localized("Note"), bar);
    heading->setAlignment(Qt::AlignCenter);
    auto* h = new QHBoxLayout(bar);
    h->addWidget(cancelButton);
    h->addWidget(heading, 1);
    h->addWidget(saveButton);
    textview = new QPlainTextEdit(this);
    textview->setObjectName("textview");
    auto* v = new QVBoxLayout(this);
    v->addWidget(bar);
    v->addWidget(textview, 1);
    connect(saveButton, &QPushButton::clicked, this, [this] { saveNote(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelNote(); });
}

// setTheText only stores the string, so it must be called before this to show up in the editor.
void NotePadVCViewController::viewDidLoad() {
    textview->setPlainText(theText);
    changed = 1;
}

void NotePadVCViewController::viewDidAppear(bool) { textview->setFocus(); }

void NotePadVCViewController::viewDidDisappear(bool) {
    if (changed == 1) {
        platform::logf("viewDidDisappear saved");
        saveNoteFiler();
    }
    // Deletion is deferred because this still runs inside the object's own method.
    if (deleteOnDismiss) deleteLater();
}

// The text is handed over at once; only the closing waits.
void NotePadVCViewController::saveNote() {
    saveNoteFiler();
    QPointer<NotePadVCViewController> self(this);
    platform::afterDelay(0.1, [self] {
        if (self) self->delayDissmiss();
    });
}

// The flag is cleared before the delay, so a page that disappears within that half second doesn't
// save.
void NotePadVCViewController::cancelNote() {
    changed = 0;
    QPointer<NotePadVCViewController> self(this);
    platform::afterDelay(0.5, [self] {
        if (self) self->delayDissmiss();
    });
}

void NotePadVCViewController::saveNoteFiler() {
    changed = 0;
    platform::logf("saveNoteFiler");
    if (delegate) delegate->notePadViewControllerDidFinishWithText(textview->toPlainText());
}

void NotePadVCViewController::delayDissmiss() {
    // A second click can queue a second closing, which then finds nothing presenting the page and
    // does nothing.
    if (presentingViewController()) dismissViewController(true);
}
