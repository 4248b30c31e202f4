#include "link/picker/ServiceList.h"

#include <algorithm>

#include <QCollator>

bool ServiceList::add(const platform::ServiceInfo& s) {
    if (reports_[key(s)]++ != 0) return false;
    items_.push_back(s);
    return true;
}

bool ServiceList::remove(const platform::ServiceInfo& s) {
    auto it = reports_.find(key(s));
    if (it == reports_.end() || --it->second > 0) return false;
    reports_.erase(it);
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [&](const platform::ServiceInfo& o) { return o.sameService(s); }),
                 items_.end());
    return true;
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
