/*
 * Lists the files below the container's Documents folder on a pool thread and brings the listing
 * back to the main thread, where it becomes the results and is announced. startQuery launches the
 * first gather; its answer starts the repeating timer, whose ticks gather again and post only when
 * the listing differs. The query has to be owned by a shared_ptr: gather reaches it through
 * weak_from_this, and without an owner every answer would be dropped. An answer that arrives after
 * the query is destroyed or stopped is discarded.
 */
#include "platform/files/MetadataQuery.h"

#include <algorithm>
#include <atomic>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThreadPool>

#include "platform/NotificationCenter.h"

namespace platform {
namespace {

// Read once in the constructor, so a new default leaves existing queries at their own interval.
std::atomic<double> defaultInterval{15.0};

// Compares position by position, so both lists must be in the same order. The names need no check,
// being the last part of path.
bool sameItems(const std::vector<MetadataItem>& a, const std::vector<MetadataItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].path != b[i].path || a[i].downloadingStatus != b[i].downloadingStatus ||
            a[i].contentChangeDate != b[i].contentChangeDate)
            return false;
    return true;
}

}  // namespace

void MetadataQuery::setDefaultBatchingInterval(double seconds) { defaultInterval.store(seconds); }
double MetadataQuery::defaultBatchingInterval() { return defaultInterval.load(); }

MetadataQuery::MetadataQuery() : interval_(defaultInterval.load()) {}

MetadataQuery::~MetadataQuery() = default;

void MetadataQuery::setPredicate(Predicate predicate, const QString& description) {
    predicate_ = std::move(predicate);
    description_ = description;
}

bool MetadataQuery::startQuery() {
    if (started_) return false;
    const QString container = UbiquityContainer::URLForUbiquityContainerIdentifier();
    if (container.isEmpty()) return false;
    root_ = QDir::cleanPath(container + "/Documents");
    started_ = true;
    gathering_ = true;
    NotificationCenter::defaultCenter().post(kDidStartGathering, this);
    gather(true);
    return true;
}

void MetadataQuery::stopQuery() {
    // A scan under way is not interrupted; its answer finds started_ false and is dropped. The
    // last results stay readable.
    started_ = false;
    gathering_ = false;
    poll_.stop();
}

std::vector<MetadataItem> MetadataQuery::scan(const QString& root_, const Predicate& predicate_, bool sortByDate_) {
    std::vector<MetadataItem> items;
    QDirIterator it(root_, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink()) continue;
        MetadataItem item;
        QString name = info.fileName();
        if (name.startsWith('.')) {
            // A placeholder is listed under the path of the file it stands for, although nothing
            // exists there yet; its date is the placeholder's own.
            const QString real = UbiquityContainer::nameForPlaceholder(name);
            if (real.isEmpty()) continue;  // temporary and other hidden files
            name = real;
            item.path = info.path() + "/" + real;
            item.downloadingStatus = UbiquityContainer::DownloadingStatus::NotDownloaded;
        } else {
            item.path = file;
            item.downloadingStatus = UbiquityContainer::DownloadingStatus::Current;
        }
        item.fileSystemName = name;
        item.displayName = name;
        item.contentChangeDate = info.lastModified().toUTC();
        // Runs on the worker thread, after every field is filled; with no predicate set, all items
        // pass.
        if (predicate_ && !predicate_(item)) continue;
        items.push_back(std::move(item));
    }
    // A file and its placeholder: the file wins.
    std::sort(items.begin(), items.end(), [](const MetadataItem& a, const MetadataItem& b) {
        // unique removes only neighbours and keeps the first, so equal paths must be adjacent with
        // the preferred status in front.
        if (a.path != b.path) return a.path < b.path;
        return a.downloadingStatus > b.downloadingStatus;
    });
    items.erase(std::unique(items.begin(), items.end(),
                            [](const MetadataItem& a, const MetadataItem& b) { return a.path == b.path; }),
                items.end());
    // Stable, so items of equal date stay in path order and an unchanged folder does not look
    // changed to sameItems.
    if (sortByDate_)
        std::stable_sort(items.begin(), items.end(), [](const MetadataItem& a, const MetadataItem& b) {
            return a.contentChangeDate > b.contentChangeDate;
        });
    return items;
}

void MetadataQuery::gather(bool first) {
    // One scan at a time: a tick that comes during a slow scan is skipped, not queued.
    if (scanning_) return;
    scanning_ = true;
    std::weak_ptr<MetadataQuery> weak = weak_from_this();
    // The worker gets copies, so it never touches the query itself.
    QThreadPool::globalInstance()->start([weak, first, root = root_, predicate = predicate_, byDate = sortByDate_] {
        std::vector<MetadataItem> items = scan(root, predicate, byDate);
        runOnMain([weak, first, items = std::move(items)]() mutable {
            auto q = weak.lock();
            if (!q) return;
            // Cleared before the started_ check, or a query stopped during a scan could not gather
            // again.
            q->scanning_ = false;
            if (!q->started_) return;
            if (first) {
                q->results_ = std::move(items);
                q->gathering_ = false;
                NotificationCenter::defaultCenter().post(kDidFinishGathering, q.get());
                // An observer may have stopped the query during the post, hence the second look at
                // started_. Intervals under 0.05 are raised to it, so 0 polls every 50 ms.
                if (q->started_)
                    q->poll_.start(std::max(q->interval_, 0.05), [weak] {
                        if (auto p = weak.lock(); p && p->started_ && p->updatesEnabled_) p->gather(false);
                    });
                return;
            }
            // Updates may have been disabled while the scan ran. results_ then keeps the old
            // listing, so a later poll still notices the difference.
            if (!q->updatesEnabled_ || sameItems(q->results_, items)) return;
            q->results_ = std::move(items);
            NotificationCenter::defaultCenter().post(kDidUpdate, q.get());
        });
    });
}

}  // namespace platform
