#pragma once
// The editor of the saved base names: pick one as the base of automatic names, add or delete
// names. The list is written back on Done, and only when it was changed after a good load.
#include <cstdint>
#include <memory>

#include <QPointer>

#include "platform/ui/ViewController.h"
#include "storage/screens/AutosaveNames.h"

class AutofileSetup;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TextFileDoc;

class AutosaveNamesVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit AutosaveNamesVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void loadTextFileDoc();
    void loadNameArrayWith(const QString& text);
    void reloadTable();
    void didSelectRow(int row);
    void deleteRow(int row);
    void addPressed();
    void addName(const QString& name);
    void selectPressed();
    void donePressed();
    // Whether the list file was read (or is simply not there yet); edits are kept only then.
    bool loaded() const { return loadState_ == LoadState::Loaded; }

    AutosaveNames names;
    std::shared_ptr<TextFileDoc> doc;
    int32_t selectedRow = 0;
    int32_t modified = 0;
    QPointer<AutofileSetup> afSetup;
    bool deleteOnDismiss = false;

    QTableWidget* table = nullptr;
    QProgressBar* activityIndicator = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* selectButton = nullptr;
    QPushButton* doneButton = nullptr;

private:
    enum class LoadState { Loading, Loaded, Failed };
    LoadState loadState_ = LoadState::Loading;
};
