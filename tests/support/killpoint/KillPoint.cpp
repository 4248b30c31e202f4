// A preload for the kill tests: the process kills itself with SIGKILL at one step of the
// saves of one file. With QUORVEX_KILL_FILE=NAME and QUORVEX_KILL_AT=N, the Nth of these steps
// on a temporary file of NAME (Qt's "NAME.XXXXXX" or our ".NAME.qvtmp-XXXXXX") is where it
// dies: the creation, each write, the flush to disk, the close, the rename over NAME, and the
// moment right after that rename. Nothing else is changed.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

// Counted across the whole process, whichever thread or descriptor a step comes from.
std::atomic<int> steps{0};
// Indexed by descriptor number, since write, fsync and close see no path. An entry is set when a
// matching temporary is opened and cleared at its close.
std::atomic<bool> tracked[4096];

// Read once and kept, so a later change of the environment has no effect. Null when unset, and
// then no path matches.
const char* target() {
    static const char* t = getenv("QUORVEX_KILL_FILE");
    return t;
}
int killAt() {
    static const int n = getenv("QUORVEX_KILL_AT") ? atoi(getenv("QUORVEX_KILL_AT")) : 0;
    return n;
}

// With the target "a.json", "/d/a.json.Xy12Zq" matches: after the last slash the first 6
// characters agree, a dot follows and exactly 6 remain. "a.json" itself does not, as it ends where
// the dot should be. The equal prefix is tested first, which keeps base[n] inside the string.
bool isTemporaryOfTarget(const char* path) {
    const char* t = target();
    if (!t || !path) return false;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    const size_t n = strlen(t);
    if (strncmp(base, t, n) == 0 && base[n] == '.' && strlen(base + n + 1) == 6) return true;
    return base[0] == '.' && strncmp(base + 1, t, n) == 0 && strncmp(base + 1 + n, ".qvtmp-", 7) == 0;
}

// fetch_add returns the old count, so adding 1 makes steps 1-based. Callers step before the real
// call: with one write and one flush, 5 dies with the rename still undone and 6 dies just after
// it.
void step() {
    if (killAt() > 0 && steps.fetch_add(1) + 1 == killAt()) raise(SIGKILL);
}

// Descriptors from 4096 up are never tracked, so their writes and closes are not steps. The lower
// bound lets a failed open pass its -1 to track() harmlessly.
bool isTracked(int fd) { return fd >= 0 && fd < 4096 && tracked[fd].load(); }
void track(int fd, bool on) {
    if (fd >= 0 && fd < 4096) tracked[fd].store(on);
}

// RTLD_NEXT looks past this library to the next definition of the name; calling the function
// directly would come straight back here.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int openCommon(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    // Only an open that may create the file counts; reopening a temporary without O_CREAT is
    // neither a step nor tracked.
    const bool ours = (flags & O_CREAT) && isTemporaryOfTarget(path);
    if (ours) step();
    int fd;
    if (dirfd == AT_FDCWD + 1)  // plain open
        fd = next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
    else
        fd = next<int (*)(int, const char*, int, ...)>(name)(dirfd, path, flags, mode);
    if (ours) track(fd, true);
    return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    // The mode is read only when O_CREAT says it was passed, because fetching an absent variadic
    // argument is undefined.
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return openCommon("open", AT_FDCWD + 1, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return openCommon("open64", AT_FDCWD + 1, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return openCommon("openat", dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & O_CREAT) ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return openCommon("openat64", dirfd, path, flags, mode);
}

int mkostemp(char* tmpl, int flags) {
    // Tested before the call, while the template still ends in its placeholder; the six characters
    // filled in later keep the length the same.
    const bool ours = isTemporaryOfTarget(tmpl);
    if (ours) step();
    const int fd = next<int (*)(char*, int)>("mkostemp")(tmpl, flags);
    if (ours) track(fd, true);
    return fd;
}

ssize_t write(int fd, const void* buf, size_t n) {
    if (isTracked(fd)) step();
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
}

int fsync(int fd) {
    if (isTracked(fd)) step();
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    if (isTracked(fd)) step();
    return next<int (*)(int)>("fdatasync")(fd);
}

int close(int fd) {
    if (isTracked(fd)) {
        step();
        // Cleared before the real close: once that returns, another thread may be given the same
        // number for an unrelated file.
        track(fd, false);
    }
    return next<int (*)(int)>("close")(fd);
}

int rename(const char* from, const char* to) {
    const bool ours = isTemporaryOfTarget(from);
    if (ours) step();
    const int r = next<int (*)(const char*, const char*)>("rename")(from, to);
    if (ours) step();
    return r;
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    const bool ours = isTemporaryOfTarget(from);
    if (ours) step();
    const int r = next<int (*)(int, const char*, int, const char*)>("renameat")(fromfd, from, tofd, to);
    if (ours) step();
    return r;
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    const bool ours = isTemporaryOfTarget(from);
    if (ours) step();
    const int r = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromfd, from, tofd, to, flags);
    if (ours) step();
    return r;
}

}  // extern "C"
