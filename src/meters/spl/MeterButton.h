#pragma once
// A button drawn from one of the meter's pictures (the switches and the wrench).
#include <memory>

#include <QAbstractButton>
#include <QString>

class QSvgRenderer;

class MeterButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MeterButton(QWidget* parent = nullptr);
    void setImageNamed(const QString& name);
    QString imageName() const { return imageName_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString imageName_;
    std::shared_ptr<QSvgRenderer> renderer_;
};
