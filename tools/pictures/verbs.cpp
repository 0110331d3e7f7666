// SPDX-License-Identifier: Apache-2.0
// show and match: one signature drawn, two scored and overlaid, or every
// pair of a folder's signatures scored.
#include "tools/pictures/verbs.h"

#include <stdio.h>

#include "match/match.h"
#include "shared/text.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/log.h"
#include "tools/pictures/draw.h"

namespace tsctl {

namespace {

// A file's name, printable, cut to a column's width at a character's end.
std::string column(const std::string &name, size_t width) {
    std::string shown = kivts_shared::printable(name);
    if (shown.size() > width) {
        size_t end = width;
        while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xc0) == 0x80) {
            end--;
        }
        shown.resize(end);
    }
    return shown;
}

// Every pair of a folder's signatures: a table, and with --svg a heat map.
int run_matrix(const options &opt, const run_plan &p,
               int (*match)(const uint8_t *, const uint8_t *, const void *, const void *)) {
    const size_t n = p.signatures.size();
    std::vector<std::vector<int>> scores(n, std::vector<int>(n, 0));
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            scores[i][j] = match(p.signatures[i].data(), p.signatures[j].data(), nullptr, nullptr);
            // What the module logged of the call goes now, not at the end:
            // the memory stays the same for any number of pairs.
            take_log();
        }
    }
    if (opt.json) {
        std::vector<std::string> names;
        for (const std::string &name : p.matrix_names) {
            names.push_back(kivts_shared::printable(name));
        }
        const json j = {{"files", names}, {"scores", scores}};
        printf("%s\n", json_line(j).c_str());
    } else {
        printf("%-20s", "first \\ second");
        for (const std::string &name : p.matrix_names) {
            printf(" %6s", column(name, 6).c_str());
        }
        printf("\n");
        for (size_t i = 0; i < n; i++) {
            printf("%-20s", column(p.matrix_names[i], 20).c_str());
            for (int v : scores[i]) {
                printf(" %6d", v);
            }
            printf("\n");
        }
    }
    if (!opt.svg.empty()) {
        const std::string svg = svg_of_matrix(p.matrix_names, scores);
        if (!write_output(opt.svg, {svg.begin(), svg.end()})) {
            return kExitOutput;
        }
    }
    return kExitOk;
}

}  // namespace

int run_show(const options &opt, const run_plan &p) {
    const std::vector<point> path = signature_path(p.args.bytes);
    printf("%s", draw_text(path, 61, 25).c_str());
    printf(
        "S start, E end; code 1 drawn pointing right, each next code 20 degrees\n"
        "counter-clockwise (the driver does not define where code 1 points)\n");
    if (!opt.svg.empty()) {
        const std::string svg = svg_of(p.args.bytes);
        if (!write_output(opt.svg, {svg.begin(), svg.end()})) {
            return kExitOutput;
        }
    }
    return kExitOk;
}

// The stage scores come from the module's exported GetScore on the stage
// inputs, turned as the match score turns them; the score from the match
// score itself. The tool took only direction codes, so all three stages run.
int run_match(const options &opt, const run_plan &p, loaded_module &m) {
    using match_fn = int (*)(const uint8_t *, const uint8_t *, const void *, const void *);
    using score_fn = int (*)(const uint8_t *, const uint8_t *, int);
    auto match = reinterpret_cast<match_fn>(
        m.symbol("synaptics_touchscreen_user_define_gesture_GetMatchScore"));
    auto get_score = reinterpret_cast<score_fn>(m.symbol("GetScore"));
    if (match == nullptr || get_score == nullptr) {
        say("the module exports no match score");
        return kExitModule;
    }
    if (!p.signatures.empty()) {
        return run_matrix(opt, p, match);
    }
    const std::vector<uint8_t> &first = p.args.bytes;
    std::vector<uint8_t> down(first.size()), up(first.size());
    for (size_t i = 0; i < first.size(); i++) {
        down[i] = kivts::turned_down(first[i]);
        up[i] = kivts::turned_up(first[i]);
    }
    const int n = static_cast<int>(kivts::kSignatureLength);
    const uint8_t *second = p.args.second.data();
    const std::vector<int> stages = {get_score(first.data(), second, n),
                                     get_score(down.data(), second, n),
                                     get_score(up.data(), second, n)};
    const int score = match(first.data(), second, nullptr, nullptr);
    take_log();
    if (!opt.svg.empty()) {
        const int stage_scores[3] = {stages[0], stages[1], stages[2]};
        const std::string svg = svg_of_match(first, p.args.second, stage_scores, score);
        if (!write_output(opt.svg, {svg.begin(), svg.end()})) {
            return kExitOutput;
        }
    }
    if (opt.json) {
        const json j = {{"stages", stages}, {"score", score}};
        printf("%s\n", json_line(j).c_str());
    } else {
        for (size_t i = 0; i < stages.size(); i++) {
            printf("stage %zu  %d\n", i + 1, stages[i]);
        }
        printf("score    %d\n", score);
    }
    return kExitOk;
}

}  // namespace tsctl
