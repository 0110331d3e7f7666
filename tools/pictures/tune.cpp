// SPDX-License-Identifier: Apache-2.0
// tune: which match score a service should accept. Every ordered pair of a
// folder's signatures is scored with the module's own match score; pairs
// from one folder (one gesture, or one person) are genuine, pairs across
// folders impostors. For each acceptance score the share of impostors it
// lets through and of genuine pairs it turns away; the score where the two
// are equal is recommended, where the samples are enough to say anything.
#include <stdio.h>

#include <algorithm>

#include "shared/text.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/log.h"
#include "tools/pictures/draw.h"
#include "tools/pictures/verbs.h"

namespace tsctl {

namespace {

constexpr size_t kSamplesMin = 5;  // a folder's signatures, for a rate worth saying
constexpr int kScores = 101;       // acceptance scores 0 to 100

using match_fn = int (*)(const uint8_t *, const uint8_t *, const void *, const void *);

struct tally {
    size_t impostors_accepted[kScores] = {};  // impostor pairs scoring at least the score
    size_t genuine_rejected[kScores] = {};    // genuine pairs scoring below it
};

// a/na against b/nb, exactly: the difference of the two shares, times na*nb.
long long share_gap(size_t a, size_t na, size_t b, size_t nb) {
    const long long gap = static_cast<long long>(a) * static_cast<long long>(nb) -
                          static_cast<long long>(b) * static_cast<long long>(na);
    return gap < 0 ? -gap : gap;
}

std::string percent(size_t part, size_t whole) {
    char text[16];
    snprintf(text, sizeof(text), "%.1f%%", whole == 0 ? 0.0 : 100.0 * part / whole);
    return text;
}

int median(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int run_tune(const options &opt, const run_plan &p, loaded_module &m) {
    auto match = reinterpret_cast<match_fn>(
        m.symbol("synaptics_touchscreen_user_define_gesture_GetMatchScore"));
    if (match == nullptr) {
        say("the module exports no match score");
        return kExitModule;
    }
    const size_t n = p.signatures.size();
    std::vector<size_t> per_folder(p.tune_folders.size(), 0);
    for (size_t f : p.folder_of) {
        per_folder[f]++;
    }
    tune_curves curves = {};
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            if (i == j) {
                continue;
            }
            const int score =
                match(p.signatures[i].data(), p.signatures[j].data(), nullptr, nullptr);
            // The module logs each call: let go of its lines as they come.
            take_log();
            (p.folder_of[i] == p.folder_of[j] ? curves.genuine : curves.impostor).push_back(score);
        }
    }
    const size_t genuine = curves.genuine.size(), impostors = curves.impostor.size();
    tally t;
    for (int s = 0; s < kScores; s++) {
        for (int v : curves.impostor) {
            t.impostors_accepted[s] += v >= s;
        }
        for (int v : curves.genuine) {
            t.genuine_rejected[s] += v < s;
        }
        curves.accepted[s] =
            impostors ? static_cast<double>(t.impostors_accepted[s]) / impostors : 0;
        curves.rejected[s] = genuine ? static_cast<double>(t.genuine_rejected[s]) / genuine : 0;
    }

    // Too few to say anything: one folder, or a folder under the minimum.
    std::string too_few;
    if (p.tune_folders.size() < 2) {
        too_few = p.tune_folders.empty() ? "no folder of signatures"
                                         : "one folder: no impostor pairs to score";
    }
    for (size_t f = 0; f < per_folder.size() && too_few.empty(); f++) {
        if (per_folder[f] < kSamplesMin) {
            too_few = "folder " + kivts_shared::printable(p.tune_folders[f]) + " holds " +
                      std::to_string(per_folder[f]) + " signature" +
                      (per_folder[f] == 1 ? "" : "s") + ", under the " +
                      std::to_string(kSamplesMin) + " a folder needs";
        }
    }

