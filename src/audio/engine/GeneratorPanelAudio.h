#pragma once
// The hub's operations that show nothing and that the audio engine, the calibration store and
// the accessory driver call: the audio side of GeneratorPanel, its base, so that callers above
// keep writing GeneratorPanel::speedFactor() while this library includes nothing of the hub.
// Only GeneratorPanel is made of it; the library reaches the one instance through
// AudioServices::hub().
#include <QString>
#include <QStringList>
#include <QVariantList>

class GeneratorPanelAudio {
public:
    // --- platform and screen identification ---
    static int iOSMajorVer();
    // The hardware model string ("iPad8,6", "x86_64").
    static QString platform();
    static bool qvwRunning();
    // The device's speed factor from the calibration store's device table.
    static void setSpeedFactor();
    static void keepSpeedFactor(float factor);
    static float speedFactor();

    // --- input sources ---
    // Range-label text of the current input. Names from outside (the wireless peer's
    // microphone, port and profile names) are capped and inserted as plain text, never used
    // as a format; labels showing these texts should use Qt::PlainText.
    QString inputSourceText();
    QString micSourceName();
    QString lineInputSourceText(bool left);
    QString routeNameString();
    int currentMicType();  // InputSourceKind
    void verifySelectedMicType();
    void getInputSourceNames();
    static void setCurrentMicGain();
    static bool isEmpty(const QString& string);
    static bool isAllDigits(const QString& string);
    QString getStringArrayValue(int index, const QStringList& array);
    double getDoubleArrayValue(int index, const QVariantList& array);
    static QString freqString(double hz);
    static QString freqStringLog(double hz, int step);
    bool isInputSourceType(int type, int number);
    int calIndexForType(int type, int index);
    QString uniqueAudioID();
    // A name from outside made fit for a label: control characters become spaces and it is
    // cut to kMaxShownNameLength characters.
    static QString shownName(const QString& name);
    static constexpr int kMaxShownNameLength = 64;

protected:
    // Made and destroyed only as a part of GeneratorPanel.
    GeneratorPanelAudio() = default;
    ~GeneratorPanelAudio() = default;
};

// Lends the local accessory flags the wireless peer's microphone type while remote audio
// streams, and restores them when it stops.
void applyRemoteMicType();

// Microphone compensation may run: enabled, the input the phone's own microphone (or the
// maker's test microphone on it), and no interface, precision or USB input.
bool micCompAllowedWithTestMic();
// The same, and no test-microphone accessory either.
bool micCompAllowed();
// One accessory auto-range step with the fast rms (linear, 0..1) while an interface or
// test-microphone accessory is attached; true when it changed a range.
bool splAutorangeHook(double rms);
