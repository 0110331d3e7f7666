// Three-stage weighted edit distance between two gesture signatures.
#include "match.h"

#include <limits.h>

#include "attr.h"
#include "log.h"

namespace kivts {
namespace {

constexpr char kTag[] = "syna-gesture";
constexpr int kMaxLength = GESTURE_SIGNATURE_LENGTH;
constexpr uint8_t kLastCode = 18;

inline int replace_cost(unsigned a, unsigned b) {
    if (a == 48 || b == 48) {
        int k = static_cast<int>(a == 48 ? b : a) - 48;
        return k <= 10 ? k : 20 - k;
    }
    int d = a > b ? static_cast<int>(a - b) : static_cast<int>(b - a);
    return d <= 10 ? d : 18 - d;
}

inline int min2(int a, int b) {
    return a < b ? a : b;
}

// Dropping code k (from 1) of s costs 2, plus the turn away from code k-1.
inline int step_cost(const uint8_t *s, int k) {
    return k == 1 ? 2 : 2 + replace_cost(s[k - 1], s[k - 2]);
}

// The table D over rows of `second` and columns of `first`, one row at a
// time; the left column and every step cost are computed once, not per cell.
int edit_distance(const uint8_t *first, const uint8_t *second, int n) {
    int drop_first[kMaxLength + 1];
    int row[kMaxLength + 1];
    row[0] = 0;
    for (int j = 1; j <= n; j++) {
        drop_first[j] = step_cost(first, j);
        row[j] = row[j - 1] + drop_first[j];
    }
    for (int i = 1; i <= n; i++) {
        const int drop_second = step_cost(second, i);
        const unsigned code = second[i - 1];
        int diagonal = row[0];
        int left = row[0] + drop_second;
        row[0] = left;
        for (int j = 1; j <= n; j++) {
            const int up = row[j];
            // Only the last minimum waits for the cell to the left, which
            // stays in a register rather than going through the row.
            const int not_left =
                min2(diagonal + replace_cost(first[j - 1], code), up + drop_second);
            left = min2(not_left, left + drop_first[j]);
            row[j] = left;
            diagonal = up;
        }
    }
    return row[n];
}

// Between bytes 0 to 18 (never 48) every cost is the circular rule's.
struct CodeCosts {
    int cost[kLastCode + 1][kLastCode + 1];
};

constexpr CodeCosts make_code_costs() {
    CodeCosts table = {};
    for (int a = 0; a <= kLastCode; a++) {
        for (int b = 0; b <= kLastCode; b++) {
            int d = a > b ? a - b : b - a;
            table.cost[a][b] = d <= 10 ? d : 18 - d;
        }
    }
    return table;
}

constexpr CodeCosts kCodeCosts = make_code_costs();

constexpr int kStages = 3;

// One lane per stage (the fourth idles): the three stages' tables advance
// together over the same second signature, a whole cell of all three in a
// few vector operations. Plain compiler vectors: SSE2 or NEON, no intrinsics.
typedef int32_t stage_lanes __attribute__((vector_size(16)));

inline stage_lanes lane_min(stage_lanes a, stage_lanes b) {
    return a < b ? a : b;
}

// Every byte of the three firsts and of second lies in 0 to 18.
void stage_distances(const uint8_t *first, const uint8_t *down, const uint8_t *up,
                     const uint8_t *second, int distance[kStages]) {
    constexpr int n = kMaxLength;
    stage_lanes drop_first[n + 1];
    stage_lanes row[n + 1];
    stage_lanes replace[n];

    row[0] = stage_lanes{0, 0, 0, 0};
    drop_first[1] = stage_lanes{2, 2, 2, 0};
    row[1] = drop_first[1];
    for (int j = 2; j <= n; j++) {
        drop_first[j] = stage_lanes{2 + kCodeCosts.cost[first[j - 1]][first[j - 2]],
                                    2 + kCodeCosts.cost[down[j - 1]][down[j - 2]],
                                    2 + kCodeCosts.cost[up[j - 1]][up[j - 2]], 0};
        row[j] = row[j - 1] + drop_first[j];
    }

    for (int i = 1; i <= n; i++) {
        const int drop = i == 1 ? 2 : 2 + kCodeCosts.cost[second[i - 1]][second[i - 2]];
        const stage_lanes drop_second = {drop, drop, drop, drop};
        const int *against = kCodeCosts.cost[second[i - 1]];
        for (int j = 0; j < n; j++) {
            replace[j] = stage_lanes{against[first[j]], against[down[j]], against[up[j]], 0};
        }
        stage_lanes diagonal = row[0];
        stage_lanes left = row[0] + drop_second;
        row[0] = left;
        for (int j = 1; j <= n; j++) {
            const stage_lanes above = row[j];
            left = lane_min(lane_min(diagonal + replace[j - 1], above + drop_second),
                            left + drop_first[j]);
            row[j] = left;
            diagonal = above;
        }
    }
    for (int s = 0; s < kStages; s++) {
        distance[s] = row[n][s];
    }
}

inline int scaled(int distance, int n) {
    return distance * 100 / n;
}

// Index of the first byte that is no direction code (above 18), or -1.
int first_non_code(const uint8_t *signature) {
    for (int i = 0; i < kMaxLength; i++) {
        if (signature[i] > kLastCode) {
            return i;
        }
    }
    return -1;
}

}  // namespace
}  // namespace kivts

