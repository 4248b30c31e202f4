/*
 * Runs a form from layout to closing, with subclasses supplying the fields and the requests.
 * viewDidLoad builds the form and wires the buttons; create() turns the fields into a function and
 * queues it on the client, and its end is posted back to the main thread, which queues the refresh
 * and closes the screen. The flags running_ and closed_ change on the main thread and keep a
 * request or a dismissal from starting twice.
 */
#include "link/remotelog/screens/RemoteAddVC.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "core/ui/ScreenParts.h"

RemoteAddVC::RemoteAddVC(std::shared_ptr<RemoteLog> remLog, bool addMode, QWidget* parent)
    : platform::ViewController(parent), remLog_(std::move(remLog)), addMode_(addMode) {}

QLineEdit* RemoteAddVC::addField(QFormLayout* form, const QString& label) {
    auto* field = new QLineEdit(this);
    form->addRow(label, field);
    connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    return field;
}

void RemoteAddVC::viewDidLoad() {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    const auto bar = remotescreen::makeTopBar(this, addMode_ ? addTitle() : editTitle(),
                                              addMode_ ? addButtonTitle() : QString("Update"));
    doneButton = bar.left;
    navBar = bar.title;
    createButton = bar.right;
    outer->addLayout(bar.layout);
    auto* form = new QFormLayout;
    buildFields(form);
    outer->addLayout(form);
    activityIndicator = screenparts::makeBusyIndicator(this);
    outer->addWidget(activityIndicator);
    outer->addStretch();
    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(createButton, &QPushButton::clicked, this, [this] { create(); });

    // Must follow buildFields, which creates the fields that fillFields writes to.
    if (!addMode_) fillFields();
    if (const auto guard = guardAlert()) {
        createButton->setEnabled(false);
        QPointer<RemoteAddVC> self(this);
        auto alert = platform::Alert::make(guard->first, guard->second);
        alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel,
                         [self](platform::Alert&) {
                             if (self) self->donePressed();
                         });
        platform::Alert::present(alert);
    }
}

void RemoteAddVC::create() {
    if (running_ || closed_) return;
    // An empty function leaves running_ false and the button enabled, so the user can correct the
    // form and press again.
    std::function<void()> request = requestTask();
    if (!request) return;
    running_ = true;
    createButton->setEnabled(false);
    activityIndicator->show();
    // The screen may be closed and deleted while the request runs; the pointer is then null and
    // the completion is skipped.
    QPointer<RemoteAddVC> self(this);
    remLog_->perform([self, request = std::move(request)] {
        request();
        platform::runOnMain([self] {
            if (self) self->mainThreadCreateComplete();
        });
    });
}

void RemoteAddVC::mainThreadCreateComplete() {
    activityIndicator->hide();
    running_ = false;
    // This task runs while the screen is closing, so it must hold the client and not this object.
    remLog_->perform(refreshTask());
    donePressed();
}

void RemoteAddVC::donePressed() {
    if (closed_) return;
    closed_ = true;
    QPointer<RemoteAddVC> self(this);
    dismissViewController(true, [self] {
        if (self) self->deleteLater();
    });
}
