// SPDX-License-Identifier: Apache-2.0
#include "tools/pictures/draw.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "match/match.h"
#include "shared/match_reference.h"
#include "shared/text.h"

namespace tsctl {
namespace {

// Two lines, each short enough for the drawing's width at 12 pixels a letter
// height (about 7 pixels a letter).
constexpr char kLegend[] =
    "code 1 drawn pointing east, each next code 20 degrees counter-clockwise;";
constexpr char kLegendMore[] =
    "the driver does not define where code 1 points; the shape does not depend on it";
constexpr double kSvgWidth = 580;

struct box {
    double left, right, bottom, top;
};

box bounds(const std::vector<std::vector<point>> &paths) {
    box b = {0, 0, 0, 0};
    for (const auto &path : paths) {
        for (const point &p : path) {
            b.left = std::min(b.left, p.x);
            b.right = std::max(b.right, p.x);
            b.bottom = std::min(b.bottom, p.y);
            b.top = std::max(b.top, p.y);
        }
    }
    return b;
}

std::string number(double v) {
    char text[32];
    snprintf(text, sizeof(text), "%.2f", v);
    return text;
}

// The drawing area of an SVG: paths scaled into a square of `size` pixels
// below a header of `header` pixels.
struct canvas {
    box b;
    double size, margin, header;
    double scale() const {
        const double extent = std::max({b.right - b.left, b.top - b.bottom, 1.0});
        return (size - 2 * margin) / extent;
    }
    double x(double v) const { return margin + (v - b.left) * scale(); }
    double y(double v) const { return header + margin + (b.top - v) * scale(); }
};

std::string polyline(const canvas &c, const std::vector<point> &path, const char *color) {
    std::string points;
    for (const point &p : path) {
        points += number(c.x(p.x)) + "," + number(c.y(p.y)) + " ";
    }
    return "<polyline fill=\"none\" stroke=\"" + std::string(color) +
           "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
}

std::string dot(const canvas &c, const point &p, const char *color, double r) {
    return "<circle cx=\"" + number(c.x(p.x)) + "\" cy=\"" + number(c.y(p.y)) + "\" r=\"" +
           number(r) + "\" fill=\"" + color + "\"/>\n";
}

// Any text as XML character data: printable first, which leaves no byte
// XML cannot hold (control bytes, bytes that are not UTF-8, non-characters),
// then the markup characters as entities.
// Text already printable, as XML text.
std::string xml_text(const std::string &shown) {
    std::string data;
    for (char ch : shown) {
        data += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
    }
    return data;
}

// `extra` adds attributes: an anchor, a fill, a rotation.
std::string shown_text_at(double x, double y, const std::string &shown,
                          const std::string &extra = "") {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" font-family=\"sans-serif\" font-size=\"12\"" + extra + ">" + xml_text(shown) +
           "</text>\n";
}

std::string text_at(double x, double y, const std::string &text, const std::string &extra = "") {
    return shown_text_at(x, y, kivts_shared::printable(text), extra);
}

// The characters of a printable text (UTF-8 sequences whole).
std::vector<std::string> characters(const std::string &shown) {
    std::vector<std::string> out;
    for (unsigned char ch : shown) {
        if ((ch & 0xc0) == 0x80 && !out.empty()) {
            out.back() += static_cast<char>(ch);
        } else {
            out.emplace_back(1, static_cast<char>(ch));
        }
    }
    return out;
}

// A file's name in at most `most` characters: a longer one keeps its start
// and its end around an ellipsis, where names of one folder tend to differ.
std::string shortened(const std::string &name, size_t most) {
    const std::vector<std::string> chars = characters(kivts_shared::printable(name));
    std::string out;
    if (chars.size() <= most) {
        for (const std::string &c : chars) {
            out += c;
        }
        return out;
    }
    const size_t head = (most - 1) / 2, tail = most - 1 - head;
    for (size_t i = 0; i < head; i++) {
        out += chars[i];
    }
    out += "\u2026";
    for (size_t i = chars.size() - tail; i < chars.size(); i++) {
        out += chars[i];
    }
    return out;
}

std::string svg_open(double width, double height) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) +
           " " + number(height) + "\">\n<rect width=\"100%\" height=\"100%\" " +
           "fill=\"white\"/>\n";
}

const char *mark_color(aligned a) {
    return a == aligned::matched ? "green" : a == aligned::replaced ? "orange" : "red";
}

