#include "storage/documents/FileInformation.h"

#include <algorithm>
#include <optional>

#include <QLocale>
#include <QRegularExpression>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/ParallelFor.h"
#include "platform/files/FileDates.h"

void FileInformation::readPendingDate() {
    if (!datePending) return;
    datePending = false;
    updated = platform::creationDate(path);
}

void FileInformation::readPendingDates(std::vector<FileInformation>& rows, const std::atomic<bool>* cancel) {
    // A date is a file system call or two on its file: a long list's are read on several
    // threads, each over a stretch of rows of its own.
    platform::parallelFor(rows.size(), kDatesPerThread, [&rows, cancel](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return;
            rows[i].readPendingDate();
        }
    });
}

int FileInformation::compareByName(const FileInformation& other) const {
    return name.compare(other.name, Qt::CaseSensitive);
}

int FileInformation::compareByDate(const FileInformation& other) const {
    const bool mine = updated.isValid();
    const bool theirs = other.updated.isValid();
    if (!mine || !theirs) return mine == theirs ? 0 : (mine ? -1 : 1);
    if (other.updated < updated) return -1;
    if (updated < other.updated) return 1;
    return 0;
}

namespace {

// The locale's medium styles, which Qt does not name: its long date without the weekday and
// with the month abbreviated ("Mar 5, 2024"), its short time with the seconds ("2:07:09 PM").
QString mediumDateFormat(const QLocale& locale) {
    QString f = locale.dateFormat(QLocale::LongFormat);
    f.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    f.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return f.trimmed();
}

QString mediumTimeFormat(const QLocale& locale) {
    QString f = locale.timeFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1Char('s'))) f.replace(QRegularExpression(QStringLiteral("(mm?)")), QStringLiteral("\\1:ss"));
    return f;
}

}  // namespace

QString FileInformation::dateInLocalFormat(const QDateTime& date) {
    // The general settings' ISO 8601 switch holds for the file lists too.
    if (isoDatesEnabled.load()) return GeneratorPanel::localizedDateAndTime(date);
    // A list draws a date for every row it shows: the locale's formats are worked out once for
    // each locale, not for each row.
    struct Formats {
        QLocale locale;
        QString date, time;
    };
    thread_local std::optional<Formats> formats;
    const QLocale locale;
    if (!formats || formats->locale != locale)
        formats = Formats{locale, mediumDateFormat(locale), mediumTimeFormat(locale)};
    return GeneratorPanel::sanitizeDateString(locale.toString(date.date(), formats->date) + ", " +
                                              locale.toString(date.time(), formats->time));
}

QString FileInformation::dateInShortFormat(const QDateTime& date) {
    if (isoDatesEnabled.load()) return GeneratorPanel::localizedDateAndTime(date);
    const QLocale locale;
    return locale.toString(date.date(), QLocale::ShortFormat) + ", " +
           locale.toString(date.time(), QLocale::ShortFormat);
}
