// The kill and failure tests' hand on the file steps of a save. Either a preload of the
// program (QUORVEX_KILL_FILE=NAME[,NAME...] QUORVEX_KILL_AT=N, and QUORVEX_FAIL_ERRNO=E to
// fail instead of dying) or linked into a test program, which arms it with
// quorvexKillPointArm (KillPoint.h). A NAME of "*" stands for every file.
//
// The steps, counted together for all the names: on a temporary file of NAME (our
// ".NAME.qvtmp-XXXXXX") its creation, each write, the flush to disk, the close, the rename
// over NAME and the moment right after it; and a rename, link or removal of NAME itself
// (moving a record's files), with the moment right after it. At the Nth step the process
// kills itself with SIGKILL or, with an error number, that call fails with it and changes
// nothing (a close still releases its descriptor). The moments after a call are no steps
// when failing: nothing can fail there. Everything else passes through untouched.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "support/files/killpoint/KillPoint.h"

#if defined(__SANITIZE_THREAD__)
// TSan's runtime has these; its header does not declare them.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

#if defined(__SANITIZE_THREAD__)
// TSan leaves a system library's own calls of these out (the suppressions' called_from_lib:),
// telling them by their caller; passed through here they seem to come from this file. A call
// made by a system library stays out of TSan's view here too.
bool fromSystemLibrary(const void* caller) {
    thread_local const void* last = nullptr;
    thread_local bool lastResult = false;
    if (caller == last) return lastResult;
    Dl_info info{};
    const char* file = dladdr(caller, &info) ? info.dli_fname : nullptr;
    last = caller;
    lastResult = file && (strncmp(file, "/lib/", 5) == 0 || strncmp(file, "/usr/lib/", 9) == 0);
    return lastResult;
}
class CallerSeen {
public:
    explicit CallerSeen(const void* caller) : ignored_(fromSystemLibrary(caller)) {
        if (ignored_) __tsan_ignore_thread_begin();
    }
    ~CallerSeen() {
        if (ignored_) __tsan_ignore_thread_end();
    }
    CallerSeen(const CallerSeen&) = delete;
    CallerSeen& operator=(const CallerSeen&) = delete;

private:
    bool ignored_;
};
#define KILLPOINT_CALLER const CallerSeen callerSeen(__builtin_return_address(0))
#else
#define KILLPOINT_CALLER
#endif

constexpr int kMaxFds = 4096;
constexpr size_t kNamesSize = 4096;

struct Arming {
    char names[kNamesSize] = {};  // comma-separated
    std::atomic<bool> on{false};
    std::atomic<int> at{0};
    std::atomic<int> failErrno{0};
    std::atomic<int> steps{0};
};

Arming& arming() {
    static Arming a;
    static std::once_flag fromEnvironment;
    std::call_once(fromEnvironment, [] {
        const char* names = getenv("QUORVEX_KILL_FILE");
        if (!names || !*names) return;
        strncpy(a.names, names, kNamesSize - 1);
        a.at = getenv("QUORVEX_KILL_AT") ? atoi(getenv("QUORVEX_KILL_AT")) : 0;
        a.failErrno = getenv("QUORVEX_FAIL_ERRNO") ? atoi(getenv("QUORVEX_FAIL_ERRNO")) : 0;
        a.on = true;
    });
    return a;
}

std::atomic<bool> tracked[kMaxFds];

