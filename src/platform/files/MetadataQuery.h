#pragma once
// Metadata queries over the container's documents (the stand-in's "Documents" folder):
// a listing of the items that match a predicate, gathered on a worker and answered on the
// main thread with kDidFinishGathering (object: the query). While it runs with updates
// enabled it polls at the batching interval and posts kDidUpdate when the matching items
// changed. Placeholders count as NotDownloaded items under their own names.
#include <functional>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QString>

#include "platform/Dispatch.h"
#include "platform/files/UbiquityContainer.h"

namespace platform {

struct MetadataItem {
    QString fileSystemName;
    QString displayName;
    QString path;
    QDateTime contentChangeDate;
    UbiquityContainer::DownloadingStatus downloadingStatus = UbiquityContainer::DownloadingStatus::NotDownloaded;
};

class MetadataQuery : public std::enable_shared_from_this<MetadataQuery> {
public:
    static constexpr const char* kDidStartGathering = "NSMetadataQueryDidStartGatheringNotification";
    static constexpr const char* kDidFinishGathering = "NSMetadataQueryDidFinishGatheringNotification";
    static constexpr const char* kDidUpdate = "NSMetadataQueryDidUpdateNotification";
    using Predicate = std::function<bool(const MetadataItem&)>;

    // The interval new queries get (15 s; tests set 0, which polls as fast as the loop allows).
    static void setDefaultBatchingInterval(double seconds);
    static double defaultBatchingInterval();

    MetadataQuery();
    ~MetadataQuery();

    void setPredicate(Predicate predicate, const QString& description);
    QString predicateDescription() const { return description_; }
    void setSortByContentChangeDateDescending(bool on) { sortByDate_ = on; }
    void setNotificationBatchingInterval(double seconds) { interval_ = seconds; }

    // False when there is no container or the query runs already.
    bool startQuery();
    void stopQuery();
    void disableUpdates() { updatesEnabled_ = false; }
    void enableUpdates() { updatesEnabled_ = true; }
    bool isStarted() const { return started_; }
    bool isGathering() const { return gathering_; }
    bool isStopped() const { return !started_; }

    // Main thread.
    const std::vector<MetadataItem>& results() const { return results_; }

private:
    void gather(bool first);
    static std::vector<MetadataItem> scan(const QString& root, const Predicate& predicate, bool sortByDate);

    Predicate predicate_;
    QString description_;
    QString root_;
    bool sortByDate_ = false;
    double interval_ = 15.0;
    bool started_ = false;
    bool gathering_ = false;
    bool updatesEnabled_ = true;
    bool scanning_ = false;
    std::vector<MetadataItem> results_;
    RepeatingTimer poll_;
};

}  // namespace platform
