/*
 * Builds the audio settings page and carries values both ways between its controls and the
 * program. The constructor makes the controls empty. viewDidLoad then calls setupUI, which fills
 * them from the settings store and from the shared audio variables. A change by the user runs a
 * handler that writes the store, in most cases a shared variable as well, and then tells the audio
 * code where it must act. While the page is open the shared microphone range is switched to the
 * high one for the gain figure, so viewDidLoad has to remember the old range before setupUI runs,
 * and donePressed puts it back.
 */
#include "settings/AudioSettingsVC.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include "audio/accessory/Ploverbox.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "core/hub/GeneratorPanel.h"
#include "generator/GeneratorState.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "settings/info/GeneralInfoVC.h"
#include "settings/SettingsPage.h"
#include "audio/AudioSettingKeys.h"
#include "generator/GeneratorSettingKeys.h"

namespace {

platform::Defaults& store() { return platform::Defaults::standard(); }

using SettingsPage::addSwitch;

}  // namespace

// Builds the rows and the connections but sets no values, so the controls mean nothing until
// viewDidLoad has run setupUI. The Done and Info buttons come back from topBar through its last
// two arguments, so it has to run before the connections below use them.
AudioSettingsVC::AudioSettingsVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle("Audio Settings");
    setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                     : platform::ModalPresentationStyle::FullScreen);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(SettingsPage::topBar(this, "Audio Settings", doneButton, infoButton));

    scrollview = new QScrollArea(this);
    // Lets the form follow the width of the scroll area; without it the content would stay at its
    // own preferred size.
    scrollview->setWidgetResizable(true);
    auto* content = new QWidget(scrollview);
    auto* form = new QFormLayout(content);
    calibratorValue = new QLineEdit(content);
    form->addRow("Default calibrator output", calibratorValue);
    gainOverrideField = new QLineEdit(content);
    // Shows while the field is empty, which is how populateCalibratorField presents a stored gain
    // of 0.
    gainOverrideField->setPlaceholderText("none");
    form->addRow("High-range gain override (0 to 1)", gainOverrideField);
    compensationFilterControl = new Segments({"Off", "On"}, content);
    micCompLabel = new QLabel("Mic compensation filters", content);
    form->addRow(micCompLabel, compensationFilterControl);
    dcStrippingFilterButton = addSwitch(form, "DC stripping filters", content);
    bitModeControl = new Segments({"16-bit", "24-bit"}, content);
    form->addRow("Audio bit depth", bitModeControl);
    disableCalSwitch = addSwitch(form, "Disable automatic mic calibration", content);
    limitSrSwitch = addSwitch(form, "Limit sample rate to 44.1 kHz", content);
    sampleRateStack = new QWidget(content);
    auto* rateRow = new QHBoxLayout(sampleRateStack);
    rateRow->setContentsMargins(0, 0, 0, 0);
    rateRow->addWidget(new QLabel("Maximum sample rate", sampleRateStack));
    sampleRateControl = new Segments({"48 kHz", "96 kHz"}, sampleRateStack);
    rateRow->addWidget(sampleRateControl);
    form->addRow(sampleRateStack);
    alloMixingSwitch = addSwitch(form, "Allow mixing audio with other programs", content);
    monoBalControl = new Segments({"Mono", "Balanced"}, content);
    form->addRow("Output mode", monoBalControl);
    measurementModeSwitch = addSwitch(form, "Measurement mode", content);
    smptePinkSwitch = addSwitch(form, "Use SMPTE pink noise", content);
    iOS8GainOverrideControl = new Segments({"Off", "On"}, content);
    // Display only: setupUI sets it from inputGainFixOverride, and no handler is attached to it.
    iOS8GainOverrideControl->setEnabled(false);
    form->addRow("Input gain workaround", iOS8GainOverrideControl);
    inputGainView = new QWidget(content);
    auto* gainRow = new QHBoxLayout(inputGainView);
    gainLabel = new QLabel(inputGainView);
    inputGainDisableSwitch = new QCheckBox("Input gain changes disabled", inputGainView);
    // Display only as well; it mirrors inputGainLocked.
    inputGainDisableSwitch->setEnabled(false);
    gainRow->addWidget(gainLabel, 1);
    gainRow->addWidget(inputGainDisableSwitch);
    form->addRow(inputGainView);
    accessoryInUseButton = new QPushButton("Accessory in use by another program: release it", content);
    form->addRow(accessoryInUseButton);
    scrollview->setWidget(content);
    outer->addWidget(scrollview, 1);

    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { showInfo(); });
    // A typed value is taken when Enter is pressed, not while typing, so a half-typed number never
    // reaches the store.
    connect(calibratorValue, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(calibratorValue); });
    connect(gainOverrideField, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(gainOverrideField); });
    compensationFilterControl->onChange = [this] { compensationFiltersChanged(); };
    bitModeControl->onChange = [this] { bitModeChanged(); };
    sampleRateControl->onChange = [this] { highSampleRateControl(); };
    monoBalControl->onChange = [this] { monoBalChanged(); };
    // The check boxes use clicked rather than toggled because clicked comes from the user's action
    // and not from setChecked. Filling the page in setupUI therefore does not run the handlers and
    // write the values back.
    connect(dcStrippingFilterButton, &QCheckBox::clicked, this, [this] { dcStrippingFilterChanged(); });
    connect(disableCalSwitch, &QCheckBox::clicked, this, [this] { disableAutoCalibrate(); });
    connect(limitSrSwitch, &QCheckBox::clicked, this, [this] { limtSrSwitchChanged(); });
    connect(alloMixingSwitch, &QCheckBox::clicked, this, [this] { allowMixWithOthersChanged(); });
    connect(measurementModeSwitch, &QCheckBox::clicked, this, [this] { measurementModeChanged(); });
    connect(smptePinkSwitch, &QCheckBox::clicked, this, [this] { smptePinkChanged(); });
    connect(accessoryInUseButton, &QPushButton::clicked, this, [this] { clearAccessoryInUseFlag(); });
}

