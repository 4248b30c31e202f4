/*
 * Gives the audio code one shared spelling for each name it uses in the settings store. Code such
 * as Ploverbox::checkAutorange passes these constants to platform::Defaults, so a changed string
 * would no longer find the value saved under the old one, while renaming a constant leaves saved
 * settings intact. The constants are inline, so every source file that includes the header shares
 * one definition. They are kept in alphabetical order, ignoring case.
 */
#pragma once
// Setting keys owned by the audio subsystem: session and input options, the accessory's configuration,
// input ranges, trims and calibration, and the support address its alerts name (the support mail
// reads it too). The strings are the names stored in the settings file.

namespace audiokeys {

inline constexpr const char* kAllowsMixWithOthers = "allowsMixWithOthers";
inline constexpr const char* kCalibration = "calibration";
inline constexpr const char* kCompensationFiltersEnabled = "compensationFiltersEnabled";
inline constexpr const char* kConfigDigitalOutputEnabled = "configDigitalOutputEnabled";
inline constexpr const char* kConfigEnableVolumeSwitch = "configEnableVolumeSwitch";
inline constexpr const char* kConfigInputModeStereo = "configInputModeStereo";
// The config names are separate from similar ones without the prefix: configMicRange and micRange
// are two settings, and writing one leaves the other unchanged.
inline constexpr const char* kConfigInputRoute = "configInputRoute";
inline constexpr const char* kConfigLineInputRange = "configLineInputRange";
inline constexpr const char* kConfigMicHardwareGain = "configMicHardwareGain";
inline constexpr const char* kConfigMicRange = "configMicRange";
inline constexpr const char* kConfigOutputMode = "configOutputMode";
inline constexpr const char* kConfigPhantomEnabled = "configPhantomEnabled";
inline constexpr const char* kConfigWarningsViewed = "configWarningsViewed";
inline constexpr const char* kDefaultCalibratorValue = "defaultCalibratorValue";
// This string starts with a capital, as do the two Pbx2 ones, so a spelling cannot be derived from
// the constant's name.
inline constexpr const char* kDefaultMaxAudioSampleRate = "DefaultMaxAudioSampleRate";
inline constexpr const char* kDigitalOutEnabled = "digitalOutEnabled";
inline constexpr const char* kDisableAutoCalibrate = "disableAutoCalibrate";
inline constexpr const char* kEnableDcStrippingFilter = "enableDcStrippingFilter";
inline constexpr const char* kFftBitMode = "fftBitMode";
inline constexpr const char* kGainOverride = "gainOverride";
inline constexpr const char* kInputModeStereo = "inputModeStereo";
inline constexpr const char* kIOS8GainFix = "iOS8GainFix";
inline constexpr const char* kIPodTrimLeft = "iPodTrimLeft";
inline constexpr const char* kIPodTrimRight = "iPodTrimRight";
inline constexpr const char* kLimitSampleRate = "limitSampleRate";
inline constexpr const char* kLineInputAutoRangeEnabled = "lineInputAutoRangeEnabled";
inline constexpr const char* kLineInputExternalCalibration = "lineInputExternalCalibration";
// Auto-ranging stores 1 or 2 here but not the drop from mid to low: with 1 stored and a level
// below 0.01, the range in force becomes 0 and the stored value stays 1.
inline constexpr const char* kLineInputRange = "lineInputRange";
inline constexpr const char* kLineOutputCalibration = "lineOutputCalibration";
inline constexpr const char* kMeasurementMode = "measurementMode";
inline constexpr const char* kMicInputAutoRangeEnabled = "micInputAutoRangeEnabled";
// Holds an InputRange value. Auto-ranging switches the microphone only between 0 and 2 and stores
// both directions.
inline constexpr const char* kMicRange = "micRange";
inline constexpr const char* kOptionalInputModeStereo = "optionalInputModeStereo";
inline constexpr const char* kOutputMode = "outputMode";
inline constexpr const char* kPbx2MicGainRangeLeftHigh = "Pbx2MicGainRangeLeftHigh";
inline constexpr const char* kPbx2MicGainRangeLeftLow = "Pbx2MicGainRangeLeftLow";
inline constexpr const char* kPhantomLeftOn = "phantomLeftOn";
inline constexpr const char* kReferenceLevelFactor = "referenceLevelFactor";
inline constexpr const char* kSplCalibrationExtMic = "splCalibrationExtMic";
inline constexpr const char* kSplCalibrationExtMicHigh = "splCalibrationExtMicHigh";
inline constexpr const char* kSupportMailAddress = "supportMailAddress";
inline constexpr const char* kVolumeControlEnabled = "volumeControlEnabled";

}  // namespace audiokeys