const char* baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Whether [name, name + n) is one of the armed names.
bool armedName(const char* name, size_t n) {
    const Arming& a = arming();
    for (const char* p = a.names; *p;) {
        const char* comma = strchr(p, ',');
        const size_t len = comma ? size_t(comma - p) : strlen(p);
        if ((len == 1 && *p == '*') || (len == n && strncmp(p, name, n) == 0)) return true;
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}

bool isTemporaryOfTarget(const char* path) {
    if (!path || !arming().on) return false;
    const char* base = baseName(path);
    static const char kMarker[] = ".qvtmp-";
    const size_t len = strlen(base);
    const size_t tail = sizeof kMarker - 1 + 6;
    if (base[0] != '.' || len <= 1 + tail || strncmp(base + len - tail, kMarker, sizeof kMarker - 1) != 0) return false;
    return armedName(base + 1, len - 1 - tail);
}

bool isTarget(const char* path) {
    if (!path || !arming().on) return false;
    const char* base = baseName(path);
    return !isTemporaryOfTarget(path) && armedName(base, strlen(base));
}

// One step: 0 to go on, or the error number the call is to fail with.
int step(bool failable = true) {
    Arming& a = arming();
    if (!a.on) return 0;
    const int fail = a.failErrno.load();
    if (fail && !failable) return 0;
    const int n = a.steps.fetch_add(1) + 1;
    if (n != a.at.load()) return 0;
    if (!fail) raise(SIGKILL);
    return fail;
}

int failWith(int e) {
    errno = e;
    return -1;
}

bool isTracked(int fd) { return fd >= 0 && fd < kMaxFds && tracked[fd].load(); }
void track(int fd, bool on) {
    if (fd >= 0 && fd < kMaxFds) tracked[fd].store(on);
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

int openCommon(OpenFn plain, OpenAtFn at, int dirfd, const char* path, int flags, mode_t mode) {
    const bool ours = (flags & O_CREAT) && isTemporaryOfTarget(path);
    if (ours)
        if (const int e = step()) return failWith(e);
    const int fd = plain ? plain(path, flags, mode) : at(dirfd, path, flags, mode);
    if (ours) track(fd, true);
    return fd;
}

// A rename, link or removal: of a temporary of a target, or of a target itself.
template <typename Call>
int moveStep(const char* from, Call call) {
    const bool ours = isTemporaryOfTarget(from) || isTarget(from);
    if (ours)
        if (const int e = step()) return failWith(e);
    const int r = call();
    if (ours) {
        const int saved = errno;
        step(false);
        errno = saved;
    }
    return r;
}

}  // namespace

extern "C" {

void quorvexKillPointArm(const char* names, int at, int failErrno) {
    Arming& a = arming();
    a.on = false;
    memset(a.names, 0, sizeof a.names);
    strncpy(a.names, names ? names : "", kNamesSize - 1);
    a.steps = 0;
    a.at = at;
    a.failErrno = failErrno;
    a.on = names && *names;
}

void quorvexKillPointDisarm() { arming().on = false; }

int quorvexKillPointSteps() { return arming().steps.load(); }

// The mode argument of an open call, which only a call that creates the file passes.
#define KILLPOINT_OPEN_MODE(flags)      \
    mode_t mode = 0;                    \
    if ((flags)&O_CREAT) {              \
        va_list ap;                     \
        va_start(ap, flags);            \
        mode = mode_t(va_arg(ap, int)); \
        va_end(ap);                     \
    }

int open(const char* path, int flags, ...) {
    static const auto real = next<OpenFn>("open");
    KILLPOINT_OPEN_MODE(flags);
    return openCommon(real, nullptr, 0, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    static const auto real = next<OpenFn>("open64");
    KILLPOINT_OPEN_MODE(flags);
    return openCommon(real, nullptr, 0, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
    static const auto real = next<OpenAtFn>("openat");
    KILLPOINT_OPEN_MODE(flags);
    return openCommon(nullptr, real, dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    static const auto real = next<OpenAtFn>("openat64");
    KILLPOINT_OPEN_MODE(flags);
    return openCommon(nullptr, real, dirfd, path, flags, mode);
}

int mkostemp(char* tmpl, int flags) {
    static const auto real = next<int (*)(char*, int)>("mkostemp");
    const bool ours = isTemporaryOfTarget(tmpl);
    if (ours)
        if (const int e = step()) return failWith(e);
    const int fd = real(tmpl, flags);
    if (ours) track(fd, true);
    return fd;
}

ssize_t write(int fd, const void* buf, size_t n) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    KILLPOINT_CALLER;
    if (isTracked(fd))
        if (const int e = step()) return failWith(e);
    return real(fd, buf, n);
}

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    if (isTracked(fd))
        if (const int e = step()) return failWith(e);
    return real(fd);
}

int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    if (isTracked(fd))
        if (const int e = step()) return failWith(e);
    return real(fd);
}

int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    KILLPOINT_CALLER;
    if (!isTracked(fd)) return real(fd);
    track(fd, false);
    const int e = step();
    const int r = real(fd);
    return e ? failWith(e) : r;
}

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return moveStep(from, [&] { return real(from, to); });
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return moveStep(from, [&] { return real(fromfd, from, tofd, to); });
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return moveStep(from, [&] { return real(fromfd, from, tofd, to, flags); });
}

int link(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("link");
    return moveStep(from, [&] { return real(from, to); });
}

int unlink(const char* path) {
    static const auto real = next<int (*)(const char*)>("unlink");
    // Dropping a temporary is how a failed save cleans up: not a step of it.
    if (isTemporaryOfTarget(path)) return real(path);
    return moveStep(path, [&] { return real(path); });
}

}  // extern "C"
