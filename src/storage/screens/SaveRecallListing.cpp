#include "storage/screens/SaveRecallListing.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "storage/files/DropBoxHelper.h"

void SaveRecallListing::sortRecords(std::vector<FileInformation>& rows, int sortType,
                                    const std::function<void(std::vector<FileInformation>)>& firstRows) {
    if (sortType != 0) FileInformation::readPendingDates(rows);
    // The order is found on indexes, equal records kept in their listed order, then each record
    // moves once.
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    const auto before = [&rows, sortType](size_t a, size_t b) {
        const int c = sortType == 0 ? rows[a].compareByName(rows[b]) : rows[a].compareByDate(rows[b]);
        return c < 0 || (c == 0 && a < b);
    };
    // The rows in view go ahead of the rest: their place in the whole order is found first.
    size_t ordered = 0;
    if (firstRows && rows.size() > DropBoxHelper::kFirstShownRows) {
        ordered = DropBoxHelper::kFirstShownRows;
        std::partial_sort(order.begin(), order.begin() + ptrdiff_t(ordered), order.end(), before);
        std::vector<FileInformation> first;
        first.reserve(ordered);
        for (size_t i = 0; i < ordered; ++i) first.push_back(rows[order[i]]);
        firstRows(std::move(first));
    }
    std::sort(order.begin() + ptrdiff_t(ordered), order.end(), before);
    std::vector<FileInformation> sorted;
    sorted.reserve(rows.size());
    for (const size_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

SaveRecallListing::Result SaveRecallListing::list(const Request& request, const std::atomic<bool>* cancel,
                                                  const std::function<void(Result)>& firstRows) {
    Result result;
    result.hasPicker = !request.pickerFolder.isNull();
    // The rows in view, handed over before the whole list in either order.
    std::function<void(std::vector<FileInformation>)> first;
    if (firstRows)
        first = [&firstRows](std::vector<FileInformation> rows) {
            Result page;
            page.rows = std::move(rows);
            firstRows(std::move(page));
        };
    if (!request.folder.isNull()) {
        // By name the dates are not needed for the order: each is read when its row is shown. By
        // date every date is read first (a long folder's on several threads). The folder is read
        // once, for the picker list too when it is the same folder.
        const platform::FolderNames entries = platform::folderEntries(request.folder);
        result.rows = request.sortType == 0
                          ? DropBoxHelper::listShownRecords(request.folder, entries, request.suffix, cancel, first)
                          : DropBoxHelper::listShownRecordsByDate(request.folder, entries, request.suffix, cancel,
                                                                  first);
        if (cancel && cancel->load()) return {};
        if (result.hasPicker && request.pickerFolder == request.folder) {
            result.picker = DropBoxHelper::pickerNames(entries, QString());
            return result;
        }
    }
    if (cancel && cancel->load()) return {};
    if (result.hasPicker) result.picker = DropBoxHelper::listPickerFolder(request.pickerFolder, QString());
    return result;
}

void SaveRecallListing::start(const Request& request, std::function<void(Result)> firstRows,
                              std::function<void(Result)> done) {
    task_.start(
        "recordList",
        [request](const std::atomic<bool>& cancel, const std::function<void(Result)>& early) {
            return list(request, &cancel, early);
        },
        std::move(firstRows), std::move(done));
}
