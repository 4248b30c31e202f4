/*
 * Keeps two structures in step: reports_ counts the reports per key, and items_ holds one entry
 * for each key in it. New entries go to the end, so the name order holds only after sort().
 */
#include "link/picker/ServiceList.h"

#include <algorithm>

#include <QCollator>

bool ServiceList::add(const platform::ServiceInfo& s, int reports) {
    if (reports <= 0) return false;
    // A missing key starts at 0: two add() calls make the count 2 but only one entry.
    int& count = reports_[key(s)];
    const bool added = count == 0;
    count += reports;
    if (added) items_.push_back(s);
    return added;
}

bool ServiceList::remove(const platform::ServiceInfo& s) {
    auto it = reports_.find(key(s));
    // From a count of 2 the first call lowers it to 1 and returns false; the second reaches 0 and
    // erases.
    if (it == reports_.end() || --it->second > 0) return false;
    reports_.erase(it);
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [&](const platform::ServiceInfo& o) { return o.sameService(s); }),
                 items_.end());
    return true;
}

int ServiceList::take(const platform::ServiceInfo& s) {
    auto it = reports_.find(key(s));
    if (it == reports_.end()) return 0;
    const int count = it->second;
    reports_.erase(it);
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [&](const platform::ServiceInfo& o) { return o.sameService(s); }),
                 items_.end());
    return count;
}

void ServiceList::clear() {
    items_.clear();
    reports_.clear();
}

void ServiceList::sort() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items_.begin(), items_.end(), [&](const platform::ServiceInfo& a, const platform::ServiceInfo& b) {
        return collator.compare(a.name, b.name) < 0;
    });
}
