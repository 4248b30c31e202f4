#pragma once
// The values a group of process-wide variables starts with, kept so that one call puts them
// all back (the groups' resets, which the test fixtures call). Made during static
// initialisation: the variables are constant-initialised before it, and nothing has written
// them yet.
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace platform {

class InitialValues {
public:
    template <class... V>
    explicit InitialValues(V&... vars) {
        (keep(vars), ...);
    }
    void restore() const {
        for (const auto& r : restores_) r();
    }

private:
    template <class T>
    void keep(std::atomic<T>& v) {
        restores_.push_back([&v, x = v.load()] { v.store(x); });
    }
    template <class T, std::size_t N>
    void keep(T (&a)[N]) {
        for (auto& v : a) keep(v);
    }
    template <class T>
    void keep(T& v) {
        restores_.push_back([&v, x = v] { v = x; });
    }
    std::vector<std::function<void()>> restores_;
};

}  // namespace platform
