#pragma once
// Hand-overs between threads that ThreadSanitizer cannot see, told to it. Qt queues calls and
// pool work under futex locks inside a library built without TSan, and libpulse's mainloop lock
// is lost to it as well: what a thread wrote before such a hand-over would be reported as racing
// with the thread that took it. A TSan build also wraps Qt's invokeMethod and thread-pool start
// (ThreadSanitizer.cpp, linked with --wrap). Outside a TSan build these do nothing.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

// What this thread wrote so far is seen by a thread that calls tsanAcquire(at) afterwards.
inline void tsanRelease(const void* at) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(at));
#else
    (void)at;
#endif
}

inline void tsanAcquire(const void* at) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(at));
#else
    (void)at;
#endif
}

}  // namespace platform
