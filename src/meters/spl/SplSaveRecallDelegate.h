#pragma once
// The root meter's side of the save/recall screen: a record is the reading of the moment (level,
// weighting, speed, time and position) as a header array N.hdr and a text export N.txt; a
// recall shows the stored reading.
#include <QDateTime>
#include <QPointer>

#include "storage/screens/SaveRecallViewController.h"

class SplMeterViewController;

class SplSaveRecallDelegate : public SaveRecallDelegate {
public:
    static constexpr SaveRecallFileType kFileType = 7;

    explicit SplSaveRecallDelegate(SplMeterViewController* meter) : meter_(meter) {}

    void writeGraphToFileWithLocation(const std::optional<platform::Location>& location,
                                      const QString& fileName) override;
    void readGraphFromFile(const QString& file) override;
    void readGraphHeaderFromFileGotLocation(double* latitude, double* longitude) override;
    void setFilename(const QString& name) override { title_ = name; }
    void saveGraphToPhotoRollWithName2(const QString& path) override;

    QString title() const { return title_; }
    // The reading a record stores, with the time it was taken: the meter's when the screen was
    // opened (the meter stops measuring while the screen covers it), so a later store never
    // stamps an old level with a new time.
    void takeReading(double level, bool aWeighted, bool fast, const QDateTime& time) {
        level_ = level;
        aWeighted_ = aWeighted;
        fast_ = fast;
        time_ = time;
    }
    // What a store will hold, for the save/recall screen.
    QString readingText() const;
    // The header of a record: "SPL", level, weighting, fast, ISO time, latitude, longitude.
    static QVariantList headerFor(double level, bool aWeighted, bool fast, const QDateTime& time,
                                  const std::optional<platform::Location>& location);
    // The text the recall shows; none for a header that is not one of ours.
    static QString describe(const QVariantList& header);

private:
    QPointer<SplMeterViewController> meter_;
    QString title_;
    double level_ = 0.0;
    bool aWeighted_ = true;
    bool fast_ = false;
    QDateTime time_;
};
