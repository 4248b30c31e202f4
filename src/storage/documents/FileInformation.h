#pragma once
// One entry of a file listing: what every file screen shows.
#include <atomic>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QUrl>

class FileInformation {
public:
    QString path;       // the file's path (local) or the container item's path
    QString name;       // file name with extension
    QString localName;  // file name (local) or the item's display name (container)
    bool isDownloaded = false;
    QDateTime updated;  // change date (container) or creation date (local listing with a suffix)
    // A long list read by name leaves each date to be read when its row is shown.
    bool datePending = false;

    // The file's address, made from its path when asked for (a long list holds none).
    QUrl url() const { return QUrl::fromLocalFile(path); }

    // Reads a date left for later; nothing when there is none.
    void readPendingDate();
    // The same for every row, a long list on several threads; stops early once cancel is set.
    static void readPendingDates(std::vector<FileInformation>& rows, const std::atomic<bool>* cancel = nullptr);
    // Fewer dates than this are read on one thread.
    static constexpr size_t kDatesPerThread = 2000;

    // Ascending, case-sensitive by name.
    int compareByName(const FileInformation& other) const;
    // Newest first; a missing date sorts last.
    int compareByDate(const FileInformation& other) const;
    // Medium date and time of the user's locale (ISO 8601 while the general setting asks for it).
    static QString dateInLocalFormat(const QDateTime& date);
    // Short date and time of the user's locale, likewise: the folder lists of the file server and
    // the document browser.
    static QString dateInShortFormat(const QDateTime& date);
};
