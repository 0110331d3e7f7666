// SPDX-License-Identifier: Apache-2.0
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

#include <utility>

#include <log/log.h>
#include "driver/limits.h"

namespace kivts {
namespace {

constexpr char kTag[] = "syna-gesture";
constexpr int kMaxLength = static_cast<int>(kSignatureLength);
constexpr uint8_t kLastCode = kLastDirectionCode;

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
// neighbour. NEON does it in one instruction (EXT). SSE2 has no such
// instruction: there it is written as two shifts against zero, which
// compilers turn into whole-register byte shifts, where the direct
// two-vector shuffle becomes lane moves.
inline lanes from_left(lanes before, lanes v) {
#if defined(__ARM_NEON)
    return __builtin_shufflevector(before, v, 7, 8, 9, 10, 11, 12, 13, 14);
#else
    const lanes zero = {};
    return __builtin_shufflevector(zero, v, 7, 8, 9, 10, 11, 12, 13, 14) |
           __builtin_shufflevector(before, zero, 7, 8, 8, 8, 8, 8, 8, 8);
#endif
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

// D(n, n) of the first string against the second.
template <bool kAnyByte>
int table_corner(const Columns &first, const ReversedRows &second, int n) {
    // Three diagonals in turn (d, d-1, d-2), each a row of int16 so that a
    // lane's left neighbour is one int16 before it.
    alignas(16) int16_t diagonals[3][kLaneSlots];
    for (auto &diagonal : diagonals) {
        for (int16_t &cell : diagonal) {
            cell = kOutside;
        }
    }
    // Diagonal 0 is D(0, 0) alone; diagonal -1 is all outside.
    diagonals[0][kLanes] = 0;

    // Diagonal d is written over d-3: the three buffers turn round.
    int16_t *back2 = diagonals[2];
    int16_t *back1 = diagonals[0];
    int16_t *cur = diagonals[1];
    for (int d = 1; d <= 2 * n; d++) {
        const int row_codes = kReverseEnd + 1 - d;
        const int row_steps = kReverseEnd - d;
        for (int b = first_block(d, n); b <= last_block(d, n); b++) {
            const int lane0 = (b - 1) * kLanes;
            lanes cost =
                replace_costs<false>(first.codes[b], load(second.codes + (row_codes + lane0)));
            if constexpr (kAnyByte) {
                // The masks are all ones or all zeros: plain bit selects.
                const lanes row_is48 = load(second.is48 + (row_codes + lane0));
                cost = (row_is48 & first.against48[b]) | (~row_is48 & cost);
                const lanes column_is48 = first.is48[b];
                cost = (column_is48 & load(second.against48 + (row_codes + lane0))) |
                       (~column_is48 & cost);
            }
            const int16_t *above = back1 + b * kLanes;
            const lanes replace = load(back2 + b * kLanes - 1) + cost;
            const lanes drop_row = load(above) + load(second.steps + (row_steps + lane0));
            const lanes drop_column = load(above - 1) + first.steps[b];
            const lanes v = lane_min(lane_min(replace, drop_row), drop_column);
            memcpy(cur + b * kLanes, &v, sizeof(v));
        }
        int16_t *oldest = back2;
        back2 = back1;
        back1 = cur;
        cur = oldest;
    }
    return back1[kLanes + n];
}

// D(n, n) of one string against the other.
template <bool kAnyByte>
int table_corner(const uint8_t *first, const uint8_t *second, int n) {
    Columns columns;
    ReversedRows rows;
    prepare_columns<kAnyByte>(first, n, &columns);
    prepare_rows<kAnyByte>(second, n, &rows);
    return table_corner<kAnyByte>(columns, rows, n);
}

// The match score's three tables. Its bytes are checked direction codes and
// padding, 0 to 18, so costs and steps fit in byte lanes: sixteen cells per
// operation, then widened to the table's 16-bit lanes.
//
// The tables hold D'(i, j) = D(i, j) - SA(j) - SB(i), where SA and SB sum
// the step costs of the first and second string. Then a step costs nothing,
// the top row and the left column are all zero, and a cell is
//   D'(i, j) = min(D'(i-1, j-1) + C(i, j), D'(i-1, j), D'(i, j-1))
// with C = ReplaceCost - step(first, j) - step(second, i).
//
// Bounds: a cost lies in 0 to 10 and a step in 2 to 12 (0 in lanes outside
// the strings), so C lies in -24 to 10. A table value lies in -696 to 0,
// since D lies between 0 and SA + SB. Outside cells start at kOutside and
// lose at most 24 every two diagonals: after 58 they stay above 15,300, and
// every value lies in -1,400 to 16,000, far inside int16.
namespace codes {

typedef uint8_t bytes __attribute__((vector_size(16)));
typedef int8_t signed_bytes __attribute__((vector_size(16)));
constexpr int kBytes = 16;

inline bytes load_bytes(const uint8_t *p) {
    bytes v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// ReplaceCost on sixteen pairs of bytes 0 to 18: the distance, turned back
// past 10 as 18 - distance. With m all ones past 10, (distance ^ m) is
// -distance - 1, and adding 19 makes it 18 - distance.
inline bytes costs(bytes a, bytes b) {
    const bytes distance = (a > b ? a : b) - (a < b ? a : b);
    const bytes past10 = reinterpret_cast<bytes>(reinterpret_cast<signed_bytes>(distance) > 10);
    return (distance ^ past10) + (past10 & 19);
}

// Lanes 0 to 7, or 8 to 15, sign-extended: each byte doubled, then shifted.
inline lanes widen_low(bytes c) {
    return reinterpret_cast<lanes>(
               __builtin_shufflevector(c, c, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7)) >>
           8;
}
inline lanes widen_high(bytes c) {
    return reinterpret_cast<lanes>(__builtin_shufflevector(c, c, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12,
                                                           13, 13, 14, 14, 15, 15)) >>
           8;
}

// The sum of 32 bytes, each at most 12, in 16-bit lanes.
inline int sum(bytes a, bytes b) {
    const lanes x = widen_low(a) + widen_high(a) + widen_low(b) + widen_high(b);
    const lanes y = x + __builtin_shufflevector(x, x, 4, 5, 6, 7, 0, 1, 2, 3);
    const lanes z = y + __builtin_shufflevector(y, y, 2, 3, 0, 1, 4, 5, 6, 7);
    return z[0] + z[1];
}

// One stage's first string, a byte lane per column as in Columns: lane j
// holds code j - 1 and step(first, j); lanes 0 and past 29 hold 0.
struct StageColumns {
    alignas(16) uint8_t codes[2 * kBytes];
    alignas(16) uint8_t steps[2 * kBytes];
    int step_sum;
};

constexpr bytes kByteIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// step(s, 1) is 2; step(s, j) for j of 2 to 29 is 2 plus the turn from code
// j - 2 (`codes` and `before` hold codes j - 1 and j - 2 at lane j); every
// other lane is 0. Lane 0 of the vector is lane `lane0` of the string, and
// the string's step j lies in lane `end` - j.
template <int kDirection>
inline bytes steps_of(bytes codes, bytes before, int lane0, int end) {
    const bytes lane = kByteIndex + static_cast<uint8_t>(lane0);
    const bytes j =
        kDirection > 0 ? lane - static_cast<uint8_t>(end) : static_cast<uint8_t>(end) - lane;
    const bytes step = j == 1 ? bytes{} + 2 : costs(codes, before) + 2;
    return ((j >= 1) & (j <= kMaxLength)) ? step : bytes{};
}

// `padded` holds column j's code at padded[1 + j], zeros around.
inline void prepare_stage(const uint8_t *padded, StageColumns *c) {
    const bytes low = load_bytes(padded + 1);
    const bytes high = load_bytes(padded + 1 + kBytes);
    const bytes low_steps = steps_of<1>(low, load_bytes(padded), 0, 0);
    const bytes high_steps = steps_of<1>(high, load_bytes(padded + kBytes), kBytes, 0);
    memcpy(c->codes, &low, sizeof(low));
    memcpy(c->codes + kBytes, &high, sizeof(high));
    memcpy(c->steps, &low_steps, sizeof(low_steps));
    memcpy(c->steps + kBytes, &high_steps, sizeof(high_steps));
    c->step_sum = sum(low_steps, high_steps);
}

// The second string reversed, as in ReversedRows: diagonal d reads lane j's
// code at codes[kRowEnd + 1 - d + j] and its step at steps[kRowEnd - d + j].
constexpr int kRowEnd = 44;
struct Rows {
    alignas(16) uint8_t codes[5 * kBytes];
    alignas(16) uint8_t steps[4 * kBytes];
    int step_sum;
};

inline bytes reversed(bytes v) {
    return __builtin_shufflevector(v, v, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

inline void prepare_rows(const uint8_t *second, Rows *r) {
    memset(r->codes, 0, sizeof(r->codes));
    // Codes 0 to 15 and 13 to 28: two loads cover the 29 bytes exactly.
    const bytes low = reversed(load_bytes(second));
    const bytes high = reversed(load_bytes(second + kMaxLength - kBytes));
    memcpy(r->codes + kRowEnd - (kMaxLength - 1), &high, sizeof(high));
    memcpy(r->codes + kRowEnd - (kBytes - 1), &low, sizeof(low));
    // Row i's step lies at kRowEnd - i, after the codes of rows i and i-1.
    bytes steps[4];
    for (int k = 0; k < 4; k++) {
        steps[k] = steps_of<-1>(load_bytes(r->codes + k * kBytes + 1),
                                load_bytes(r->codes + k * kBytes + 2), k * kBytes, kRowEnd);
    }
    memcpy(r->steps, steps, sizeof(steps));
    r->step_sum = sum(steps[0], steps[1]) + sum(steps[2], steps[3]);
}

constexpr int kStages = 3;
typedef int16_t (*Diagonal)[kLaneSlots];

// Where a byte vector holds only one block the corner needs, stages 0 and 1
// share one: the low lanes hold stage 0's eight, the high lanes stage 1's.
// codes[h][side] and steps[h][side], side 0 for block 2h + 1, 1 for 2h + 2.
struct PairedColumns {
    bytes codes[2][2];
    bytes steps[2][2];
};

inline bytes low_pair(bytes a, bytes b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
}
inline bytes high_pair(bytes a, bytes b) {
    return __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30,
                                   31);
}

inline void pair_columns(const StageColumns (&columns)[kStages], PairedColumns *p) {
    for (int h = 0; h < 2; h++) {
        const bytes codes0 = load_bytes(columns[0].codes + h * kBytes);
        const bytes codes1 = load_bytes(columns[1].codes + h * kBytes);
        const bytes steps0 = load_bytes(columns[0].steps + h * kBytes);
        const bytes steps1 = load_bytes(columns[1].steps + h * kBytes);
        p->codes[h][0] = low_pair(codes0, codes1);
        p->codes[h][1] = high_pair(codes0, codes1);
        p->steps[h][0] = low_pair(steps0, steps1);
        p->steps[h][1] = high_pair(steps0, steps1);
    }
}

// Diagonals `d` to `last`, whose cells the corner depends on lie in blocks
// kFirst to kLast (as first_block and last_block give for n = 29).
template <int kFirst, int kLast>
inline void sweep(const StageColumns (&columns)[kStages], const PairedColumns &paired,
                  const Rows &rows, int &d, int last, Diagonal &back2, Diagonal &back1,
                  Diagonal &cur) {
    // Byte vector h holds lanes 16h to 16h + 15: blocks 2h + 1 and 2h + 2.
    constexpr int kFirstHalf = (kFirst - 1) / 2;
    constexpr int kLastHalf = (kLast - 1) / 2;
    // A run of one block has too little work per diagonal to hide the wait
    // for the diagonal before it through memory, so its neighbours stay in
    // registers; the buffers are still written for the next run. Shifted in
    // at lane 0: column -1, outside, in the first block; in the last, lane 0
    // lies below row 29 after the run's first diagonal, and is not read.
    constexpr bool kInRegisters = kFirst == kLast;
    static_assert(!kInRegisters || kFirst == 1 || kFirst == kBlocks - 1, "a one-block run");
    const lanes edge = kFirst == 1 ? splat(kOutside) : lanes{};
    lanes above[kStages], left[kStages], left_back[kStages];
    if constexpr (kInRegisters) {
        for (int s = 0; s < kStages; s++) {
            above[s] = load(back1[s] + kFirst * kLanes);
            left[s] = load(back1[s] + kFirst * kLanes - 1);
            left_back[s] = load(back2[s] + kFirst * kLanes - 1);
        }
    }
    for (; d <= last; d++) {
        // Zeroed: GCC at -O2 cannot see that each pair read was stored just before.
        bytes row_codes[2], row_steps[2], pair[2] = {};
        for (int h = kFirstHalf; h <= kLastHalf; h++) {
            row_codes[h] = load_bytes(rows.codes + (kRowEnd + 1 - d + h * kBytes));
            row_steps[h] = load_bytes(rows.steps + (kRowEnd - d + h * kBytes));
            const bool low_only = 2 * h + 2 > kLast, high_only = 2 * h + 1 < kFirst;
            if (low_only || high_only) {
                const int side = high_only;
                const bytes codes = side ? high_pair(row_codes[h], row_codes[h])
                                         : low_pair(row_codes[h], row_codes[h]);
                const bytes steps = side ? high_pair(row_steps[h], row_steps[h])
                                         : low_pair(row_steps[h], row_steps[h]);
                pair[h] = costs(paired.codes[h][side], codes) - paired.steps[h][side] - steps;
            }
        }
        for (int s = 0; s < kStages; s++) {
            lanes cost[kBlocks];
            for (int h = kFirstHalf; h <= kLastHalf; h++) {
                const bool low = 2 * h + 1 >= kFirst, high = 2 * h + 2 <= kLast;
                if (!(low && high) && s < 2) {
                    cost[low ? 2 * h + 1 : 2 * h + 2] =
                        s == 0 ? widen_low(pair[h]) : widen_high(pair[h]);
                    continue;
                }
                const bytes c = costs(load_bytes(columns[s].codes + h * kBytes), row_codes[h]) -
                                load_bytes(columns[s].steps + h * kBytes) - row_steps[h];
                if (low) {
                    cost[2 * h + 1] = widen_low(c);
                }
                if (high) {
                    cost[2 * h + 2] = widen_high(c);
                }
            }
            if constexpr (kInRegisters) {
                const lanes v = lane_min(lane_min(left_back[s] + cost[kFirst], above[s]), left[s]);
                memcpy(cur[s] + kFirst * kLanes, &v, sizeof(v));
                left_back[s] = left[s];
                left[s] = from_left(edge, v);
                above[s] = v;
                continue;
            }
            for (int b = kFirst; b <= kLast; b++) {
                const int16_t *up = back1[s] + b * kLanes;
                const lanes v = lane_min(
                    lane_min(load(back2[s] + b * kLanes - 1) + cost[b], load(up)), load(up - 1));
                memcpy(cur[s] + b * kLanes, &v, sizeof(v));
            }
        }
        Diagonal oldest = back2;
        back2 = back1;
        back1 = cur;
        cur = oldest;
    }
}

// The diagonals 1 to 58 in runs with the same blocks.
struct Sweep {
    int last, first_block, last_block;
};
constexpr Sweep kSweeps[] = {{7, 1, 1},  {15, 1, 2}, {23, 1, 3}, {36, 1, 4},
                             {44, 2, 4}, {52, 3, 4}, {58, 4, 4}};

constexpr bool sweeps_fit() {
    int d = 1;
    for (const Sweep &run : kSweeps) {
        for (; d <= run.last; d++) {
            if (first_block(d, kMaxLength) != run.first_block ||
                last_block(d, kMaxLength) != run.last_block) {
                return false;
            }
            for (int h = (run.first_block - 1) / 2; h <= (run.last_block - 1) / 2; h++) {
                const int codes_at = kRowEnd + 1 - d + h * kBytes;
                const int steps_at = kRowEnd - d + h * kBytes;
                if (codes_at < 0 || codes_at + kBytes > static_cast<int>(sizeof(Rows::codes)) ||
                    steps_at < 0 || steps_at + kBytes > static_cast<int>(sizeof(Rows::steps))) {
                    return false;
                }
            }
        }
    }
    return d == 2 * kMaxLength + 1;
}
static_assert(sweeps_fit(), "each run has its diagonals' blocks, and reads inside the rows");

template <size_t... kRun>
inline void sweep_all(const StageColumns (&columns)[kStages], const Rows &rows, Diagonal &back2,
                      Diagonal &back1, Diagonal &cur, std::index_sequence<kRun...>) {
    PairedColumns paired;
    pair_columns(columns, &paired);
    int d = 1;
    (sweep<kSweeps[kRun].first_block, kSweeps[kRun].last_block>(
         columns, paired, rows, d, kSweeps[kRun].last, back2, back1, cur),
     ...);
}

// D(29, 29) of the signature and its two turned copies against the second.
void stage_distances(const uint8_t *first, const uint8_t *second, int distance[kStages]) {
    // Column j's code at padded[s][1 + j]. The turned copies are made lane by
    // lane: zero padding stays padding when turned down, since wrapped to 255
    // it would cost about -230 against every code, and any padded signature
    // would match anything. Turned up it is 1, as written; lanes outside the
    // signature may turn too, since no cell of the corner reads them.
    alignas(16) uint8_t padded[kStages][3 * kBytes] = {};
    memcpy(padded[0] + 2, first, kMaxLength);
    for (int k = 0; k < 3; k++) {
        const bytes code = load_bytes(padded[0] + k * kBytes);
        const bytes down = code == 1 ? kLastCode : code == 0 ? code : code - 1;
        const bytes up = code == kLastCode ? 1 : code + 1;
        memcpy(padded[1] + k * kBytes, &down, sizeof(down));
        memcpy(padded[2] + k * kBytes, &up, sizeof(up));
    }
    StageColumns columns[kStages];
    for (int s = 0; s < kStages; s++) {
        prepare_stage(padded[s], &columns[s]);
    }
    Rows rows;
    prepare_rows(second, &rows);

    // The top row and left column are zero: diagonal 0 is D'(0, 0) = 0.
    alignas(16) int16_t diagonals[3][kStages][kLaneSlots];
    for (auto &diagonal : diagonals) {
        for (auto &stage : diagonal) {
            for (int16_t &cell : stage) {
                cell = kOutside;
            }
        }
    }
    for (int s = 0; s < kStages; s++) {
        diagonals[0][s][kLanes] = 0;
    }
    Diagonal back2 = diagonals[2], back1 = diagonals[0], cur = diagonals[1];
    sweep_all(columns, rows, back2, back1, cur,
              std::make_index_sequence<sizeof(kSweeps) / sizeof(kSweeps[0])>());
    for (int s = 0; s < kStages; s++) {
        distance[s] = back1[s][kLanes + kMaxLength] + columns[s].step_sum + rows.step_sum;
    }
}

// One table alone has no other stage to fill the time a diagonal waits for
// the one before it through memory, so it keeps its diagonals in registers:
// the left neighbours come from lane shifts, not from unaligned loads.
struct RegisterDiagonals {
    lanes above[kBlocks];      // D'_{d-1}; block 0 stays outside
    lanes left[kBlocks];       // D'_{d-1}, each lane holding its left neighbour
    lanes left_back[kBlocks];  // the same of D'_{d-2}
};

template <int kFirst, int kLast>
inline void sweep_in_registers(const StageColumns &columns, const Rows &rows, int &d, int last,
                               RegisterDiagonals *state) {
    constexpr int kFirstHalf = (kFirst - 1) / 2;
    constexpr int kLastHalf = (kLast - 1) / 2;
    // The block after the last takes its left neighbours too, so that it
    // starts right when it joins.
    constexpr int kShifted = kLast + 1 < kBlocks ? kLast + 1 : kBlocks - 1;
    RegisterDiagonals r = *state;
    for (; d <= last; d++) {
        lanes cost[kBlocks];
        for (int h = kFirstHalf; h <= kLastHalf; h++) {
            const bytes c = costs(load_bytes(columns.codes + h * kBytes),
                                  load_bytes(rows.codes + (kRowEnd + 1 - d + h * kBytes))) -
                            load_bytes(columns.steps + h * kBytes) -
                            load_bytes(rows.steps + (kRowEnd - d + h * kBytes));
            if (2 * h + 1 >= kFirst) {
                cost[2 * h + 1] = widen_low(c);
            }
            if (2 * h + 2 <= kLast) {
                cost[2 * h + 2] = widen_high(c);
            }
        }
        for (int b = kFirst; b <= kLast; b++) {
            r.above[b] = lane_min(lane_min(r.left_back[b] + cost[b], r.above[b]), r.left[b]);
        }
        for (int b = kShifted; b >= kFirst; b--) {
            r.left_back[b] = r.left[b];
            r.left[b] = from_left(r.above[b - 1], r.above[b]);
        }
    }
    *state = r;
}

template <size_t... kRun>
inline void sweep_all_in_registers(const StageColumns &columns, const Rows &rows,
                                   RegisterDiagonals *state, std::index_sequence<kRun...>) {
    int d = 1;
    (sweep_in_registers<kSweeps[kRun].first_block, kSweeps[kRun].last_block>(
         columns, rows, d, kSweeps[kRun].last, state),
     ...);
}

// D(29, 29) of two strings of bytes 0 to 18.
int distance(const uint8_t *first, const uint8_t *second) {
    alignas(16) uint8_t padded[3 * kBytes] = {};
    memcpy(padded + 2, first, kMaxLength);
    StageColumns columns;
    prepare_stage(padded, &columns);
    Rows rows;
    prepare_rows(second, &rows);

    // Diagonal 0 is D'(0, 0) = 0; diagonal -1 is all outside.
    RegisterDiagonals state;
    for (int b = 0; b < kBlocks; b++) {
        state.above[b] = state.left[b] = state.left_back[b] = splat(kOutside);
    }
    state.above[1][0] = 0;
    state.left[1] = from_left(state.above[0], state.above[1]);
    sweep_all_in_registers(columns, rows, &state,
                           std::make_index_sequence<sizeof(kSweeps) / sizeof(kSweeps[0])>());
    return state.above[1 + kMaxLength / kLanes][kMaxLength % kLanes] + columns.step_sum +
           rows.step_sum;
}

}  // namespace codes

inline int scaled(int distance, int n) {
    return distance * 100 / n;
}

inline int min2(int a, int b) {
    return a < b ? a : b;
}

// Index of the first byte that is no direction code (above 18), or -1.
int first_non_code(const uint8_t *signature) {
    // Two loads cover the 29 bytes; the byte-wise search only finds the index.
    const codes::bytes above =
        (codes::load_bytes(signature) > kLastCode) |
        (codes::load_bytes(signature + kMaxLength - codes::kBytes) > kLastCode);
    uint64_t words[2];
    memcpy(words, &above, sizeof(words));
    if ((words[0] | words[1]) == 0) {
        return -1;
    }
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
    if (n == kMaxLength) {
        // Whole signatures of codes and padding take the byte lanes. The
        // copies make the check hold for the bytes that are scored.
        uint8_t a[kMaxLength], b[kMaxLength];
        memcpy(a, first, sizeof(a));
        memcpy(b, second, sizeof(b));
        if (first_non_code(a) < 0 && first_non_code(b) < 0) {
            return scaled(codes::distance(a, b), n);
        }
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

    int distance[codes::kStages];
    codes::stage_distances(first, second, distance);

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
