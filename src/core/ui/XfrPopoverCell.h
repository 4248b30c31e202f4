#pragma once
// One row of the popover list chooser: its title and, on some rows, an on/off button showing a
// playing or paused picture.
#include <QWidget>

class QLabel;
class QPushButton;

class XfrPopoverCell : public QWidget {
    Q_OBJECT
public:
    explicit XfrPopoverCell(QWidget* parent = nullptr);

    void setCellLabel(const QString& text);
    void setNoOnOffButton();
    void setOnOffButton(bool playing);

    QLabel* measureNameLabel() const { return measureNameLabel_; }
    QPushButton* measureOnOffButton() const { return measureOnOffButton_; }
    bool measurePlaying() const { return measurePlaying_; }
    // The picture on the button: "playing", "paused", or empty when it is hidden.
    QString buttonImageName() const { return buttonImage_; }

private:
    QLabel* measureNameLabel_;
    QPushButton* measureOnOffButton_;
    bool measurePlaying_ = false;
    QString buttonImage_;
};
