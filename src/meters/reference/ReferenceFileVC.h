#pragma once
// The reference-curve settings of one measurement: curve mode, tolerance, normalisation,
// pass/fail, display, and a button each for the upper and the lower curve file (which open the
// file list). The host hands it the curve and may hide normalisation or show the tolerance in
// ohms before presenting it.
#include <memory>

#include <QPointer>

#include "meters/reference/ReferenceCurve.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RefFileVC;

class ReferenceFileVC : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr const char* kDismissedNotification = "referenceViewControllerDismissed";

    explicit ReferenceFileVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void updateUI();
    void updateView();

    void curveSelectorChanged(int segment);
    void normalizeChanged();
    void passFailChanged();
    void displayCurvesChanged();
    void textFieldDidBeginEditing(QLineEdit* field);
    bool textFieldShouldReturn(QLineEdit* field);
    void textFieldDidEndEditing(QLineEdit* field);
    void processTextFields(QLineEdit* field);
    void upperButtonPressed();
    void lowerButtonPressed();
    void infoPressed();
    void donePressed();
    void disableNormalize() { doDisableNormalize = true; }
    void turnRefCurvesOn() {}
    unsigned supportedInterfaceOrientations() const;

    std::shared_ptr<ReferenceCurve> referenceCurve;
    QPointer<RefFileVC> refFileVC;
    bool doDisableNormalize = false;
    bool impedanceMode = false;

    QLineEdit* rangeField = nullptr;
    QLabel* rangeLabel = nullptr;
    QPushButton* lowerButton = nullptr;
    QLabel* lowerPointsLabel = nullptr;
    QLabel* lowerTitle = nullptr;
    QPushButton* upperButton = nullptr;
    QLabel* upperPointsLabel = nullptr;
    QLabel* upperTitle = nullptr;
    QComboBox* curveSelector = nullptr;
    QCheckBox* passFailSwitch = nullptr;
    QLabel* passFailLabel = nullptr;
    QCheckBox* displayCurvesSwitch = nullptr;
    QCheckBox* normalizeSwitch = nullptr;
    QLabel* normalizeLabel = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;

private:
    void openFileList(bool upper);
    QLineEdit* currentTextField_ = nullptr;
    bool segmentsRemoved_ = false;
    bool closing_ = false;
};
