// SPDX-License-Identifier: Apache-2.0
// The match score exactly as the algorithm is written: one 30-cell cost row,
// step costs recomputed in every cell, the left column re-summed for every
// row. Obviously correct and slow; the shipped code must agree bit for bit.
#ifndef KIVTS_SHARED_MATCH_REFERENCE_H
#define KIVTS_SHARED_MATCH_REFERENCE_H

#include <stdint.h>

#include <log/log.h>

namespace reference {

inline int ReplaceCost(uint8_t a, uint8_t b) {
    if (a == 48) {
        int k = b - 48;
        return k <= 10 ? k : 20 - k;
    }
    if (b == 48) {
        int k = a - 48;
        return k <= 10 ? k : 20 - k;
    }
    int d = a - b;
    if (d < 0) {
        d = -d;
    }
    return d <= 10 ? d : 18 - d;
}

inline int Step(const uint8_t *s, int k) {
    return k == 1 ? 2 : 2 + ReplaceCost(s[k - 1], s[k - 2]);
}

inline int Least(int a, int b, int c) {
    int m = a;
    if (b < m) {
        m = b;
    }
    if (c < m) {
        m = c;
    }
    return m;
}

inline int GetScore(const uint8_t *first, const uint8_t *second, int n) {
    int row[30] = {0};
    for (int j = 1; j <= n; j++) {
        row[j] = row[j - 1] + Step(first, j);
    }
    for (int i = 1; i <= n; i++) {
        int left_before = 0;  // D(i-1, 0), summed afresh
        for (int t = 1; t <= i - 1; t++) {
            left_before += Step(second, t);
        }
        int left = 0;  // D(i, 0), summed afresh
        for (int t = 1; t <= i; t++) {
            left += Step(second, t);
        }
        int carried = left_before;
        row[0] = left;
        for (int j = 1; j <= n; j++) {
            int above = row[j];
            int value = Least(carried + ReplaceCost(first[j - 1], second[i - 1]),
                              above + Step(second, i), row[j - 1] + Step(first, j));
            carried = above;
            row[j] = value;
        }
    }
    return row[n] * 100 / n;
}

// The score of the best stage: 100 at 60 or below, 0 above 160.
inline int FinalScore(int s1, int s2, int s3) {
    int e = Least(s1, s2, s3) - 60;
    if (e > 100) {
        return 0;
    }
    if (e < 0) {
        return 100;
    }
    return 100 - e;
}

inline int MatchScore(const uint8_t *first, const uint8_t *second) {
    uint8_t turned[29];
    int s1 = GetScore(first, second, 29);
    __android_log_print(6, "syna-gesture", "Score after 1st stage: %d\n", s1);
    for (int i = 0; i < 29; i++) {
        turned[i] = first[i] == 1 ? 18 : static_cast<uint8_t>(first[i] - 1);
    }
    int s2 = GetScore(turned, second, 29);
    __android_log_print(6, "syna-gesture", "Score after 2nd stage: %d\n", s2);
    for (int i = 0; i < 29; i++) {
        turned[i] = first[i] == 18 ? 1 : static_cast<uint8_t>(first[i] + 1);
    }
    int s3 = GetScore(turned, second, 29);
    __android_log_print(6, "syna-gesture", "Score after 3rd stage: %d\n", s3);
    int score = FinalScore(s1, s2, s3);
    __android_log_print(6, "syna-gesture", "Final Score: %d\n", score);
    return score;
}

// The three stage scores as the module computes them: the literal algorithm,
// except that a zero byte stays zero when the first signature turns down.
// (The module refuses bytes above 18 before any stage.)
inline void StagesKeepingPadding(const uint8_t *first, const uint8_t *second, int stage[3]) {
    uint8_t down[29], up[29];
    for (int i = 0; i < 29; i++) {
        down[i] = first[i] == 0 ? 0 : first[i] == 1 ? 18 : static_cast<uint8_t>(first[i] - 1);
        up[i] = first[i] == 18 ? 1 : static_cast<uint8_t>(first[i] + 1);
    }
    stage[0] = GetScore(first, second, 29);
    stage[1] = GetScore(down, second, 29);
    stage[2] = GetScore(up, second, 29);
}

}  // namespace reference

#endif
