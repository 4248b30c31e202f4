#pragma once
// The multiplexer screen: the input's channels (up to eight) as a list with include switches,
// the cycle time and the enable switch of the shared model, and the A-weighted level of the
// selected channel. Opened from the input-source list; it owns the duplex unit while open and
// announces "MuxVcDismissed" when it lets it go. The selected row is measured through the
// in-memory mapped channel only: the calibration profile is never changed, so no save can
// archive a temporary mapping.
#include <cstdint>

#include <QString>

#include "audio/screens/ScreenAudio.h"
#include "platform/Dispatch.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTableWidget;
class QWidget;
class Mux;
class MuxCell;

class MuxVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit MuxVC(QWidget* parent = nullptr);
    ~MuxVC() override;

    void viewDidLoad() override;

    void setupAudioUnits();
    void shutdownAudioUnits();
    void updateBargraph();
    void updateDb();
    void updateUI();
    static int nChans();
    void setSelectedChannelTo(int i);
    void includeControlChanged(int channel, bool on);
    // A trim stepper's change (tag: the channel): stored in the model, and the channel selected.
    void trimValueChanged(int channel, double value);
    void globalEnableChanged(bool on);
    void timeChanged(int index);
    void showInfo();
    void donerPressed();
    void doTheExit();

    bool closed() const { return closed_; }
    bool unitIsRunning() const { return audio_.running(); }
    int selectedIndex() const { return selectedIndex_; }
    int originalChans() const { return originalChans_; }
    bool hideMapper() const { return hideMapper_; }
    Mux* mux() const { return mux_; }
    QLabel* dbaLabel() const { return dbaLabel_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QTableWidget* table() const { return table_; }
    QCheckBox* globalEnableSwitch() const { return globalEnableSwitch_; }
    // The row of a channel; none before the list was built.
    MuxCell* muxCell(int row) const;

private:
    void buildViews();
    void updateTable();

    int32_t unitBitMode24_ = 0;  // the format the unit was built with; the callback's context
    ScreenAudio audio_;
    platform::RepeatingTimer bargraphTimer_;
    Mux* mux_ = nullptr;
    int selectedIndex_ = -1;
    int originalChans_ = 0;
    bool hideMapper_ = true;
    bool closed_ = false;
    bool updating_ = false;

    QComboBox* timeSelector_ = nullptr;
    QCheckBox* globalEnableSwitch_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel *dbaLabel_ = nullptr, *titleLabel_ = nullptr, *twentyFourBitLabel_ = nullptr;
    QWidget* labelStackView_ = nullptr;
};
