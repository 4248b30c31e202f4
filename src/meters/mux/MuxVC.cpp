/*
 * Measures one input channel at a time and lets the user choose the channels that the shared model
 * includes. The render callback fills shared sums; a timer takes them four times a second, turns
 * them into a smoothed level and redraws. User actions write to the model first, and the widgets
 * are then refreshed from it. Opening builds the views, finds the model and starts the unit before
 * the timer; closing stops the timer first, then the unit, and runs only once.
 */
#include "meters/mux/MuxVC.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "audio/calibration/Calibrations.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/LevelConversions.h"
#include "core/hub/GeneratorPanel.h"
#include "meters/mux/Mux.h"
#include "meters/mux/MuxCell.h"
#include "meters/mux/MuxRender.h"
#include "platform/Alert.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

using platform::logf;

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;

// Falls back to channel 0 when there is no calibration store or no current profile.
int32_t profileMappedChannel() {
    auto cal = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
    return cal ? cal->mappedChannel : 0;
}
}  // namespace

// The input callback gets the address of unitBitMode24_, not its value, so it sees what the
// pre-build hook stored there. That member is declared ahead of audio_ and so outlives the unit
// that reads it.
MuxVC::MuxVC(QWidget* parent)
    : platform::ViewController(parent),
      audio_(this, ScreenAudio::Spec{ScreenAudio::Builder::Duplex,
                                     0,
                                     {muxMeterInputCallback, &unitBitMode24_},
                                     {muxSilentOutputCallback, nullptr},
                                     0.02f,
                                     [this] {
                                         // The format is fixed when the unit is built.
                                         unitBitMode24_ = AvHelper::audioBitmode() ? 1 : 0;
                                         // The unit's own format and the callback's context are
                                         // set from the same reading, so the samples are decoded
                                         // in the format they are delivered in.
                                         audio_.spec().bitMode24 = unitBitMode24_;
                                     },
                                     [this] {
                                         logf("-> setupAudioUnits hwSampleRate %d", int(audio_.sampleRate()));
                                         // The unit builder clears the model's running flag.
                                         if (mux_) mux_->setRunning(1);
                                     },
                                     [this] { return !closed_; }}) {}

// The timer goes first because its handler uses the labels and the model. Observing ends before
// the shutdown, so that no audio notice acts on a unit being taken down.
MuxVC::~MuxVC() {
    bargraphTimer_.stop();
    audio_.stopObserving();
    audio_.shutdown();
}

// The cap also bounds the table rows and the model's per-channel indexes: an input with 12
// channels gives 8 rows, 0 to 7.
int MuxVC::nChans() { return std::min(AvHelper::numInputChannels(), 8); }

void MuxVC::buildViews() {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* done = new QPushButton(platform::localized("Done"), this);
    auto* info = new QPushButton("Info", this);
    globalEnableSwitch_ = new QCheckBox("Enable", this);
    timeSelector_ = new QComboBox(this);
    // The position of an entry is the model's secondsIndex, 0 to 3, so the order and number of
    // entries must agree with the clamp in updateUI.
    timeSelector_->addItems({"5 s", "10 s", "20 s", "30 s"});
    top->addWidget(done);
    top->addWidget(info);
    top->addStretch();
    top->addWidget(new QLabel("Cycle", this));
    top->addWidget(timeSelector_);
    top->addWidget(globalEnableSwitch_);
    outer->addLayout(top);
    twentyFourBitLabel_ = new QLabel("Multichannel inputs need the 24-bit audio mode.", this);
    outer->addWidget(twentyFourBitLabel_);
    labelStackView_ = new QWidget(this);
    auto* labels = new QVBoxLayout(labelStackView_);
    dbaLabel_ = new QLabel(labelStackView_);
    QFont f("Helvetica");
    f.setBold(true);
    f.setPointSize(28);
    dbaLabel_->setFont(f);
    titleLabel_ = new QLabel(labelStackView_);
    labels->addWidget(dbaLabel_);
    labels->addWidget(titleLabel_);
    outer->addWidget(labelStackView_);
    table_ = new QTableWidget(this);
    table_->setColumnCount(1);
    table_->setHorizontalHeaderLabels({"Input Channels"});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outer->addWidget(table_, 1);

    connect(done, &QPushButton::clicked, this, [this] { donerPressed(); });
    connect(info, &QPushButton::clicked, this, [this] { showInfo(); });
    // toggled also fires when updateUI sets the switch; without the updating_ test that would call
    // globalEnableChanged, which calls updateUI again.
    connect(globalEnableSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) globalEnableChanged(on);
    });
    // activated fires for the user's choice only, so setCurrentIndex in updateUI needs no guard
    // here.
    connect(timeSelector_, &QComboBox::activated, this, [this](int i) { timeChanged(i); });
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { setSelectedChannelTo(row); });
}

