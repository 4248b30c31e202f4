#include "storage/screens/SaveRecallListing.h"

#include <algorithm>

#include "storage/files/DropBoxHelper.h"

void SaveRecallListing::sortRecords(std::vector<FileInformation>& rows, int sortType) {
    if (sortType != 0)
        for (FileInformation& row : rows) row.readPendingDate();
    std::stable_sort(rows.begin(), rows.end(), [sortType](const FileInformation& a, const FileInformation& b) {
        return (sortType == 0 ? a.compareByName(b) : a.compareByDate(b)) < 0;
    });
}

SaveRecallListing::Result SaveRecallListing::list(const Request& request, const std::atomic<bool>* cancel) {
    Result result;
    // By name the dates are not needed for the order: each is read when its row is shown.
    result.rows = DropBoxHelper::listLocalFolder(request.folder, request.suffix, cancel, request.sortType == 0);
    if (cancel && cancel->load()) return {};
    sortRecords(result.rows, request.sortType);
    result.hasPicker = !request.pickerFolder.isNull();
    if (result.hasPicker) result.picker = DropBoxHelper::listPickerFolder(request.pickerFolder, QString());
    return result;
}

void SaveRecallListing::start(const Request& request, std::function<void(Result)> done) {
    task_.start(
        "recordList", [request](const std::atomic<bool>& cancel) { return list(request, &cancel); }, std::move(done));
}