// The literal table of one stage, D(i, j) over the second string (rows) and
// the first (columns), for tracing back.
std::vector<std::vector<int>> table(const std::vector<uint8_t> &first,
                                    const std::vector<uint8_t> &second) {
    const int n = static_cast<int>(first.size());
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(n + 1, 0));
    for (int j = 1; j <= n; j++) {
        d[0][j] = d[0][j - 1] + reference::Step(first.data(), j);
    }
    for (int i = 1; i <= n; i++) {
        d[i][0] = d[i - 1][0] + reference::Step(second.data(), i);
        for (int j = 1; j <= n; j++) {
            d[i][j] = reference::Least(
                d[i - 1][j - 1] + reference::ReplaceCost(first[j - 1], second[i - 1]),
                d[i - 1][j] + reference::Step(second.data(), i),
                d[i][j - 1] + reference::Step(first.data(), j));
        }
    }
    return d;
}

}  // namespace

std::string draw_text(const std::vector<point> &path, int columns, int rows) {
    std::vector<std::string> grid(static_cast<size_t>(rows), std::string(columns, ' '));
    const box b = bounds({path});
    // A character is about twice as tall as it is wide.
    const double sx = (columns - 1) / std::max(b.right - b.left, 1.0);
    const double sy = (rows - 1) / std::max(b.top - b.bottom, 1.0);
    const double s = std::min(sx / 2, sy);
    auto cell = [&](const point &p, int *c, int *r) {
        *c = static_cast<int>(lround((p.x - b.left) * s * 2));
        *r = static_cast<int>(lround((b.top - p.y) * s));
    };
    for (size_t k = 1; k < path.size(); k++) {
        // Enough points along the step that no cell of it is left out.
        for (int t = 0; t <= 16; t++) {
            const point p = {path[k - 1].x + (path[k].x - path[k - 1].x) * t / 16,
                             path[k - 1].y + (path[k].y - path[k - 1].y) * t / 16};
            int c = 0, r = 0;
            cell(p, &c, &r);
            grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = '*';
        }
    }
    int c = 0, r = 0;
    cell(path.back(), &c, &r);
    grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = 'E';
    cell(path.front(), &c, &r);
    grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = 'S';
    std::string out;
    for (std::string &line : grid) {
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
        out.pop_back();
    }
    return out;
}

alignment align(const std::vector<uint8_t> &first, const std::vector<uint8_t> &second) {
    const size_t n = std::min(first.size(), second.size());
    std::vector<uint8_t> stages[3] = {
        std::vector<uint8_t>(first.begin(), first.begin() + n), {}, {}};
    for (size_t i = 0; i < n; i++) {
        stages[1].push_back(kivts::turned_down(first[i]));
        stages[2].push_back(kivts::turned_up(first[i]));
    }
    const std::vector<uint8_t> rows(second.begin(), second.begin() + n);
    alignment a = {0, std::vector<aligned>(n, aligned::skipped),
                   std::vector<aligned>(n, aligned::skipped)};
    int best = 0;
    std::vector<std::vector<int>> best_table;
    for (int s = 0; s < 3; s++) {
        std::vector<std::vector<int>> d = table(stages[s], rows);
        if (s == 0 || d[n][n] < best) {
            best = d[n][n];
            best_table = d;
            a.stage = s;
        }
    }
    const std::vector<uint8_t> &cols = stages[a.stage];
    size_t i = n, j = n;
    while (i > 0 && j > 0) {
        const int cost = reference::ReplaceCost(cols[j - 1], rows[i - 1]);
        if (best_table[i][j] == best_table[i - 1][j - 1] + cost) {
            const aligned kind = cost == 0 ? aligned::matched : aligned::replaced;
            a.first[j - 1] = kind;
            a.second[i - 1] = kind;
            i--;
            j--;
        } else if (best_table[i][j] ==
                   best_table[i - 1][j] + reference::Step(rows.data(), static_cast<int>(i))) {
            i--;  // the second's code is skipped
        } else {
            j--;
        }
    }
    return a;
}

namespace {

// The start marked by a ring and "start", the end by a dot and "end" (below
// it, so that a closed path's two marks stay apart).
std::string ends(const canvas &c, const std::vector<point> &path, const char *color) {
    const point &s = path.front(), &e = path.back();
    return "<circle cx=\"" + number(c.x(s.x)) + "\" cy=\"" + number(c.y(s.y)) +
           "\" r=\"6\" fill=\"none\" stroke=\"" + color + "\" stroke-width=\"2\"/>\n" +
           dot(c, e, color, 4) + text_at(c.x(s.x) + 9, c.y(s.y) - 7, "start") +
           text_at(c.x(e.x) + 9, c.y(e.y) + 16, "end");
}

}  // namespace