void MuxVC::viewDidLoad() {
    logf("-> viewDidLoad ex ");
    buildViews();
    // The model is shared and outlives this screen, so it is read from its file only when none
    // exists yet. The inner test keeps one that verifySelectedMicType may have put in place.
    if (!sharedMux()) {
        AvHelper::verifySelectedMicType();
        if (!sharedMux()) setSharedMux(Mux::initFromFile());
    }
    mux_ = sharedMux();
    // The two weights add up to 1, so a steady level passes through unchanged. After a step from 0
    // to 1 the smoothed value goes 0.35, 0.5775, about 0.725 on successive ticks.
    barSmoothOldWeight.store(0.65, kRelaxed);
    barSmoothNewWeight.store(0.35, kRelaxed);
    // The count at opening; updateBargraph closes the screen as soon as the input reports another
    // one.
    originalChans_ = nChans();
    audio_.observe();
    setupAudioUnits();
    mux_->setRunning(1);
    updateUI();
    setSelectedChannelTo(0);
    // Started last: the handler needs the labels, the model and originalChans_.
    bargraphTimer_.start(0.25, [this] { updateBargraph(); });
    logf("-> viewDidLoad exit ");
}

void MuxVC::setupAudioUnits() {
    // A failed setup is logged only when no unit is running either.
    if (!audio_.setup() && !audio_.running()) logf("...inRemoteIOUnitAV nil");
    AvHelper::activateAudioSession(true);
    updateUI();
}

void MuxVC::shutdownAudioUnits() {
    // Read before the shutdown, since running() could not tell afterwards. The notice goes out
    // only when a unit was really let go, so a repeated call posts nothing.
    const bool had = audio_.running();
    audio_.shutdown();
    if (had) platform::NotificationCenter::defaultCenter().post(QStringLiteral("MuxVcDismissed"));
}

// One tick of the level display. The sum of squares over the sample count gives the mean square,
// and its root the level: at 48000 Hz a tick covers about 12000 samples, and a sum of 30 gives
// sqrt(30 / 12000) = 0.05.
void MuxVC::updateBargraph() {
    if (closed_) return;
    if (nChans() != originalChans_) {
        doTheExit();
        return;
    }
    const auto [n, sum] = takeTogether<2>({&barSampleCount, &inputSumSquares});
    // With no samples since the last tick the old level stays on show, and the division by zero is
    // avoided.
    if (n <= 0.0) return;
    const double rms = std::sqrt(sum / n);
    // While the settle ticks run down, the fresh value replaces the average instead of blending
    // with it, so levels from before the range change do not linger. Four ticks last about a
    // second.
    if (rangeChangeSettleTicks.load(kRelaxed) > 0) {
        rangeChangeSettleTicks.fetch_sub(1, kRelaxed);
        inputRmsSmoothed.store(resolvedRms(rms), kRelaxed);
    } else {
        // With 0.10 held and 0.20 measured, the default weights give 0.35 * 0.20 + 0.65 * 0.10 =
        // 0.135 before resolvedRms.
        inputRmsSmoothed.store(resolvedRms(barSmoothNewWeight.load(kRelaxed) * rms +
                                           barSmoothOldWeight.load(kRelaxed) * inputRmsSmoothed.load(kRelaxed)),
                               kRelaxed);
    }
    inputLevelDb.store(splDbFromRms(inputRmsSmoothed.load(kRelaxed)), kRelaxed);
    updateUI();
    updateDb();
}

void MuxVC::updateDb() {
    dbaLabel_->setText(QString::asprintf("%3.1f dBA Channel %d", inputLevelDb.load(kRelaxed), selectedIndex_ + 1));
}

// Derives the whole display from the audio mode, the accessories and the model, so it can be
// called after any change. It returns early until both the model and the views exist.
void MuxVC::updateUI() {
    if (!mux_ || !titleLabel_) return;
    const int chans = nChans();
    // The channel list needs at least two channels and none of the three accessories; a single one
    // of them hides it.
    hideMapper_ = !(chans >= 2 && !interfaceAccessoryPresent.load(kRelaxed) &&
                    !testMicAccessoryPresent.load(kRelaxed) && !precisionAccessoryPresent.load(kRelaxed));
    bool controls = false;
    if (AvHelper::audioBitmode()) {
        twentyFourBitLabel_->setStyleSheet(QString());
        labelStackView_->show();
        if (!hideMapper_) {
            table_->show();
            // The model may count more active microphones than this input has channels: 5 active
            // on a 2-channel input is shown as 2.
            titleLabel_->setText(QString::asprintf("%d Available Input Channels, %d Active", chans,
                                                   std::min(mux_->nActiveMics(), chans)));
            controls = true;
        }
    } else {
        twentyFourBitLabel_->setStyleSheet("color: red;");
        // Leaving the 24-bit mode switches the model itself off, not just its display; coming back
        // does not switch it on again.
        mux_->setEnabled(0);
        labelStackView_->hide();
        hideMapper_ = true;
    }
    if (hideMapper_) {
        table_->hide();
        if (interfaceAccessoryPresent.load(kRelaxed))
            titleLabel_->setText("Ploverbox channels cannot be swapped.");
        else if (AvHelper::audioBitmode())
            titleLabel_->setText("There is only one input channel active at this time.");
        else
            titleLabel_->setText("Check Settings->Global Audio page.");
    }
    updating_ = true;
    globalEnableSwitch_->setEnabled(controls);
    timeSelector_->setEnabled(controls);
    globalEnableSwitch_->setChecked(mux_->enabled() != 0);
    // An index outside the four entries is pulled to the nearest one, so 7 selects "30 s".
    timeSelector_->setCurrentIndex(std::clamp(int(mux_->secondsIndex()), 0, 3));
    updating_ = false;
    updateTable();
}

