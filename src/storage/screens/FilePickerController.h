#pragma once
// A wheel of stored file names that slides in from the right edge of its owner's view. The
// names are the facade's picker list (the .bin files of the current type's private folder),
// shown without their extension. Not a screen: the owner gives it a view and the area's size
// and offers the button that toggles it.
#include <memory>

#include <QObject>
#include <QListWidget>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;
namespace platform {
class Alert;
}

// What the owner of a file picker answers.
class FilePickerDelegate {
public:
    virtual ~FilePickerDelegate() = default;
    virtual QString getTheCurrentFileName() = 0;
    virtual void setTheCurrentFileName(const QString& name) = 0;
    // A null name: none (the wheel has just been made).
    virtual void selectedFileChanged(const QString& name) = 0;
    virtual void filePickerAppeared() = 0;
    virtual void filePickerDismissed() = 0;
};

class FilePickerController : public QObject {
    Q_OBJECT
public:
    static constexpr float kPickerWidth = 375.0f;
    static constexpr int kRowHeight = 40;
    static constexpr int kWheelHeight = 216;  // the wheel's fitting height
    static constexpr int kSlideMilliseconds = 800;

    explicit FilePickerController(QObject* parent = nullptr);
    ~FilePickerController() override;

    // Shows the wheel when hidden (reloading the list first; "No Stored Files" when it is
    // empty) and hides it when shown.
    void showOrHideFilePicker(QObject* sender = nullptr);
    // The same toggle, looking the owner's name up with ext (with its dot); the list is not
    // reloaded.
    void showOrHideFilePicker(QObject* sender, const QString& ext);
    void closeOpenPickers();
    static QRect pickerFrameWithSize(QSize size);

    // The wheel's data: one component, a row per name of the picker list.
    int numberOfRows() const;
    // The name without its extension; "" outside the list.
    QString titleForRow(int row) const;
    // The user turned the wheel to row.
    void didSelectRow(int row);

    // --- fields ---
    // Both live in the owner's view; they may go with it before this controller does.
    QPointer<QListWidget> filePickerView;
    bool filePickerIsShowing = false;
    float localScreenWid = 0.0f;
    float localScreenHt = 0.0f;
    QPointer<QWidget> theView;
    std::shared_ptr<platform::Alert> noFilesAlert;
    FilePickerDelegate* delegate = nullptr;  // not owned
    float pickerWidth = 0.0f;
    QPointer<QWidget> pickerBkgView;
    QString curFile;

private:
    void toggle(const QString& ext);
    void makePicker();
    void placePickers(bool animated);
    void moveTo(QWidget* w, const QRect& r, bool animated);
    void reloadRows();
    int selectedRow() const;
};
