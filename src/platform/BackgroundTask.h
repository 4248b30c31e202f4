#pragma once
// Work that grows with the user's files (listing, reading, decoding) on a thread of its own, its
// result handed to the main thread. One task runs at a time: a newer start ends the one under
// way, and an ended task (or one whose owner went) drops its result. The work sees the end
// through its cancel flag and should look at it between pieces, for end() waits for it.
#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "platform/Dispatch.h"

namespace platform {

// A file up to this size is read where it is asked for (a few milliseconds); a larger one on a
// BackgroundTask, behind the screen's busy indicator.
constexpr long long kInlineReadBytes = 4 * 1024 * 1024;

template <class Result>
class BackgroundTask {
public:
    using Work = std::function<Result(const std::atomic<bool>& cancel)>;
    using Done = std::function<void(Result)>;

    BackgroundTask() = default;
    ~BackgroundTask() { end(); }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // threadName: at most 15 characters (the kernel's limit). done runs on the main thread.
    void start(const char* threadName, Work work, Done done) {
        start(
            threadName,
            [work = std::move(work)](const std::atomic<bool>& cancel, const Early&) { return work(cancel); }, nullptr,
            std::move(done));
    }

    // Work that hands over a first part of its result (the rows in view) before the whole: each
    // early(part) reaches first on the main thread, in order and before done, unless ended.
    using Early = std::function<void(Result)>;
    using EarlyWork = std::function<Result(const std::atomic<bool>& cancel, const Early& early)>;
    void start(const char* threadName, EarlyWork work, Done first, Done done) {
        end();
        auto run = std::make_shared<Run>();
        run_ = run;
        thread_ = std::thread([this, run, threadName, work = std::move(work), first = std::move(first),
                               done = std::move(done)]() mutable {
            pthread_setname_np(pthread_self(), threadName);
            const Early early = [run, &first](Result part) {
                if (!first || run->cancel.load()) return;
                auto shown = std::make_shared<Result>(std::move(part));
                platform::runOnMain([run, shown, first] {
                    if (!run->cancel.load()) first(std::move(*shown));
                });
            };
            auto result = std::make_shared<Result>(work(run->cancel, early));
            if (run->cancel.load()) return;
            platform::runOnMain([this, run, result, done = std::move(done)] {
                // An ended task, or one whose owner went, drops its result.
                if (run->cancel.load()) return;
                finish();
                done(std::move(*result));
            });
        });
    }

    // Ends the work under way (waits for it to see its cancel flag); its result is dropped.
    void end() {
        if (run_) run_->cancel.store(true);
        finish();
    }

    // Started and its result not yet handed over.
    bool running() const { return thread_.joinable(); }

private:
    struct Run {
        std::atomic<bool> cancel{false};
    };
    void finish() {
        if (thread_.joinable()) thread_.join();
        run_.reset();
    }
    std::shared_ptr<Run> run_;
    std::thread thread_;
};

}  // namespace platform
