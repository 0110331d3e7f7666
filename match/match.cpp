// Three-stage weighted edit distance between two gesture signatures.
//
// The table D (rows i over the second string, columns j over the first) is
// computed along anti-diagonals: the cells of diagonal d = i + j depend only
// on diagonals d-1 and d-2, so one diagonal is a row of independent lanes.
// Lane j of diagonal d holds D(d - j, j): per lane the first string's code
// and step cost stay fixed, and the second string is read reversed. Cells
// outside the table hold a large value, so the top row and the left column
// come out of the same recurrence as every other cell, with no masks.
#include "match/match.h"

#include <limits.h>
#include <string.h>

#include <log/log.h>
#include "module/limits.h"

namespace kivts {
namespace {

constexpr char kTag[] = "syna-gesture";
constexpr int kMaxLength = GESTURE_SIGNATURE_LENGTH;
constexpr uint8_t kLastCode = kLastDirectionCode;
static_assert(kSignatureLength == GESTURE_SIGNATURE_LENGTH, "one signature length");

inline int replace_cost(unsigned a, unsigned b) {
    if (a == 48 || b == 48) {
        int k = static_cast<int>(a == 48 ? b : a) - 48;
        return k <= 10 ? k : 20 - k;
    }
    int d = a > b ? static_cast<int>(a - b) : static_cast<int>(b - a);
    return d <= 10 ? d : 18 - d;
}

// Eight 16-bit lanes: one SSE2 or NEON register, from plain compiler vectors.
typedef int16_t lanes __attribute__((vector_size(16)));
constexpr int kLanes = 8;

// Bounds, for any bytes: a cost lies in -237 to 10 and a step in -235 to 12,
// and a table value is a sum of at most 58 of them, so it lies in -13,746 to
// 696. Outside cells start at kOutside and move by at most 237 a diagonal:
// after 58 diagonals they lie in 2,254 to 16,696, still above every table
// value plus any cost, and nowhere near the int16 limits.
constexpr int16_t kOutside = 16000;

// Lane j lies in block 1 + j / 8; block 0 stays outside, so the lane left
// of lane 0 is an outside cell too.
constexpr int kBlocks = 1 + (kMaxLength + 1 + kLanes - 1) / kLanes;
constexpr int kLaneSlots = kBlocks * kLanes;

// The reversed second string: index kReverseEnd - x lands in slot x, so the
// lanes of one block read one contiguous run.
constexpr int kReverseEnd = 37;
constexpr int kReverseSlots = 48;

// The blocks of diagonal d that hold cells the table's corner depends on:
// none wholly below row n, none wholly right of the diagonal.
constexpr int first_block(int d, int n) {
    return 1 + (d > n ? d - n : 0) / kLanes;
}
constexpr int last_block(int d, int n) {
    return 1 + (d < n ? d : n) / kLanes;
}

// Every load of the reversed string, for every n, stays inside its slots.
constexpr bool reverse_reads_fit() {
    for (int n = 1; n <= kMaxLength; n++) {
        for (int d = 1; d <= 2 * n; d++) {
            const int lowest = kReverseEnd - d + (first_block(d, n) - 1) * kLanes;
            const int highest = kReverseEnd + 1 - d + (last_block(d, n) - 1) * kLanes + kLanes;
            if (lowest < 0 || highest > kReverseSlots) {
                return false;
            }
        }
    }
    return kReverseEnd - (kMaxLength - 1) >= 0;
}
static_assert(reverse_reads_fit(), "a block load leaves the reversed string");

inline lanes splat(int16_t v) {
    return lanes{v, v, v, v, v, v, v, v};
}

inline lanes lane_min(lanes a, lanes b) {
    return a < b ? a : b;
}

inline lanes load(const int16_t *p) {
    lanes v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Lane 7 of `before`, then lanes 0 to 6 of `v`: each lane sees its left
// neighbour. Written as two shifts against zero, which compilers turn into
// whole-register byte shifts; the direct two-vector shuffle becomes lane moves.
inline lanes from_left(lanes before, lanes v) {
    const lanes zero = {};
    return __builtin_shufflevector(zero, v, 7, 8, 9, 10, 11, 12, 13, 14) |
           __builtin_shufflevector(before, zero, 7, 8, 8, 8, 8, 8, 8, 8);
}

// ReplaceCost on eight pairs. Without kAnyByte the 48 rule is left out: the rest
// holds for every other byte.
template <bool kAnyByte>
inline lanes replace_costs(lanes a, lanes b) {
    const lanes distance = (a > b ? a : b) - (a < b ? a : b);
    // Past 10 the cost turns back: 18 - distance. The circular minimum gives
    // that everywhere but at 10 itself, which costs 10, not 8.
    const lanes around = 18 - distance;
    lanes cost = (distance < around ? distance : around) + ((distance == 10) & 2);
    if constexpr (kAnyByte) {
        // Against 48, k is the other byte minus 48: a + b - 96.
        const lanes k = a + b - 96;
        const lanes against48 = k > 10 ? 20 - k : k;
        cost = ((a == 48) | (b == 48)) ? against48 : cost;
    }
    return cost;
}

// One stage's first string, a lane per column: lane j holds code j - 1 and
// the cost of dropping it, step(first, j); lanes past n hold zeros.
struct Columns {
    lanes codes[kBlocks];
    lanes steps[kBlocks];
    // Any bytes only: where the code is 48, and its cost against a 48.
    lanes is48[kBlocks];
    lanes against48[kBlocks];
};

// The second string reversed, read at kReverseEnd + 1 - d (codes) and
// kReverseEnd - d (steps) for diagonal d.
struct ReversedRows {
    int16_t codes[kReverseSlots];
    int16_t steps[kReverseSlots];
    int16_t is48[kReverseSlots];
    int16_t against48[kReverseSlots];
};

// The cost of any byte against 48 (k is the byte minus 48).
inline lanes fold48(lanes byte) {
    const lanes k = byte - 48;
    return k > 10 ? 20 - k : k;
}

// The step costs of the codes already in lanes 1 to n.
template <bool kAnyByte>
void fill_steps(int n, Columns *c) {
    // step(s, 1) is 2; step(s, j) for j of 2 to n is 2 plus the turn from j-1.
    const lanes index0 = {0, 1, 2, 3, 4, 5, 6, 7};
    c->steps[0] = splat(0);
    for (int b = 1; b < kBlocks; b++) {
        const lanes index = index0 + static_cast<int16_t>((b - 1) * kLanes);
        const lanes turn =
            replace_costs<kAnyByte>(c->codes[b], from_left(c->codes[b - 1], c->codes[b]));
        const lanes step = index == 1 ? splat(2) : turn + 2;
        c->steps[b] = ((index >= 1) & (index <= static_cast<int16_t>(n))) ? step : splat(0);
    }
}

template <bool kAnyByte>
void prepare_columns(const uint8_t *s, int n, Columns *c) {
    int16_t codes[kLaneSlots] = {};
    for (int j = 1; j <= n; j++) {
        codes[kLanes + j] = s[j - 1];
    }
    memcpy(c->codes, codes, sizeof(codes));
    fill_steps<kAnyByte>(n, c);
    if constexpr (kAnyByte) {
        for (int b = 0; b < kBlocks; b++) {
            c->is48[b] = c->codes[b] == 48;
            c->against48[b] = fold48(c->codes[b]);
        }
    }
}

// The second string's lanes, laid out reversed: its step costs come from
// the same lane arithmetic as the first string's.
template <bool kAnyByte>
void prepare_rows(const uint8_t *s, int n, ReversedRows *r) {
    Columns c;
    prepare_columns<kAnyByte>(s, n, &c);
    int16_t codes[kLaneSlots], steps[kLaneSlots];
    memcpy(codes, c.codes, sizeof(codes));
    memcpy(steps, c.steps, sizeof(steps));
    *r = {};
    for (int i = 1; i <= n; i++) {
        r->codes[kReverseEnd - (i - 1)] = codes[kLanes + i];
        r->steps[kReverseEnd - i] = steps[kLanes + i];
    }
    if constexpr (kAnyByte) {
        int16_t is48[kLaneSlots], against48[kLaneSlots];
        memcpy(is48, c.is48, sizeof(is48));
        memcpy(against48, c.against48, sizeof(against48));
        for (int i = 1; i <= n; i++) {
            r->is48[kReverseEnd - (i - 1)] = is48[kLanes + i];
            r->against48[kReverseEnd - (i - 1)] = against48[kLanes + i];
        }
    }
}

// D(n, n) of each stage's first string against the one second string.
template <int kStages, bool kAnyByte>
void table_corners(const Columns (&first)[kStages], const ReversedRows &second, int n,
                   int corner[kStages]) {
    // Three diagonals in turn (d, d-1, d-2), each stage's lanes in a row of
    // int16 so that a lane's left neighbour is one int16 before it.
    alignas(16) int16_t diagonals[3][kStages][kLaneSlots];
    for (auto &diagonal : diagonals) {
        for (auto &stage : diagonal) {
            for (int16_t &cell : stage) {
                cell = kOutside;
            }
        }
    }
    // Diagonal 0 is D(0, 0) alone; diagonal -1 is all outside.
    for (int s = 0; s < kStages; s++) {
        diagonals[0][s][kLanes] = 0;
    }

    // Diagonal d is written over d-3: the three buffers turn round.
    int16_t(*back2)[kLaneSlots] = diagonals[2];
    int16_t(*back1)[kLaneSlots] = diagonals[0];
    int16_t(*cur)[kLaneSlots] = diagonals[1];
    for (int d = 1; d <= 2 * n; d++) {
        const int row_codes = kReverseEnd + 1 - d;
        const int row_steps = kReverseEnd - d;
        for (int b = first_block(d, n); b <= last_block(d, n); b++) {
            const int lane0 = (b - 1) * kLanes;
            const lanes codes = load(second.codes + (row_codes + lane0));
            const lanes steps = load(second.steps + (row_steps + lane0));
            for (int s = 0; s < kStages; s++) {
                lanes cost = replace_costs<false>(first[s].codes[b], codes);
                if constexpr (kAnyByte) {
                    // The masks are all ones or all zeros: plain bit selects.
                    const lanes row_is48 = load(second.is48 + (row_codes + lane0));
                    cost = (row_is48 & first[s].against48[b]) | (~row_is48 & cost);
                    const lanes column_is48 = first[s].is48[b];
                    cost = (column_is48 & load(second.against48 + (row_codes + lane0))) |
                           (~column_is48 & cost);
                }
                const int16_t *above = back1[s] + b * kLanes;
                const lanes replace = load(back2[s] + b * kLanes - 1) + cost;
                const lanes drop_row = load(above) + steps;
                const lanes drop_column = load(above - 1) + first[s].steps[b];
                const lanes v = lane_min(lane_min(replace, drop_row), drop_column);
                memcpy(cur[s] + b * kLanes, &v, sizeof(v));
            }
        }
        int16_t(*oldest)[kLaneSlots] = back2;
        back2 = back1;
        back1 = cur;
        cur = oldest;
    }
    for (int s = 0; s < kStages; s++) {
        corner[s] = back1[s][kLanes + n];
    }
}

// D(n, n) of one string against the other.
template <bool kAnyByte>
int table_corner(const uint8_t *first, const uint8_t *second, int n) {
    Columns columns[1];
    ReversedRows rows;
    prepare_columns<kAnyByte>(first, n, &columns[0]);
    prepare_rows<kAnyByte>(second, n, &rows);
    int corner[1];
    table_corners<1, kAnyByte>(columns, rows, n, corner);
    return corner[0];
}

inline int scaled(int distance, int n) {
    return distance * 100 / n;
}

inline int min2(int a, int b) {
    return a < b ? a : b;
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
        __android_log_print(ANDROID_LOG_ERROR, kTag, "GetScore: length %d is outside 1 to %d\n", n,
                            kMaxLength);
        return INT_MAX;
    }
    // Without a 48 in either string every cost is the plain rule's, which
    // the lanes compute for any other byte too.
    bool any48 = false;
    for (int i = 0; i < n; i++) {
        any48 |= (first[i] == 48) | (second[i] == 48);
    }
    return scaled(
        any48 ? table_corner<true>(first, second, n) : table_corner<false>(first, second, n), n);
}

int synaptics_touchscreen_user_define_gesture_GetMatchScore(const uint8_t *first_in,
                                                            const uint8_t *second_in,
                                                            const void * /*unused1*/,
                                                            const void * /*unused2*/) {
    // One read of each signature: a caller changing its buffer meanwhile
    // cannot make a checked byte index the tables unchecked.
    uint8_t first[kMaxLength];
    uint8_t second[kMaxLength];
    memcpy(first, first_in, sizeof(first));
    memcpy(second, second_in, sizeof(second));

    // Bytes above 18 can make costs negative, and a garbage signature would
    // then score a perfect match.
    const uint8_t *signatures[] = {first, second};
    for (int s = 0; s < 2; s++) {
        int bad = first_non_code(signatures[s]);
        if (bad >= 0) {
            __android_log_print(ANDROID_LOG_ERROR, kTag,
                                "Signature %d byte %d is %d, not a direction code: no match\n",
                                s + 1, bad, signatures[s][bad]);
            return 0;
        }
    }

    // The turned copies, made lane by lane. Zero padding stays padding:
    // wrapped to 255 it would cost about -230 against every code, and any
    // padded signature would match anything. Lanes outside the signature
    // may turn too: no cell of the corner reads them.
    constexpr int kStages = 3;
    Columns columns[kStages];
    prepare_columns<false>(first, kMaxLength, &columns[0]);
    for (int b = 0; b < kBlocks; b++) {
        const lanes code = columns[0].codes[b];
        columns[1].codes[b] = code == 1 ? splat(kLastCode) : code == 0 ? code : code - 1;
        columns[2].codes[b] = code == kLastCode ? splat(1) : code + 1;
    }
    fill_steps<false>(kMaxLength, &columns[1]);
    fill_steps<false>(kMaxLength, &columns[2]);
    ReversedRows rows;
    prepare_rows<false>(second, kMaxLength, &rows);
    int distance[kStages];
    table_corners<kStages, false>(columns, rows, kMaxLength, distance);

    const int s1 = scaled(distance[0], kMaxLength);
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Score after 1st stage: %d\n", s1);
    const int s2 = scaled(distance[1], kMaxLength);
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Score after 2nd stage: %d\n", s2);
    const int s3 = scaled(distance[2], kMaxLength);
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Score after 3rd stage: %d\n", s3);

    const int excess = min2(min2(s1, s2), s3) - 60;
    const int score = excess > 100 ? 0 : excess < 0 ? 100 : 100 - excess;
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Final Score: %d\n", score);
    return score;
}
}
