#pragma once
// The services a browser has reported, one entry per (name, type, domain): Avahi reports a
// service once per interface and protocol, and the entry goes only when every report of it has
// been removed. Sorted by name, case-insensitively in the user's locale.
#include <map>
#include <vector>

#include <QString>

#include "platform/net/ServiceDiscovery.h"

class ServiceList {
public:
    // True when the service was not listed yet. reports: how many reports it stands for.
    bool add(const platform::ServiceInfo& s, int reports = 1);
    // True when its last report went and the entry was removed.
    bool remove(const platform::ServiceInfo& s);
    bool contains(const platform::ServiceInfo& s) const { return reports_.count(key(s)) != 0; }
    // Removes the entry whatever its reports; how many there were (0 when not listed).
    int take(const platform::ServiceInfo& s);
    void clear();
    void sort();
    const std::vector<platform::ServiceInfo>& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    int size() const { return int(items_.size()); }

private:
    static QString key(const platform::ServiceInfo& s) { return s.name + '\n' + s.type + '\n' + s.domain; }
    std::vector<platform::ServiceInfo> items_;
    std::map<QString, int> reports_;
};
