#include "platform/ThreadSanitizer.h"

// Under TSan the link wraps (CMakeLists.txt) the Qt entry points through which the program hands
// work to another thread, so that the hand-over is seen: what the caller wrote before is written
// before the call runs, and a blocking call's results are written before the caller goes on.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>
#include <functional>

#include <QObject>
#include <QThreadPool>

namespace {

// The caller's slot object, taking the caller's writes before it runs.
class HandedOverSlot final : public QtPrivate::QSlotObjectBase {
public:
    explicit HandedOverSlot(QtPrivate::QSlotObjectBase* inner) : QSlotObjectBase(&impl), inner_(inner) {}

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret) {
        auto* s = static_cast<HandedOverSlot*>(self);
        switch (which) {
        case Destroy:
            // After the call, on whichever thread ends the event.
            platform::tsanAcquire(s);
            s->inner_->destroyIfLastRef();
            delete s;
            break;
        case Call:
            platform::tsanAcquire(s);
            s->inner_->call(receiver, args);
            platform::tsanRelease(s);
            platform::tsanRelease(&blockingCallDone);
            break;
        case Compare:
            *ret = s->inner_->compare(args);
            break;
        default:
            break;
        }
    }
    QtPrivate::QSlotObjectBase* inner_;

public:
    static char blockingCallDone;
};
char HandedOverSlot::blockingCallDone;

// Pool work, taking the caller's writes before it runs. It is found by its own address: the
// closure stays where the std::function put it while the pool moves the function along.
struct HandedOverWork {
    std::function<void()> fn;
    void operator()() {
        platform::tsanAcquire(this);
        fn();
        platform::tsanRelease(&poolWorkDone);
    }
    static char poolWorkDone;
};
char HandedOverWork::poolWorkDone;

}  // namespace

extern "C" {

// Qt starts a process with clone(CLONE_VM | CLONE_VFORK): the child runs in this process's memory
// until it execs, and TSan's clone handling, made for a child with memory of its own, resets the
// runtime there as a fork's child does, so that nothing the parent does after it is seen. Under
// TSan the child gets memory of its own; it still runs before the parent goes on.
int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list more;
    va_start(more, arg);
    void* parentTid = va_arg(more, void*);
    void* tls = va_arg(more, void*);
    void* childTid = va_arg(more, void*);
    va_end(more);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret);

bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret) {
    auto* handed = new HandedOverSlot(slot);
    platform::tsanRelease(handed);
    const bool ok =
        __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(object,
                                                                                                                 handed,
                                                                                                                 type,
                                                                                                                 ret);
    if (type == Qt::BlockingQueuedConnection) platform::tsanAcquire(&HandedOverSlot::blockingCallDone);
    return ok;
}

// A connection's slot runs on the receiver's thread and ends on whichever thread disconnects it.
QMetaObject::Connection
    __real__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
        const QObject* sender, void** signal, const QObject* receiver, void** slotPtr, QtPrivate::QSlotObjectBase* slot,
        Qt::ConnectionType type, const int* types, const QMetaObject* senderMetaObject);

QMetaObject::Connection
    __wrap__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
        const QObject* sender, void** signal, const QObject* receiver, void** slotPtr, QtPrivate::QSlotObjectBase* slot,
        Qt::ConnectionType type, const int* types, const QMetaObject* senderMetaObject) {
    auto* handed = slot ? new HandedOverSlot(slot) : nullptr;
    if (handed) platform::tsanRelease(handed);
    return __real__ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject(
        sender, signal, receiver, slotPtr, handed, type, types, senderMetaObject);
}

// Every pool's work done before the wait returns is seen after it.
bool __real__ZN11QThreadPool11waitForDoneEi(QThreadPool* pool, int msecs);

bool __wrap__ZN11QThreadPool11waitForDoneEi(QThreadPool* pool, int msecs) {
    const bool done = __real__ZN11QThreadPool11waitForDoneEi(pool, msecs);
    platform::tsanAcquire(&HandedOverWork::poolWorkDone);
    return done;
}

void __real__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()> fn, int priority);

void __wrap__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()> fn, int priority) {
    std::function<void()> work = HandedOverWork{std::move(fn)};
    platform::tsanRelease(work.target<HandedOverWork>());
    __real__ZN11QThreadPool5startESt8functionIFvvEEi(pool, std::move(work), priority);
}

}  // extern "C"

#endif
