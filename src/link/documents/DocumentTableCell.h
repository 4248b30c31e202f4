#pragma once
// One row of the document browser: the entry's name, its date (or "directory") and its size.
#include <QWidget>

class QLabel;

class DocumentTableCell : public QWidget {
    Q_OBJECT
public:
    explicit DocumentTableCell(QWidget* parent = nullptr);
    QLabel* filenameLabel() const { return filenameLabel_; }
    QLabel* dateTimeLabel() const { return dateTimeLabel_; }
    QLabel* sizeLabel() const { return sizeLabel_; }

private:
    QLabel* filenameLabel_;
    QLabel* dateTimeLabel_;
    QLabel* sizeLabel_;
};
