// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes into GetScore and the match score, loaded from the module,
// against the literal algorithm.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <log/log.h>
#include <touchscreen.h>
#include "platform/hw_loader.h"
#include "shared/match_reference.h"

namespace {

int (*get_score)(const uint8_t *, const uint8_t *, int);
int (*match_score)(const uint8_t *, const uint8_t *, const void *, const void *);

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "match_fuzzer: %s\n", what);
        abort();
    }
}

// The literal match score with the module's two departures: bytes above 18
// give 0, and a zero byte stays zero when the first signature turns down.
int expected_match(const uint8_t *first, const uint8_t *second) {
    for (int i = 0; i < 29; i++) {
        if (first[i] > 18 || second[i] > 18) {
            return 0;
        }
    }
    int stage[3];
    reference::StagesKeepingPadding(first, second, stage);
    return reference::FinalScore(stage[0], stage[1], stage[2]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const hw_module_t *module = nullptr;
    char error[512] = {};
    check(hw_module_load(KIVTS_MODULE_DIR, TOUCHSCREEN_HARDWARE_MODULE_ID, &module, error,
                         sizeof(error)) == 0,
          error);
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    get_score = reinterpret_cast<decltype(get_score)>(dlsym(module->dso, "GetScore"));
    match_score = reinterpret_cast<decltype(match_score)>(
        dlsym(module->dso, "synaptics_touchscreen_user_define_gesture_GetMatchScore"));
    check(get_score && match_score, "missing exports");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 59) {
        return 0;
    }
    const uint8_t *first = input + 1, *second = input + 30;
    const int n = 1 + input[0] % 29;
    check(get_score(first, second, n) == reference::GetScore(first, second, n), "GetScore");
    check(match_score(first, second, nullptr, nullptr) == expected_match(first, second),
          "match score");
    // The same signatures folded onto 0 to 18, where the stages really run.
    uint8_t a[29], b[29];
    for (int i = 0; i < 29; i++) {
        a[i] = first[i] % 19;
        b[i] = second[i] % 19;
    }
    check(get_score(a, b, 29) == reference::GetScore(a, b, 29), "GetScore on codes");
    check(match_score(a, b, nullptr, nullptr) == expected_match(a, b), "match score on codes");
    return 0;
}
