/*
 * Freezes one meter reading through takeReading and turns it into a positional list that is both
 * the stored record and the source of the shown text. Storing runs headerFor, writes the list,
 * then writes describe's text as a separate export; recalling reads the list back and passes it
 * through describe again. The file name comes from the shared save/recall screen, so that screen
 * must have set currentFileName before a read or write.
 */
#include "meters/spl/SplSaveRecallDelegate.h"

#include "core/hub/GeneratorPanel.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/WallClock.h"
#include "platform/files/FileNotice.h"
#include "platform/files/ImageFile.h"
#include "storage/files/DropBoxHelper.h"

// The order is the file format: describe and readGraphHeaderFromFileGotLocation pick entries by
// position, so moving one would misread records already stored. A missing location is stored as
// 0.0, 0.0.
QVariantList SplSaveRecallDelegate::headerFor(double level, bool aWeighted, bool fast, const QDateTime& time,
                                              const std::optional<platform::Location>& location) {
    return {QStringLiteral("SPL"),
            level,
            aWeighted ? QStringLiteral("A") : QStringLiteral("C"),
            fast,
            time.toString(Qt::ISODate),
            location ? location->latitude : 0.0,
            location ? location->longitude : 0.0};
}

// The empty string is the signal for a foreign or short list, and readGraphFromFile relies on it.
// A level of 82.34 with A weighting and fast speed gives "82.3 dBA Fast", followed by the time and
// position on lines of their own.
QString SplSaveRecallDelegate::describe(const QVariantList& h) {
    if (h.size() < 7 || h[0].toString() != "SPL") return {};
    QString text = QString::asprintf("%.1f dB", h[1].toDouble()) + h[2].toString() +
                   (h[3].toBool() ? " Fast" : " Slow");
    const QDateTime t = QDateTime::fromString(h[4].toString(), Qt::ISODate);
    if (t.isValid()) text += "\n" + QLocale().toString(t, QLocale::ShortFormat);
    // A zero in either place leaves the position line out, since 0.0 is what headerFor stores when
    // there was no location.
    if (h[5].toDouble() != 0.0 && h[6].toDouble() != 0.0)
        text += QString::asprintf("\n%.5f, %.5f", h[5].toDouble(), h[6].toDouble());
    return text;
}

QString SplSaveRecallDelegate::readingText() const {
    return QStringLiteral("To store: ") +
           describe(headerFor(level_, aWeighted_, fast_, time_, std::nullopt)).replace('\n', QStringLiteral(", "));
}

void SplSaveRecallDelegate::writeGraphToFileWithLocation(const std::optional<platform::Location>& location,
                                                         const QString&) {
    SaveRecallViewController* sr = SaveRecallViewController::shared();
    const QString name = sr->currentFileName;
    // Without a name there is no path to build, so nothing is written and no notice appears.
    if (name.isEmpty()) return;
    const QDateTime now = platform::currentDateTime();
    // The time of the reading wins; the present time stands in only when takeReading has given no
    // valid one.
    const QVariantList header = headerFor(level_, aWeighted_, fast_, time_.isValid() ? time_ : now, location);
    const QString path = DropBoxHelper::pathForFile(name, ".hdr", true);
    // In the container the header's outcome comes when its document save has ended.
    DropBoxHelper::writeArray(header, path, name, ".hdr", now, [name](bool saved, const QString& error) {
        if (!saved) platform::FileNotice::saveFailed("File Not Saved", name + ".hdr", error);
    });
    QString error;
    // The export does not wait for the header and reports its own failure. Line breaks become
    // tabs, which keeps the reading on one row.
    if (!DropBoxHelper::writeCsvString(QStringLiteral("Sound Level\t%1\n").arg(describe(header).replace('\n', '\t')),
                                       name, &error))
        platform::FileNotice::saveFailed("File Not Saved", name + ".txt", error);
}

void SplSaveRecallDelegate::readGraphFromFile(const QString&) {
    SaveRecallViewController* sr = SaveRecallViewController::shared();
    const QString name = sr->currentFileName;
    // A result that is not a list converts to an empty one, which describe rejects, so it ends in
    // the "File Not Read" alert.
    const QVariant header = DropBoxHelper::readArrayFileFrom(DropBoxHelper::pathForFile(name, ".hdr", false), name,
                                                             ".hdr");
    const QString text = describe(header.toList());
    title_ = name;
    if (text.isEmpty())
        GeneratorPanel::showAlertWithTitle("File Not Read",
                                           QStringLiteral("%1 holds no sound-level reading.").arg(name));
    else
        GeneratorPanel::showAlertWithTitle(name, text);
}

void SplSaveRecallDelegate::readGraphHeaderFromFileGotLocation(double* latitude, double* longitude) {
    const QString name = SaveRecallViewController::shared()->currentFileName;
    // The size is tested before indexing, and both outputs are set on every path; the caller must
    // pass valid pointers.
    const QVariantList h =
        DropBoxHelper::readArrayFileFrom(DropBoxHelper::pathForFile(name, ".hdr", false), name, ".hdr").toList();
    *latitude = h.size() >= 7 ? h[5].toDouble() : 0.0;
    *longitude = h.size() >= 7 ? h[6].toDouble() : 0.0;
}

void SplSaveRecallDelegate::saveGraphToPhotoRollWithName2(const QString& path) {
    if (!meter_ || path.isEmpty()) return;
    QString error;
    // grab() renders the widget itself, so the meter is pictured even while another screen covers
    // it.
    if (!platform::saveImage(meter_->grab().toImage(), path, "JPG", &error))
        platform::FileNotice::saveFailed("File Not Saved", path, error);
}