    // The equal-error score. Where some scores accept no impostor and reject
    // no genuine pair, the middle of them (the most margin either way);
    // otherwise where the shares cross: the first score whose impostors'
    // share is at most the genuine one's, or the score before it, whichever
    // is nearer, the lower of the larger shares on a tie.
    int equal = -1, run_from = -1, run_to = -1;
    if (too_few.empty()) {
        for (int s = 0; s < kScores; s++) {
            if (t.impostors_accepted[s] == 0 && t.genuine_rejected[s] == 0) {
                run_from = run_from < 0 ? s : run_from;
                run_to = s;
            }
        }
        if (run_from >= 0) {
            equal = (run_from + run_to) / 2;
        } else {
            auto gap = [&](int s) {
                return share_gap(t.impostors_accepted[s], impostors, t.genuine_rejected[s],
                                 genuine);
            };
            auto larger = [&](int s) { return std::max(curves.accepted[s], curves.rejected[s]); };
            int cross = 0;
            while (cross < kScores - 1 && curves.accepted[cross] > curves.rejected[cross]) {
                cross++;
            }
            equal = cross;
            if (cross > 0 && (gap(cross - 1) < gap(cross) || (gap(cross - 1) == gap(cross) &&
                                                              larger(cross - 1) < larger(cross)))) {
                equal = cross - 1;
            }
        }
    }
    const bool separates =
        equal >= 0 && t.impostors_accepted[equal] == 0 && t.genuine_rejected[equal] == 0;
    int no_impostor = -1;
    for (int s = 0; s < kScores && impostors > 0; s++) {
        if (t.impostors_accepted[s] == 0) {
            no_impostor = s;
            break;
        }
    }
    curves.recommended = equal;
    curves.no_impostor = too_few.empty() ? no_impostor : -1;

    if (opt.json) {
        json folders = json::array(), rates = json::array();
        for (size_t f = 0; f < p.tune_folders.size(); f++) {
            folders.push_back({{"name", p.tune_folders[f]}, {"signatures", per_folder[f]}});
        }
        for (int s = 0; s < kScores; s++) {
            rates.push_back({{"score", s},
                             {"impostors_accepted", t.impostors_accepted[s]},
                             {"genuine_rejected", t.genuine_rejected[s]}});
        }
        json answer = {{"folders", folders},
                       {"genuine_pairs", genuine},
                       {"impostor_pairs", impostors},
                       {"rates", rates}};
        answer["too_few"] = too_few.empty() ? json(nullptr) : json(too_few);
        answer["equal_error"] = equal < 0 ? json(nullptr) : json(equal);
        answer["separates"] = separates;
        answer["no_impostor"] = curves.no_impostor < 0 ? json(nullptr) : json(curves.no_impostor);
        printf("%s\n", json_line(answer).c_str());
    } else if (opt.svg != "-") {
        printf(
            "%zu folders, %zu signatures: %zu genuine pairs, %zu impostor pairs (each ordered "
            "pair of two signatures)\n",
            p.tune_folders.size(), n, genuine, impostors);
        printf("%5s  %18s  %16s\n", "score", "impostors accepted", "genuine rejected");
        for (int s = 0; s < kScores; s++) {
            printf("%5d  %18s  %16s\n", s, percent(t.impostors_accepted[s], impostors).c_str(),
                   percent(t.genuine_rejected[s], genuine).c_str());
        }
        if (genuine > 0) {
            printf("genuine scores %d..%d (median %d)",
                   *std::min_element(curves.genuine.begin(), curves.genuine.end()),
                   *std::max_element(curves.genuine.begin(), curves.genuine.end()),
                   median(curves.genuine));
        }
        if (impostors > 0) {
            printf("%simpostor scores %d..%d (median %d)", genuine > 0 ? "; " : "",
                   *std::min_element(curves.impostor.begin(), curves.impostor.end()),
                   *std::max_element(curves.impostor.begin(), curves.impostor.end()),
                   median(curves.impostor));
        }
        printf("\n");
        if (!too_few.empty()) {
            printf("too few samples to recommend a score: %s\n", too_few.c_str());
        } else if (separates) {
            printf(
                "recommended: %d, the middle of the scores %d to %d, each accepting no "
                "impostor and rejecting no genuine pair\n",
                equal, run_from, run_to);
        } else {
            printf(
                "the data does not separate: no score accepts every genuine pair and no "
                "impostor; at the equal-error score %d, %s of impostors are accepted and %s "
                "of genuine pairs rejected (an equal error rate of about %.1f%%)\n",
                equal, percent(t.impostors_accepted[equal], impostors).c_str(),
                percent(t.genuine_rejected[equal], genuine).c_str(),
                50.0 * (curves.accepted[equal] + curves.rejected[equal]));
        }
        if (too_few.empty() && no_impostor >= 0) {
            printf("lowest score accepting no impostor: %d (%s of genuine pairs rejected)\n",
                   no_impostor, percent(t.genuine_rejected[no_impostor], genuine).c_str());
        } else if (too_few.empty()) {
            printf("no score accepts no impostor: an impostor pair scores 100\n");
        }
    }
    if (!opt.svg.empty() && !write_output(opt.svg, svg_of_tune(curves))) {
        return kExitOutput;
    }
    return separates ? kExitOk : kExitFailed;
}

}  // namespace tsctl
