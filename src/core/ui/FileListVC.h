#pragma once
// The screen shape of the curve-file lists (compensation files, reference curves): Done, Info
// and Apply above a list of file names with a check mark on the chosen one, a busy indicator,
// and the screen's own tools below the list. Escape is Done.
#include <cstdint>
#include <functional>

#include <QList>
#include <QStringList>
#include <QUrl>

#include "platform/ui/ViewController.h"

class QHBoxLayout;
class QKeyEvent;
class QProgressBar;
class QPushButton;
class QTableWidget;

class FileListVC : public platform::ViewController {
    Q_OBJECT
public:
    FileListVC(const QString& title, const QString& doneText, QWidget* parent);

    // What the bar's buttons and a click on a row do.
    virtual void calDoneButtonPressed() = 0;
    virtual void infoButtonPressed() = 0;
    virtual void applyCalibration() = 0;
    virtual void tableViewDidSelectRow(int row) = 0;
    // Reads the screen's folder into its list.
    virtual void loadTxtFiles() = 0;

    // The folder read again and shown; ...FromDropbox once a cloud refresh has answered, which
    // also stops the busy indicator.
    void reloadFiles();
    void reloadFilesFromDropbox();

    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* applyButton = nullptr;  // enabled while a row is chosen
    QProgressBar* activityIndicator = nullptr;
    QTableWidget* table = nullptr;
    int32_t selectedFile = -1;  // the checked row, -1 for none

protected:
    // A button in the tools row below the list; those added after addToolStretch() stand on
    // the right.
    QPushButton* addTool(const QString& text);
    void addToolStretch();
    // The rows' texts, one a listed file.
    virtual QStringList rowNames() const = 0;
    // One row a name of rowNames(); the row selectedFile carries the check mark.
    void reloadTable();
    // The desktop's file picker for one existing file; `picked` runs with its URL, `cancelled`
    // when it is closed without one (neither once the screen is gone).
    void pickFile(const QString& title, const QString& folder, const QString& filter,
                  std::function<void(const QList<QUrl>&)> picked, std::function<void()> cancelled = {});
    // The busy indicator in the colours of the contrast mode.
    void tintActivityIndicator();
    void keyPressEvent(QKeyEvent* e) override;

private:
    QHBoxLayout* tools_ = nullptr;
};