std::string svg_of(const std::vector<uint8_t> &signature) {
    const std::vector<point> path = signature_path(signature);
    const canvas c = {bounds({path}), 400, 20, 48};
    return svg_open(kSvgWidth, 448) + text_at(10, 18, kLegend) + text_at(10, 36, kLegendMore) +
           polyline(c, path, "black") + ends(c, path, "blue") + "</svg>\n";
}

std::string svg_of_match(const std::vector<uint8_t> &first, const std::vector<uint8_t> &second,
                         const int stages[3], int score) {
    const std::vector<point> a = signature_path(first), b = signature_path(second);
    const canvas c = {bounds({a, b}), 400, 20, 100};
    const alignment al = align(first, second);
    std::string out =
        svg_open(kSvgWidth, 500) + text_at(10, 18, kLegend) + text_at(10, 36, kLegendMore);
    out += text_at(10, 54,
                   "stages " + std::to_string(stages[0]) + ", " + std::to_string(stages[1]) + ", " +
                       std::to_string(stages[2]) + "; score " + std::to_string(score) +
                       "; best stage " + std::to_string(al.stage + 1));
    out += text_at(
        10, 72, "a stage is a distance, lower is closer; the score is 0 to 100, higher is closer");
    out += text_at(10, 90,
                   "first blue, second black; codes matched green, replaced orange, skipped red");
    out += polyline(c, a, "blue") + polyline(c, b, "black");
    // A code's mark sits at the end of its step.
    auto marks = [&](const std::vector<uint8_t> &sig, const std::vector<point> &path,
                     const std::vector<aligned> &kinds) {
        size_t vertex = 0;
        for (size_t k = 0; k < sig.size() && k < kinds.size(); k++) {
            vertex += sig[k] != 0;
            out += dot(c, path[vertex], mark_color(kinds[k]), 2.5);
        }
    };
    marks(first, a, al.first);
    marks(second, b, al.second);
    return out + dot(c, a.front(), "blue", 5) +
           text_at(c.x(a.front().x) + 9, c.y(a.front().y) - 7, "start") + "</svg>\n";
}

std::string svg_of_tune(const tune_curves &t) {
    // The plot: score 0 to 100 across, a share 0 to 1 up.
    const double left = 60, top = 70, width = 600, height = 300;
    auto x = [&](double score) { return left + score * width / 100; };
    auto y = [&](double share) { return top + height - share * height; };
    std::string out = svg_open(left + width + 40, top + height + 60);
    out += text_at(10, 18, "match scores of genuine pairs (green) and impostor pairs (red), each");
    out += text_at(10, 34, "as a share of its pairs in bins of 5; lines: impostors accepted (red)");
    out += text_at(10, 50, "and genuine rejected (green) at each acceptance score");
    // Bins of five scores, the last holding 100 alone.
    constexpr int kBins = 21;
    auto bins = [&](const std::vector<int> &scores) {
        std::vector<double> share(kBins, 0.0);
        for (int s : scores) {
            share[static_cast<size_t>(std::clamp(s, 0, 100) / 5)] += 1.0;
        }
        for (double &v : share) {
            v = scores.empty() ? 0 : v / static_cast<double>(scores.size());
        }
        return share;
    };
    const std::vector<double> genuine = bins(t.genuine), impostor = bins(t.impostor);
    for (int b = 0; b < kBins; b++) {
        const double from = b * 5, to = b == kBins - 1 ? 100.5 : b * 5 + 5;
        for (const auto &[share, color] :
             {std::make_pair(impostor[static_cast<size_t>(b)], "red"),
              std::make_pair(genuine[static_cast<size_t>(b)], "green")}) {
            if (share > 0) {
                out += "<rect x=\"" + number(x(from)) + "\" y=\"" + number(y(share)) +
                       "\" width=\"" + number(x(to) - x(from)) + "\" height=\"" +
                       number(y(0) - y(share)) + "\" fill=\"" + color +
                       "\" fill-opacity=\"0.35\"/>\n";
            }
        }
    }
    auto rate_line = [&](const double *rate, const char *color) {
        std::string points;
        for (int s = 0; s <= 100; s++) {
            points += number(x(s)) + "," + number(y(rate[s])) + " ";
        }
        return "<polyline fill=\"none\" stroke=\"" + std::string(color) +
               "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
    };
    out += rate_line(t.accepted, "red") + rate_line(t.rejected, "green");
    // The axes, their marks, and the scores recommended.
    out += "<polyline fill=\"none\" stroke=\"black\" points=\"" + number(x(0)) + "," +
           number(y(1)) + " " + number(x(0)) + "," + number(y(0)) + " " + number(x(100)) + "," +
           number(y(0)) + "\"/>\n";
    for (int s = 0; s <= 100; s += 25) {
        out += text_at(x(s) - 8, y(0) + 16, std::to_string(s));
    }
    for (int pct = 0; pct <= 100; pct += 50) {
        out += text_at(10, y(pct / 100.0) + 4, std::to_string(pct) + "%");
    }
    out += text_at(x(50) - 40, y(0) + 34, "acceptance score");
    auto mark = [&](int score, const char *color, const std::string &label, double row) {
        out += "<line x1=\"" + number(x(score)) + "\" y1=\"" + number(y(1)) + "\" x2=\"" +
               number(x(score)) + "\" y2=\"" + number(y(0)) + "\" stroke=\"" + color +
               "\" stroke-dasharray=\"4 3\"/>\n";
        out +=
            text_at(std::min(x(score) + 4, left + width - 7.0 * label.size()), y(1) + row, label);
    };
    if (t.recommended >= 0) {
        mark(t.recommended, "blue", "equal error: " + std::to_string(t.recommended), 12);
    }
    if (t.no_impostor >= 0) {
        mark(t.no_impostor, "black", "no impostor: " + std::to_string(t.no_impostor), 28);
    }
    return out + "</svg>\n";
}

