#pragma once
#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

// Runs act once, before the next call queued to the main thread (a listing's whole list, say)
// after ready() holds: the user, or the window's drawing, acting on the rows in view before
// the rest arrive.
class BeforeNextQueuedCall : public QObject {
public:
    BeforeNextQueuedCall(std::function<bool()> ready, std::function<void()> act)
        : ready_(std::move(ready)), act_(std::move(act)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* target, QEvent* e) override {
        if (act_ && target == QCoreApplication::instance() && e->type() == QEvent::MetaCall && ready_()) {
            std::exchange(act_, nullptr)();
        }
        return false;
    }

private:
    std::function<bool()> ready_;
    std::function<void()> act_;
};
