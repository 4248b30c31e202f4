#include "storage/documents/FileInformation.h"

#include <QLocale>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"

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

QString FileInformation::dateInLocalFormat(const QDateTime& date) {
    // The general settings' ISO 8601 switch holds for the file lists too.
    if (isoDatesEnabled.load()) return GeneratorPanel::localizedDateAndTime(date);
    const QLocale locale;
    return locale.toString(date.date(), QLocale::ShortFormat) + ", " +
           locale.toString(date.time(), QLocale::ShortFormat);
}
