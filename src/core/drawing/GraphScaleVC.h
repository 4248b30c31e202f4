#pragma once
// The small dialog that edits a graph's scale: the lower and upper dB values, the lock switch
// and, when enabled, the log/linear selector of the frequency axis. Done saves the scale;
// closing without Done leaves the limited values in the model unsaved.
#include <optional>

#include <QPointer>

#include "core/drawing/GraphDim.h"
#include "platform/ui/ViewController.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

class GraphScaleVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit GraphScaleVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    unsigned supportedInterfaceOrientations() const { return 30; }  // every orientation

    void lockGraphChanged();
    void logLinChanged();
    void donePressed();
    // Reads the field's number into the scale and limits it; a text that holds no finite
    // number changes nothing. Always YES.
    bool processFields(QLineEdit* field, bool stillEditing);  // processFields:stillEditing:
    void updateAllFields();

    // Text-field delegate.
    bool textFieldShouldReturn(QLineEdit* field);
    void textFieldDidBeginEditing(QLineEdit* field);
    void textFieldDidEndEditing(QLineEdit* field);

    // The leading number of a typed text ("30", " 30.5 dB"), if it is finite.
    static std::optional<float> leadingNumber(const QString& text);

    QPointer<GraphDim> graphDim;  // the owner keeps it alive
    bool enableFrequencyFields = false;
    QPointer<QWidget> freqStackView;
    QLineEdit* dbLowField = nullptr;
    QLineEdit* dbHighField = nullptr;
    QCheckBox* lockGraphScaleSwitch = nullptr;
    QPointer<QButtonGroup> logLinSelector;  // 0 logarithmic, 1 linear
    QLineEdit* activeField = nullptr;
    bool scalesChanged = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* doneButton_ = nullptr;
};
