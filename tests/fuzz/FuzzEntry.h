#pragma once
// One fuzz harness: a function of the input bytes that aborts on a broken promise. In the
// fuzz build (QUORVEX_FUZZ_BUILD, one harness per libFuzzer program) the macro makes it the
// program's entry; in the test program it registers the harness for the corpus replay.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using FuzzFunction = int (*)(const uint8_t*, size_t);

inline std::map<std::string, FuzzFunction>& fuzzHarnesses() {
    static std::map<std::string, FuzzFunction> harnesses;
    return harnesses;
}

// A property every input must keep; a failure aborts so that the fuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

#ifdef QUORVEX_FUZZ_BUILD
#define QUORVEX_FUZZ_ENTRY(name, fn) \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) { return fn(d, n); }
#else
#define QUORVEX_FUZZ_ENTRY(name, fn) \
    [[maybe_unused]] static const bool name##Registered = (fuzzHarnesses()[#name] = fn, true);
#endif
