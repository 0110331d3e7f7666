// SPDX-License-Identifier: Apache-2.0
#include "tools/pictures/draw.h"

#include <math.h>
#include <stdio.h>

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
std::string text_at(double x, double y, const std::string &text) {
    std::string data;
    for (char ch : kivts_shared::printable(text)) {
        data += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
    }
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" font-family=\"sans-serif\" font-size=\"12\">" + data + "</text>\n";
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

std::string svg_of(const std::vector<uint8_t> &signature) {
    const std::vector<point> path = signature_path(signature);
    const canvas c = {bounds({path}), 400, 20, 48};
    return svg_open(kSvgWidth, 448) + text_at(10, 18, kLegend) + text_at(10, 36, kLegendMore) +
           polyline(c, path, "black") + dot(c, path.front(), "blue", 5) +
           dot(c, path.back(), "black", 3) + "</svg>\n";
}

std::string svg_of_match(const std::vector<uint8_t> &first, const std::vector<uint8_t> &second,
                         const int stages[3], int score) {
    const std::vector<point> a = signature_path(first), b = signature_path(second);
    const canvas c = {bounds({a, b}), 400, 20, 88};
    const alignment al = align(first, second);
    std::string out =
        svg_open(kSvgWidth, 488) + text_at(10, 18, kLegend) + text_at(10, 36, kLegendMore);
    out += text_at(10, 54,
                   "stages " + std::to_string(stages[0]) + ", " + std::to_string(stages[1]) + ", " +
                       std::to_string(stages[2]) + "; score " + std::to_string(score) +
                       "; best stage " + std::to_string(al.stage + 1));
    out += text_at(10, 72,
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
    return out + dot(c, a.front(), "blue", 5) + "</svg>\n";
}

std::string svg_of_matrix(const std::vector<std::string> &names,
                          const std::vector<std::vector<int>> &scores) {
    const double cell = 40, left = 160, top = 40;
    const double size = static_cast<double>(names.size());
    std::string out = svg_open(left + size * cell + 20, top + size * cell + 20);
    out += text_at(10, 20, "match score of every pair: white 0, dark red 100");
    for (size_t i = 0; i < names.size(); i++) {
        out += text_at(10, top + i * cell + cell / 2 + 4, names[i]);
        for (size_t j = 0; j < names.size(); j++) {
            const int v = scores[i][j];
            const int shade = 255 - v * 255 / 100;
            char fill[48];
            snprintf(fill, sizeof(fill), "rgb(%d,%d,%d)", 139 + (255 - 139) * shade / 255, shade,
                     shade);
            out += "<rect x=\"" + number(left + j * cell) + "\" y=\"" + number(top + i * cell) +
                   "\" width=\"" + number(cell) + "\" height=\"" + number(cell) + "\" fill=\"" +
                   fill + "\"/>\n" +
                   text_at(left + j * cell + 10, top + i * cell + cell / 2 + 4, std::to_string(v));
        }
    }
    return out + "</svg>\n";
}

}  // namespace tsctl