namespace {

// The heat map's colour of a score: white for 0 to dark red for 100.
void shade_of(int score, int rgb[3]) {
    const int shade = 255 - score * 255 / 100;
    rgb[0] = 139 + (255 - 139) * shade / 255;
    rgb[1] = shade;
    rgb[2] = shade;
}

// Black or white, whichever stands out more on the colour (by the
// contrast of their relative luminances).
const char *ink_on(const int rgb[3]) {
    double l = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int k = 0; k < 3; k++) {
        const double c = rgb[k] / 255.0;
        l += weights[k] * (c <= 0.03928 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4));
    }
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? "black" : "white";
}

}  // namespace

std::string svg_of_matrix(const std::vector<std::string> &names,
                          const std::vector<std::vector<int>> &scores) {
    // Names of up to kNameMost characters, at about 7 pixels a character.
    constexpr size_t kNameMost = 24;
    constexpr double kLetter = 7;
    std::vector<std::string> shown;
    size_t longest = 1;
    for (const std::string &name : names) {
        shown.push_back(shortened(name, kNameMost));
        longest = std::max(longest, characters(shown.back()).size());
    }
    const char *title = "match score of every pair: the row's file first, the column's second";
    const char *scale = "white 0 to dark red 100: higher is closer";
    const double cell = 40, label = kLetter * static_cast<double>(longest);
    const double left = 20 + label, top = 58 + label;
    const double size = static_cast<double>(names.size());
    const double width = std::max(left + size * cell + 20, 20 + kLetter * strlen(title));
    std::string out = svg_open(width, top + size * cell + 20);
    out += text_at(10, 20, title) + text_at(10, 38, scale);
    for (size_t j = 0; j < names.size(); j++) {
        // Each column's name upright above it, read from below.
        const double x = left + j * cell + cell / 2 + 4, y = top - 8;
        out += shown_text_at(x, y, shown[j],
                             " transform=\"rotate(-90 " + number(x) + " " + number(y) + ")\"");
    }
    for (size_t i = 0; i < names.size(); i++) {
        out += shown_text_at(left - 8, top + i * cell + cell / 2 + 4, shown[i],
                             " text-anchor=\"end\"");
        for (size_t j = 0; j < names.size(); j++) {
            const int v = scores[i][j];
            int rgb[3];
            shade_of(v, rgb);
            char fill[48];
            snprintf(fill, sizeof(fill), "rgb(%d,%d,%d)", rgb[0], rgb[1], rgb[2]);
            out += "<rect x=\"" + number(left + j * cell) + "\" y=\"" + number(top + i * cell) +
                   "\" width=\"" + number(cell) + "\" height=\"" + number(cell) + "\" fill=\"" +
                   fill + "\"/>\n" +
                   text_at(left + j * cell + cell / 2, top + i * cell + cell / 2 + 4,
                           std::to_string(v),
                           std::string(" text-anchor=\"middle\" fill=\"") + ink_on(rgb) + "\"");
        }
    }
    return out + "</svg>\n";
}

}  // namespace tsctl