using namespace kivts;

extern "C" {

int ReplaceCost(uint8_t a, uint8_t b) {
    return replace_cost(a, b);
}

int GetScore(const uint8_t *first, const uint8_t *second, int n) {
    if (n < 1 || n > kMaxLength) {
        __android_log_print(kLogError, kTag, "GetScore: length %d is outside 1 to %d\n", n,
                            kMaxLength);
        return INT_MAX;
    }
    return scaled(edit_distance(first, second, n), n);
}

int synaptics_touchscreen_user_define_gesture_GetMatchScore(const uint8_t *first,
                                                            const uint8_t *second,
                                                            const void * /*unused1*/,
                                                            const void * /*unused2*/) {
    // Bytes above 18 can make costs negative, and a garbage signature would
    // then score a perfect match.
    const uint8_t *signatures[] = {first, second};
    for (int s = 0; s < 2; s++) {
        int bad = first_non_code(signatures[s]);
        if (bad >= 0) {
            __android_log_print(kLogError, kTag,
                                "Signature %d byte %d is %d, not a direction code: no match\n",
                                s + 1, bad, signatures[s][bad]);
            return 0;
        }
    }

    uint8_t down[kMaxLength];
    uint8_t up[kMaxLength];
    for (int i = 0; i < kMaxLength; i++) {
        // Zero padding stays padding: wrapped to 255 it would cost about -230
        // against every code, and any padded signature would match anything.
        down[i] = first[i] == 0   ? 0
                  : first[i] == 1 ? kLastCode
                                  : static_cast<uint8_t>(first[i] - 1);
        up[i] = first[i] == kLastCode ? 1 : static_cast<uint8_t>(first[i] + 1);
    }

    int distance[kStages];
    stage_distances(first, down, up, second, distance);
    const int s1 = scaled(distance[0], kMaxLength);
    __android_log_print(kLogError, kTag, "Score after 1st stage: %d\n", s1);
    const int s2 = scaled(distance[1], kMaxLength);
    __android_log_print(kLogError, kTag, "Score after 2nd stage: %d\n", s2);
    const int s3 = scaled(distance[2], kMaxLength);
    __android_log_print(kLogError, kTag, "Score after 3rd stage: %d\n", s3);

    const int excess = min2(min2(s1, s2), s3) - 60;
    const int score = excess > 100 ? 0 : excess < 0 ? 100 : 100 - excess;
    __android_log_print(kLogError, kTag, "Final Score: %d\n", score);
    return score;
}
}
