// SPDX-License-Identifier: Apache-2.0
// The shipped match score, loaded from the built module, against the literal
// algorithm on the same inputs, with heap allocations counted per call.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <vector>

#include <log/log.h>
#include <touchscreen.h>
#include "platform/hw_loader.h"
#include "shared/match_reference.h"

// Every heap allocation of the process goes through these counters.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
static unsigned long allocations;
extern "C" void *malloc(size_t n) {
    allocations++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m) {
    allocations++;
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n) {
    allocations++;
    return __libc_realloc(p, n);
}

namespace {

using ScoreFn = int (*)(const uint8_t *, const uint8_t *, int);
using MatchFn = int (*)(const uint8_t *, const uint8_t *, const void *, const void *);

ScoreFn shipped_score;
MatchFn shipped_match;

constexpr int kInputs = 256;

struct Inputs {
    std::vector<uint8_t> first, second;
    Inputs() : first(kInputs * 29), second(kInputs * 29) {
        std::mt19937 rng(42);
        for (size_t i = 0; i < first.size(); i++) {
            first[i] = 1 + rng() % 18;
            second[i] = 1 + rng() % 18;
        }
    }
    const uint8_t *a(int i) const { return &first[(i % kInputs) * 29]; }
    const uint8_t *b(int i) const { return &second[(i % kInputs) * 29]; }
};

const Inputs &inputs() {
    static Inputs in;
    return in;
}

template <typename Call>
void run(benchmark::State &state, Call call) {
    const Inputs &in = inputs();
    int i = 0;
    unsigned long before = allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(in.a(i), in.b(i)));
        i++;
    }
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(allocations - before) / state.iterations());
}

void BM_GetScore29_Shipped(benchmark::State &state) {
    run(state, [](const uint8_t *a, const uint8_t *b) { return shipped_score(a, b, 29); });
}
void BM_GetScore29_Literal(benchmark::State &state) {
    run(state, [](const uint8_t *a, const uint8_t *b) { return reference::GetScore(a, b, 29); });
}
void BM_MatchScore_Shipped(benchmark::State &state) {
    run(state,
        [](const uint8_t *a, const uint8_t *b) { return shipped_match(a, b, nullptr, nullptr); });
}
void BM_MatchScore_Literal(benchmark::State &state) {
    run(state, [](const uint8_t *a, const uint8_t *b) { return reference::MatchScore(a, b); });
}

BENCHMARK(BM_GetScore29_Shipped);
BENCHMARK(BM_GetScore29_Literal);
BENCHMARK(BM_MatchScore_Shipped);
BENCHMARK(BM_MatchScore_Literal);

void no_log(const __android_log_message *) {}

}  // namespace

int main(int argc, char **argv) {
    const hw_module_t *module = nullptr;
    char error[512] = {};
    if (hw_module_load(KIVTS_MODULE_DIR, TOUCHSCREEN_HARDWARE_MODULE_ID, &module, error,
                       sizeof(error)) != 0) {
        fprintf(stderr, "match_bench: %s\n", error);
        return 3;
    }
    shipped_score = reinterpret_cast<ScoreFn>(dlsym(module->dso, "GetScore"));
    shipped_match = reinterpret_cast<MatchFn>(
        dlsym(module->dso, "synaptics_touchscreen_user_define_gesture_GetMatchScore"));
    if (shipped_score == nullptr || shipped_match == nullptr) {
        fprintf(stderr, "match_bench: the module exports no match score\n");
        return 3;
    }
    // The figure is the computation: the log lines go to a sink that drops them.
    __android_log_set_logger(no_log);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
