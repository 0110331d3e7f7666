// SPDX-License-Identifier: Apache-2.0
// Calls GetScore(..., 29) or the match score N times on fixed signatures of
// direction codes, for counting the instructions a call executes under
// qemu (scripts/count-instructions): the difference between N calls and
// none, divided by N. The log lines go to a sink that drops them, since
// their formatting is the log library's, the same whichever compiler built
// the match score.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <touchscreen.h>
#include "match/match.h"

extern "C" int __android_log_print(int, const char *, const char *, ...) {
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        return 2;
    }
    const bool whole = strcmp(argv[1], "match") == 0;
    const long calls = strtol(argv[2], nullptr, 10);
    uint8_t first[TOUCHSCREEN_MATCH_LENGTH], second[TOUCHSCREEN_MATCH_LENGTH];
    uint32_t state = 12345;
    for (int i = 0; i < TOUCHSCREEN_MATCH_LENGTH; i++) {
        state = state * 1103515245u + 12345u;
        first[i] = static_cast<uint8_t>(1 + (state >> 16) % 18);
        state = state * 1103515245u + 12345u;
        second[i] = static_cast<uint8_t>(1 + (state >> 16) % 18);
    }
    volatile int sink = 0;
    for (long k = 0; k < calls; k++) {
        first[k % TOUCHSCREEN_MATCH_LENGTH] = static_cast<uint8_t>(1 + k % 18);
        sink = sink + (whole ? synaptics_touchscreen_user_define_gesture_GetMatchScore(
                                   first, second, nullptr, nullptr)
                             : GetScore(first, second, TOUCHSCREEN_MATCH_LENGTH));
    }
    return sink == 12345 ? 1 : 0;
}
