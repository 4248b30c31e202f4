#pragma once
// The full-page editor of a data file's note. It stores nothing: the text goes back to its
// delegate once per presentation (Save, or any way of leaving other than Cancel).
#include <cstdint>

#include <QPointer>
#include <QString>

#include "platform/ui/ViewController.h"

class QPlainTextEdit;
class QPushButton;

class NotePadVCViewControllerDelegate {
public:
    virtual ~NotePadVCViewControllerDelegate() = default;
    virtual void notePadViewControllerDidFinishWithText(const QString& text) = 0;
};

class NotePadVCViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit NotePadVCViewController(QWidget* parent = nullptr);

    void setTheText(const QString& text) { theText = text; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void saveNote();
    void cancelNote();
    void saveNoteFiler();
    void delayDissmiss();

    QString theText;
    QPlainTextEdit* textview = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;
    int32_t changed = 0;
    NotePadVCViewControllerDelegate* delegate = nullptr;  // not retained
    // The editor deletes itself once it has gone from the screen.
    bool deleteOnDismiss = false;
};
