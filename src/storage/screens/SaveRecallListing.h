#pragma once
// The save/recall list's listing worker: the records of one local folder, in the list's order,
// with the menu's picker list of the same type, read on a thread of its own (a folder may hold
// tens of thousands of records). A newer listing, or end(), drops the one under way.
#include <atomic>
#include <functional>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/BackgroundTask.h"
#include "storage/documents/FileInformation.h"

class SaveRecallListing {
public:
    struct Request {
        QString folder;        // the records' folder
        QString suffix;        // the records' ending
        QString pickerFolder;  // null: no picker list
        int sortType = 0;      // 0 by name, otherwise by date
    };
    struct Result {
        std::vector<FileInformation> rows;
        bool hasPicker = false;
        QStringList picker;
    };

    // done runs on the main thread, unless a newer listing or end() came first. A long list
    // first hands firstRows its rows in view (the start of the final order, no picker
    // list); the whole list in done then continues them unchanged.
    void start(const Request& request, std::function<void(Result)> firstRows, std::function<void(Result)> done);
    void end() { task_.end(); }
    bool running() const { return task_.running(); }

    // The list's order: by name (ascending, case-sensitive) or by date (newest first), stable.
    // firstRows, when given, is handed the first rows of a long list's order before the rest are
    // ordered.
    static void sortRecords(std::vector<FileInformation>& rows, int sortType,
                            const std::function<void(std::vector<FileInformation>)>& firstRows = nullptr);
    // A list read now, on the calling thread.
    static Result list(const Request& request, const std::atomic<bool>* cancel = nullptr,
                       const std::function<void(Result)>& firstRows = nullptr);

private:
    platform::BackgroundTask<Result> task_;
};
