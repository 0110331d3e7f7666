// SPDX-License-Identifier: Apache-2.0
// Signatures drawn: the path a signature describes, in the terminal or as
// SVG, two of them overlaid with the alignment the best stage found, and a
// heat map of the scores of every pair.
#ifndef KIVTS_TOOLS_PICTURES_DRAW_H
#define KIVTS_TOOLS_PICTURES_DRAW_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/device/signature.h"

namespace tsctl {

// The path in a grid of characters, scaled to fit: S the start, E the end,
// * the way between.
std::string draw_text(const std::vector<point> &path, int columns, int rows);

// What became of one code of a signature in the best stage's alignment.
enum class aligned : uint8_t { matched, replaced, skipped };

struct alignment {
    int stage;                   // 0, 1 or 2: the best of the three
    std::vector<aligned> first;  // per code of the first signature
    std::vector<aligned> second;
};

// The alignment of the best stage, traced back through the literal table of
// the edit distance (the stages turn the first signature as the module does).
alignment align(const std::vector<uint8_t> &first, const std::vector<uint8_t> &second);

// One signature as SVG; two overlaid from a common start, with the scores and
// the alignment marked.
std::string svg_of(const std::vector<uint8_t> &signature);
std::string svg_of_match(const std::vector<uint8_t> &first, const std::vector<uint8_t> &second,
                         const int stages[3], int score);

// The scores of every pair as a heat map.
std::string svg_of_matrix(const std::vector<std::string> &names,
                          const std::vector<std::vector<int>> &scores);

// What tune found: the match scores of the genuine and the impostor pairs,
// and for each acceptance score 0 to 100 the share of impostors accepted
// and of genuine pairs rejected.
struct tune_curves {
    std::vector<int> genuine, impostor;
    double accepted[101], rejected[101];
    int recommended;  // -1: none
    int no_impostor;  // the lowest score that accepts no impostor; -1: none
};

// Both distributions and both rates against the score.
std::string svg_of_tune(const tune_curves &t);

}  // namespace tsctl

#endif
