// SPDX-License-Identifier: Apache-2.0
// show and match: one signature drawn, two scored and overlaid, or every
// pair of a folder's signatures scored.
#include "tools/pictures/verbs.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "match/match.h"
#include "shared/text.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/log.h"
#include "tools/pictures/draw.h"

namespace tsctl {

namespace {

// A name in at most `most` columns: a longer one keeps its start and its
// end around "...", where the names of one folder tend to differ.
std::string column(const std::string &name, size_t most) {
    const std::string shown = kivts_shared::printable(name);
    std::vector<std::string> chars;
    for (unsigned char ch : shown) {
        if ((ch & 0xc0) == 0x80 && !chars.empty()) {
            chars.back() += static_cast<char>(ch);
        } else {
            chars.emplace_back(1, static_cast<char>(ch));
        }
    }
    if (chars.size() <= most) {
        return shown;
    }
    const size_t head = (most - 3) / 2, tail = most - 3 - head;
    std::string out;
    for (size_t i = 0; i < head; i++) {
        out += chars[i];
    }
    out += "...";
    for (size_t i = chars.size() - tail; i < chars.size(); i++) {
        out += chars[i];
    }
    return out;
}

// The columns a printable text takes (a UTF-8 sequence one).
size_t columns_of(const std::string &shown) {
    size_t n = 0;
    for (unsigned char ch : shown) {
        n += (ch & 0xc0) != 0x80;
    }
    return n;
}

std::string padded_left(const std::string &shown, size_t width) {
    const size_t n = columns_of(shown);
    return n < width ? std::string(width - n, ' ') + shown : shown;
}

std::string padded_right(const std::string &shown, size_t width) {
    const size_t n = columns_of(shown);
    return n < width ? shown + std::string(width - n, ' ') : shown;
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
    } else if (opt.svg != "-") {
        // Every name whole up to 24 columns, each score under its column's name.
        constexpr size_t kNameMost = 24;
        std::vector<std::string> shown;
        size_t rows_width = strlen("first \\ second");
        for (const std::string &name : p.matrix_names) {
            shown.push_back(column(name, kNameMost));
            rows_width = std::max(rows_width, columns_of(shown.back()));
        }
        std::string head = padded_right("first \\ second", rows_width);
        for (const std::string &name : shown) {
            head += "  " + padded_left(name, std::max<size_t>(3, columns_of(name)));
        }
        printf("%s\n", head.c_str());
        for (size_t i = 0; i < n; i++) {
            std::string line = padded_right(shown[i], rows_width);
            for (size_t j = 0; j < n; j++) {
                line += "  " + padded_left(std::to_string(scores[i][j]),
                                           std::max<size_t>(3, columns_of(shown[j])));
            }
            printf("%s\n", line.c_str());
        }
        printf("match score 0 to 100, higher is closer\n");
    }
    if (!opt.svg.empty()) {
        const std::string svg = svg_of_matrix(p.matrix_names, scores);
        if (!write_output(opt.svg, svg)) {
            return kExitOutput;
        }
    }
    return kExitOk;
}

}  // namespace

int run_show(const options &opt, const run_plan &p) {
    const std::vector<point> path = signature_path(p.args.bytes);
    if (opt.json) {
        // The path's points from the start, one unit step a code.
        // Three decimals: the library prints a double's shortest form.
        auto rounded = [](double v) { return round(v * 1000) / 1000 + 0.0; };
        json points = json::array();
        for (const point &pt : path) {
            points.push_back({rounded(pt.x), rounded(pt.y)});
        }
        const json j = {{"signature", byte_list(p.args.bytes)}, {"points", points}};
        printf("%s\n", json_line(j).c_str());
    } else if (opt.svg != "-") {
        printf("%s", draw_text(path, 61, 25).c_str());
        printf(
            "S start, E end; code 1 drawn pointing right, each next code 20 degrees\n"
            "counter-clockwise (the driver does not define where code 1 points)\n");
    }
    if (!opt.svg.empty()) {
        const std::string svg = svg_of(p.args.bytes);
        if (!write_output(opt.svg, svg)) {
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
        if (!write_output(opt.svg, svg)) {
            return kExitOutput;
        }
    }
    if (opt.json) {
        const json j = {{"stages", stages}, {"score", score}};
        printf("%s\n", json_line(j).c_str());
    } else if (opt.svg != "-") {
        for (size_t i = 0; i < stages.size(); i++) {
            printf("stage %zu  %d\n", i + 1, stages[i]);
        }
        printf("score    %d\n", score);
        printf("a stage is a distance, lower is closer; the score is 0 to 100, higher is closer\n");
    }
    return kExitOk;
}

}  // namespace tsctl
