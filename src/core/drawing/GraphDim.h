#pragma once
// The visible ranges of a graph: a level axis in dB (span and lower end) and a frequency (or
// time) axis with a log/linear mode and a lock flag, kept inside fixed limits and stored under
// the settings keys the owning graph gives. The owner sets the keys, fetches, applies the
// limits after its own changes, and saves. Main thread.
#include <QObject>
#include <QString>

class GraphDim : public QObject {
    Q_OBJECT
public:
    static constexpr float kMinGraphFrequency = 19.480598f;
    static constexpr float kMaxGraphFrequency = 20000.0f;

    GraphDim();

    // Full range: the whole of minScale..maxScale; normal range: 20 to 80 dB. Both limit
    // and save.
    void setFullDbRange();
    void setNormalDbRange();
    // Span 10..maxGraphDbLocal, bottom at least minScale, top at most maxScale − 20; a span or
    // bottom that is not a number ends at the nearest limit.
    void limitGraphScale();
    // At least 500 Hz wide when linear, one octave when logarithmic, within the limits.
    void limitGraphFrequencyScale(bool linear);
    // The logarithmic rule on the same fields and limits.
    void limitGraphTimeScale();
    // Nothing unless both scaleDbName and bottomDbName are set. Missing or non-finite stored
    // numbers read 0; a missing frequency reads the lowest or highest allowed and is stored.
    void fetchSavedValues();
    // As fetchSavedValues, for a time axis: a missing low end stays 0, a missing high end
    // becomes 1, and both are stored.
    void fetchSavedTimeValues();
    void saveValues();
    // lockName and logLinName from scaleDbName.
    void setOddNames();
    void tellValuesComment(const QString& label) const;

    float maxGraphDbLocal;  // 140 on a tablet, 120 on a phone
    bool lockGraph = false;
    float minGraphFrequency = kMinGraphFrequency;
    float maxGraphFrequency = kMaxGraphFrequency;
    float lowGraphFrequency = 0;
    float highGraphFrequency = 0;
    float scaleDb = 0;
    float bottomDb = 0;
    float maxScale = 140;
    float minScale = -40;
    int logLinMode = 0;
    QString scaleDbName;
    QString bottomDbName;
    QString lowFrequencyName;
    QString highFrequencyName;
    QString lockName;
    QString logLinName;

private:
    bool hasNames() const { return !scaleDbName.isEmpty() && !bottomDbName.isEmpty(); }
    void fetchLevelsAndMode();
};