// Cells are made once per row and then refilled, so this can run on every tick. Lowering the row
// count makes the table delete the cells of the dropped rows.
void MuxVC::updateTable() {
    const int rows = nChans();
    if (table_->rowCount() != rows) table_->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        table_->setRowHeight(r, 48);
        auto* cell = muxCell(r);
        if (!cell) {
            cell = new MuxCell(table_);
            cell->onIncludeChanged = [this](int channel, bool on) { includeControlChanged(channel, on); };
            cell->onTrimChanged = [this](int channel, double value) { trimValueChanged(channel, value); };
            // Row and channel number are the same, so the captured r stays right for the life of
            // the cell.
            cell->onTapped = [this, r] { setSelectedChannelTo(r); };
            table_->setCellWidget(r, 0, cell);
        }
        cell->setMicTrimVal(mux_ ? mux_->valForTrim(r) : 0.0f, r);
        // nChans keeps r at 7 or below, so includes() must hold at least eight entries.
        cell->setMicIncludeTo(mux_ ? mux_->includes()[size_t(r)] : 0, r);
        cell->setCellLabel(QString::asprintf("Channel %d", r + 1));
        cell->setCellDetailLabel(r == 0 ? "Adjust in calibration settings" : "Adjust hardware to match channel 1");
        QPalette pal = cell->palette();
        pal.setColor(QPalette::Window, r == selectedIndex_ ? QColor(Qt::yellow) : QColor(Qt::white));
        cell->setPalette(pal);
    }
}

// The cast holds because updateTable puts nothing but MuxCell widgets into this column; any new
// kind of cell widget would break it.
MuxCell* MuxVC::muxCell(int row) const { return static_cast<MuxCell*>(table_->cellWidget(row, 0)); }

// A negative index only clears the highlight; the model and the measured mapping keep their last
// channel.
void MuxVC::setSelectedChannelTo(int i) {
    selectedIndex_ = i;
    if (i >= 0 && mux_) {
        mux_->setCurrentChannel(i);
        // Measured through the in-memory mapping only; the profile keeps its own channel.
        activeCalMappedChannel.store(i, kRelaxed);
    }
    updateTable();
    updateDb();
}

void MuxVC::includeControlChanged(int channel, bool on) {
    // The model must change first: the refresh below writes the model's value back into the switch
    // and would otherwise undo the user's click.
    mux_->setIncludeVal(channel, on ? 1 : 0);
    setSelectedChannelTo(channel);
    updateUI();
}

void MuxVC::trimValueChanged(int channel, double value) {
    mux_->setTrimVal(channel, float(value));
    setSelectedChannelTo(channel);
}

void MuxVC::globalEnableChanged(bool on) {
    // updateUI has the last word: outside the 24-bit mode it sets the model back to off and clears
    // the switch.
    mux_->setEnabled(on ? 1 : 0);
    updateUI();
}

void MuxVC::timeChanged(int index) {
    mux_->setSecondsIndex(index);
    updateUI();
}

void MuxVC::showInfo() {
    auto alert = platform::Alert::make(
        "Mic Mux",
        "With an input of more than one channel, the multiplexer cycles through two or more included microphones "
        "during a measurement; only the averaging tools profit from it. The trims are plus or minus dB values for "
        "microphones with different calibrations. The cycle time is the total time for all microphones. The enable "
        "switch turns the multiplexer on.");
    alert->addAction("OK", platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

void MuxVC::doTheExit() {
    logf("Do the exit");
    donerPressed();
}

// Shared by the Done button and the exit on a changed channel count. closed_ is set before
// anything else, so a second call during the teardown returns at once, and the audio hook that
// reads it answers false from here on.
void MuxVC::donerPressed() {
    if (closed_) return;
    closed_ = true;
    bargraphTimer_.stop();
    if (mux_) mux_->setRunning(0);
    // Back to the mapping of the profile now current (a route change may have changed it).
    activeCalMappedChannel.store(profileMappedChannel(), kRelaxed);
    AvHelper::setNormallyMappedChannel();
    audio_.stopObserving();
    // Down before the bit mode is let go: the live callbacks keep the format they were built for.
    shutdownAudioUnits();
    // Saved after running was cleared above, and before the dismissal, which may be the end of
    // this screen.
    if (mux_) mux_->saveFile();
    dismissViewController(true);
}