void AudioSettingsVC::viewDidLoad() {
    GeneratorPanel::fixLabels(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    sampleRateStack->hide();
    GeneratorPanel::borderizeView(inputGainView, false);
    const bool settable = AvHelper::gainCanBeChanged();
    // Dimmed by disabling: an opacity effect inside the scroll area paints the row black.
    inputGainView->setEnabled(settable);
    // Must come before setupUI, which sets currentMicRange to 2. Taken afterwards, the saved range
    // would be 2 whatever it was before, and donePressed would leave the program on the high
    // range.
    prevMicRange = currentMicRange.load();
    setupUI();
}

// Only logs the orientation; the layouts follow the new size by themselves. A square size counts
// as portrait, since the width has to be strictly greater: 800 x 800 logs Port.
void AudioSettingsVC::viewWillTransitionToSize(QSize size) {
    const bool land = size.width() > size.height();
    platform::logf(land ? " alongside Land" : " alongside Port");
    platform::logf(land ? " after Land" : " after Port");
}

// Copies the stored and shared state into the controls. It runs again after a text entry and after
// the accessory is released, so it must stay repeatable. It is not a pure display step: it also
// refreshes fftBitMode, mixWithOthersOn and defaultCalibratorValue from the store and moves the
// current microphone range.
void AudioSettingsVC::setupUI() {
    // The blockers hold back the signals of these six boxes until the function returns, so that a
    // listener on toggled would not take the refill for a change by the user.
    const QSignalBlocker b1(dcStrippingFilterButton), b2(disableCalSwitch), b3(limitSrSwitch), b4(alloMixingSwitch),
        b5(measurementModeSwitch), b6(smptePinkSwitch);
    compensationFilterControl->setSelectedSegmentIndex(micCompensationEnabled.load() != 0 ? 1 : 0);
    // The curves are the phone microphone's: an input that reads without them says so.
    micCompLabel->setText(micCompensationEnabled.load() == 0 || micCompAllowedWithTestMic()
                              ? QStringLiteral("Mic compensation filters")
                              : QStringLiteral("Mic compensation filters (not used for this input)"));
    dcStrippingFilterButton->setChecked(dcStripEnabled.load() != 0);

    // The member is read from the store each time, and any value other than 0 shows as 24-bit.
    fftBitMode = int32_t(store().integerForKey(audiokeys::kFftBitMode));
    bitModeControl->setSelectedSegmentIndex(fftBitMode != 0 ? 1 : 0);
    // With either precision input present the depth cannot be chosen. The control is then disabled
    // but still shows the stored choice, which is left as it was.
    const bool fixedDepth = precisionAccessoryPresent.load() != 0 || usbPrecisionMicActive.load() != 0;
    bitModeControl->setEnabled(!fixedDepth);

    disableCalSwitch->setChecked(store().integerForKey(audiokeys::kDisableAutoCalibrate) != 0);
    limitSrSwitch->setChecked(sampleRateLimitOn.load());
    // The shared flag is brought in line with the store here, so the box and the flag show the
    // same value even if only the key was changed elsewhere.
    mixWithOthersOn = int32_t(store().integerForKey(audiokeys::kAllowsMixWithOthers));
    alloMixingSwitch->setChecked(mixWithOthersOn.load() != 0);
    iOS8GainOverrideControl->setSelectedSegmentIndex(inputGainFixOverride.load() != 0 ? 1 : 0);
    // Any mode other than OutputModeMono shows as Balanced.
    monoBalControl->setSelectedSegmentIndex(genOutputMode.load() == OutputModeMono ? 0 : 1);
    platform::logf("MMM measurementMode %d", int(measurementModeOn.load()));
    measurementModeSwitch->setChecked(measurementModeOn.load() != 0);
    inputGainDisableSwitch->setChecked(inputGainLocked.load() != 0);
    // Offered only while the accessory's audio is not available to this program.
    // clearAccessoryInUseFlag calls setupUI again, so the button goes away once a release has
    // worked and stays if it has not.
    accessoryInUseButton->setVisible(!Ploverbox::audioAvailableToApp());

    defaultCalibratorValue = store().floatForKey(audiokeys::kDefaultCalibratorValue);
    populateCalibratorField();

    // The gain figure shown is the high range's.
    currentMicRange = 2;
    // Works for the range set just above, so the range has to be set first and the gain read for
    // the label afterwards. The range stays at 2 until donePressed.
    AvHelper::setCurrentInternalMicGain();
    // Four decimals are printed whatever the size of the gain: 0.5 reads "High gain is 0.5000".
    gainLabel->setText(QString::asprintf("High gain is %3.4f", double(AvHelper::inputGain())));

    smptePinkSwitch->setChecked(smptePinkEnabled.load() != 0);
    sampleRateControl->setSelectedSegmentIndex(maxSampleRateSetting.load() != 0 ? 1 : 0);
}

// Writes both text fields from the values in force, so whatever was typed is replaced by what was
// kept. The unit in the text does no harm on the next Enter, because leadingNumber reads 94 from
// "94.0 dB".
void AudioSettingsVC::populateCalibratorField() {
    calibratorValue->setText(QString::asprintf("%4.1f dB", double(defaultCalibratorValue)));
    // A gain of 0 stands for no override, so the field is emptied and its placeholder shows; 0.25
    // appears as "0.2500".
    const float gain = store().floatForKey(audiokeys::kGainOverride);
    gainOverrideField->setText(gain != 0.0f ? QString::asprintf("%4.4f", double(gain)) : QString());
}

// Reads a number at the start of the text and ignores what follows it. " -3.5e1 dB" gives -35,
// ".5" gives 0.5 and "94,5" gives 94, while "dB 94" and an empty text give no value.
std::optional<double> AudioSettingsVC::leadingNumber(const QString& text) {
    // The exponent is an optional group of its own, so "5e" still matches as 5. Being static, the
    // pattern is compiled once and reused by later calls.
    static const QRegularExpression number(R"(^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))");
    const auto m = number.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    // The C locale takes the point as the decimal separator whatever the desktop's language is,
    // which agrees with the pattern above.
    const double v = QLocale::c().toDouble(m.captured(1), &ok);
    // A number too large for a double, such as 1e999, counts as no number, so infinity never
    // reaches the store.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Stores what was typed in one of the two fields, then rewrites the page from the kept values. The
// user thus sees at once what was accepted: "114" comes back as "114.0 dB", and "abc" in the
// calibrator field gives way to the old level.
bool AudioSettingsVC::textFieldShouldReturn(QLineEdit* field) {
    field->clearFocus();
    if (field == calibratorValue) {
        // Text with no number keeps the level the calibration screens use now.
        if (const auto v = leadingNumber(field->text())) {
            // The member and the key change together, because populateCalibratorField shows the
            // member while setupUI reloads it from the key.
            defaultCalibratorValue = float(*v);
            store().setFloat(audiokeys::kDefaultCalibratorValue, defaultCalibratorValue);
        }
    } else if (field == gainOverrideField) {
        // Text without a number counts as 0 and so removes the override, unlike the calibrator
        // field, which keeps its old value. Numbers outside the range go to the nearer end: "1.7"
        // is stored as 1, "-0.2" as 0.
        const double v = std::clamp(leadingNumber(field->text()).value_or(0.0), 0.0, 1.0);
        store().setFloat(audiokeys::kGainOverride, float(v));
    }
    populateCalibratorField();
    setupUI();
    return true;
}

// The flag is set before the microphone calibration is loaded again, so the reload runs with the
// new choice in place.
void AudioSettingsVC::compensationFiltersChanged() {
    const int on = compensationFilterControl->selectedSegmentIndex();
    store().setInteger(audiokeys::kCompensationFiltersEnabled, on);
    micCompensationEnabled = on;
    Calibrations::loadCurrentMicCal();
}

void AudioSettingsVC::dcStrippingFilterChanged() {
    const int on = dcStrippingFilterButton->isChecked() ? 1 : 0;
    store().setInteger(audiokeys::kEnableDcStrippingFilter, on);
    dcStripEnabled = on;
}

// The segment index is the stored value: 0 for 16-bit, 1 for 24-bit. The notice goes out after the
// store is written, so an observer that reads the key finds the new depth.
void AudioSettingsVC::bitModeChanged() {
    fftBitMode = bitModeControl->selectedSegmentIndex();
    store().setInteger(audiokeys::kFftBitMode, fftBitMode);
    platform::NotificationCenter::defaultCenter().post("cancelQserverPicker");
}

// Has no shared variable here: the key alone carries the choice. It is saved at once instead of
// waiting for Done.
void AudioSettingsVC::disableAutoCalibrate() {
    store().setInteger(audiokeys::kDisableAutoCalibrate, disableCalSwitch->isChecked() ? 1 : 0);
    store().saveInBackground();
}

// setMaxSampleRate takes no argument, so the key and the variable must both hold the new limit
// before it is called.
void AudioSettingsVC::limtSrSwitchChanged() {
    store().setBool(audiokeys::kLimitSampleRate, limitSrSwitch->isChecked());
    sampleRateLimitOn = limitSrSwitch->isChecked();
    AvHelper::setMaxSampleRate();
}

// Stores the segment index, not a rate: 0 means 48 kHz and 1 means 96 kHz. As with the 44.1 kHz
// limit, the variable is set before the rate is worked out again.
void AudioSettingsVC::highSampleRateControl() {
    const int segment = sampleRateControl->selectedSegmentIndex();
    store().setInteger(audiokeys::kDefaultMaxAudioSampleRate, segment);
    maxSampleRateSetting = segment;
    AvHelper::setMaxSampleRate();
}

// Records the choice in the key and the flag; the audio session is not touched here.
void AudioSettingsVC::allowMixWithOthersChanged() {
    const int on = alloMixingSwitch->isChecked() ? 1 : 0;
    store().setInteger(audiokeys::kAllowsMixWithOthers, on);
    mixWithOthersOn = on;
}

// Stores the mode's own constant rather than the segment index, so the order of the segments can
// change without changing what saved settings mean.
void AudioSettingsVC::monoBalChanged() {
    const int32_t mode = monoBalControl->selectedSegmentIndex() == 0 ? OutputModeMono : OutputModeBalanced;
    store().setInteger(audiokeys::kOutputMode, mode);
    genOutputMode = mode;
    // The interface has an output mode of its own that must follow, but it is told only while it
    // is connected.
    if (interfaceAccessoryPresent.load()) Ploverbox::setOutputStereoMode(mode);
}

void AudioSettingsVC::measurementModeChanged() {
    const int on = measurementModeSwitch->isChecked() ? 1 : 0;
    store().setInteger(audiokeys::kMeasurementMode, on);
    store().saveInBackground();
    // Has to precede setMeasurementMode, which is given no argument and so cannot learn the new
    // state from this call.
    measurementModeOn = on;
    AvHelper::setMeasurementMode();
}

// The key belongs to the generator's settings, not to the audio ones, though the switch sits on
// this page.
void AudioSettingsVC::smptePinkChanged() {
    const int on = smptePinkSwitch->isChecked() ? 1 : 0;
    store().setInteger(generatorkeys::kSmptePink, on);
    smptePinkEnabled = on;
}

void AudioSettingsVC::clearAccessoryInUseFlag() {
    Ploverbox::releaseAccessory();
    setupUI();
}

void AudioSettingsVC::enableAudio() {
    platform::AudioSession::sharedInstance().setActive(true);
    platform::logf("AVSession set active");
}

void AudioSettingsVC::disableAudio() {
    platform::AudioSession::sharedInstance().setActive(false);
    platform::logf("AVSession set inactive");
}

void AudioSettingsVC::getGain() {
    platform::logf("*** AV inputGainAvailable=%d, gain=%f", AvHelper::gainCanBeChanged() ? 1 : 0,
                   double(AvHelper::inputGain()));
}

// Plain text for the info page. The asterisks are shown as they are, since showInfo sets the text
// without any markup being read.
QString AudioSettingsVC::helpText() {
    return QStringLiteral(
        "** Default Calibrator Output ***\n"
        "Keep 94 dB for a typical 94 dB calibrator; otherwise enter your calibrator's output level.\n\n"
        "** Mic Compensation Filters ***\n"
        "Leave them enabled for the built-in and headset microphones and the Corvale2 test microphone. The "
        "filters are not used with USB audio, the Lumbrel precision microphone or the Ploverbox2 interface, nor "
        "with a desktop's own inputs (the sound server's sources and the sound cards), which are not the "
        "microphone they were made for; the label says so while such an input is in use.\n\n"
        "*** Audio Bitrate ***\n"
        "24-bit has more resolution; 16-bit is required for surround sound output.\n\n"
        "*** Output Mode ***\n"
        "Mono sends the same signal to both channels; balanced inverts the right channel. Leave it at mono unless "
        "special hardware such as the Ploverbox2 interface needs balanced.\n\n"
        "*** Maximum Sample Rate ***\n"
        "The highest rate Quorvex asks of the audio input: 48 kHz, or 96 kHz when chosen. Limit Sample Rate to "
        "44.1kHz below takes precedence.\n\n"
        "*** Disable Automatic Mic Calibration ***\n"
        "Off lets Quorvex use its calibration database; on ignores it and assumes you calibrate the microphone "
        "yourself.\n\n"
        "*** Allow Mixing Audio with Other Apps ***\n"
        "On a desktop the sound server always mixes Quorvex with other programs' audio, whichever way this is "
        "set.\n\n"
        "*** Limit Sample Rate to 44.1kHz ***\n"
        "For some USB audio interfaces and network audio devices.\n\n"
        "*** DC Stripping Filters ***\n"
        "On for the best dynamic range, off for the flattest response below 25 Hz.\n\n"
        "*** Measurement Mode ***\n"
        "Asks the sound server for Quorvex's streams as they are: they are marked for production, and no echo "
        "cancellation or other voice filter is put on them. Off leaves them to the desktop's own rules.\n\n"
        "*** Use SMPTE Pink Noise ***\n"
        "SMPTE 2095 pink noise when on, filtered white noise when off.");
}

// The info page is made without a parent, so nothing here would delete it; deleteOnDismiss asks it
// to do that itself when closed.
void AudioSettingsVC::showInfo() {
    auto* info = new GeneralInfoVC;
    info->deleteOnDismiss = true;
    info->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    presentViewController(info, true);
    // Set after presenting, so that it replaces a text the page may have put in while it was being
    // brought up.
    info->textView->setPlainText(helpText());
}

// Undoes the change of range before the page closes: first the range remembered by viewDidLoad,
// then the gain that belongs to it.
void AudioSettingsVC::donePressed() {
    currentMicRange = prevMicRange;
    // The range's own gain again: the high gain shown here would make every level wrong.
    AvHelper::setCurrentInternalMicGain();
    // One save covers the handlers that only set their keys.
    store().saveInBackground();
    dismissViewController(true);
    // Deferred, because this runs inside the click of the Done button, which is a child of this
    // page and must outlive its own signal.
    if (deleteOnDismiss) deleteLater();
}
