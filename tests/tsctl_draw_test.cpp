// SPDX-License-Identifier: Apache-2.0
// Signatures drawn: show, match --svg and match --matrix, on signatures
// whose shapes are known.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "shared/files.h"
#include "tests/tsctl_runner.h"
#include "tools/pictures/draw.h"

namespace {

using namespace tsctl_test;
using kivts_shared::read_file;

// n times the code, in hex.
string codes(int code, int n) {
    char hex[4];
    snprintf(hex, sizeof(hex), "%02x", code);
    string out;
    for (int i = 0; i < n; i++) {
        out += hex;
    }
    return out;
}

std::vector<uint8_t> bytes_of(const string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Well-formed XML, and every text line inside the drawing's width (at
// about 7 pixels a letter for 12-pixel sans-serif).
bool well_formed(const string &file) {
    if (system(("xmllint --noout '" + file + "' 2>/dev/null").c_str()) != 0) {
        return false;
    }
    const string svg = read_file(file);
    std::smatch m;
    if (!std::regex_search(svg, m, std::regex("<svg [^>]*width=\"([0-9.]+)\""))) {
        return false;
    }
    const double width = stod(m[1]);
    const std::regex text("<text x=\"([0-9.]+)\" y=\"([0-9.]+)\"([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator();
         ++it) {
        const double x = stod((*it)[1]), y = stod((*it)[2]);
        const string attributes = (*it)[3];
        // Characters, not bytes: an ellipsis is one, and so is "&amp;".
        const string shown =
            std::regex_replace((*it)[4].str(), std::regex("&(amp|lt|gt|quot|apos);"), "&");
        const double extent =
            7.0 * static_cast<double>(std::count_if(shown.begin(), shown.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
            }));
        // Text runs right from x; ends at x; is centred on it; or, turned a
        // quarter, runs up from y.
        const bool fits = attributes.find("rotate(-90") != string::npos            ? y - extent >= 0
                          : attributes.find("text-anchor=\"end\"") != string::npos ? x - extent >= 0
                          : attributes.find("text-anchor=\"middle\"") != string::npos
                              ? x - extent / 2 >= 0 && x + extent / 2 <= width
                              : x + extent <= width;
        if (!fits) {
            ADD_FAILURE() << "outside the drawing (" << width << "): " << shown;
            return false;
        }
    }
    return true;
}

size_t count_of(const string &text, const string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

const string kLine = codes(1, 8);                                                 // 8 steps east
const string kCircle = "0102030405060708090a0b0c0d0e0f101112";                    // once around
const string kRhombus = codes(1, 3) + codes(5, 3) + codes(10, 3) + codes(14, 3);  // closed

class Draw : public Tsctl {};

TEST_F(Draw, PathsHaveTheirShapes) {
    struct Case {
        string sig;
        double x, y;  // where the path ends
        size_t points;
    } cases[] = {
        {kLine, 8, 0, 9},
        {kCircle, 0, 0, 19},
        {kRhombus, 0, 0, 13},
        {"01000001", 2, 0, 3},  // 0 is no step
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sig);
        const std::vector<tsctl::point> path = tsctl::signature_path(bytes_of(c.sig));
        EXPECT_EQ(path.size(), c.points);
        EXPECT_NEAR(path.back().x, c.x, 1e-9);
        EXPECT_NEAR(path.back().y, c.y, 1e-9);
    }
    // The circle's points lie on a circle: each as far from its centre.
    const std::vector<tsctl::point> circle = tsctl::signature_path(bytes_of(kCircle));
    double cx = 0, cy = 0;
    for (size_t i = 0; i + 1 < circle.size(); i++) {
        cx += circle[i].x / 18;
        cy += circle[i].y / 18;
    }
    const double r = hypot(circle[0].x - cx, circle[0].y - cy);
    for (const tsctl::point &p : circle) {
        EXPECT_NEAR(hypot(p.x - cx, p.y - cy), r, 1e-9);
    }
}

TEST_F(Draw, ShowDrawsInTheTerminalAndAsSvg) {
    Outcome line = run({"show", kLine});
    ASSERT_EQ(line.status, 0) << line.err;
    EXPECT_TRUE(std::regex_search(line.out, std::regex("^S\\*+E\n"))) << line.out;
    EXPECT_NE(line.out.find("code 1 drawn pointing right"), string::npos);
    // A closed path ends where it starts: the start hides the end.
    Outcome circle = run({"show", kCircle});
    const string drawing = circle.out.substr(0, circle.out.find("S start"));
    EXPECT_NE(drawing.find('S'), string::npos);
    EXPECT_EQ(drawing.find('E'), string::npos) << drawing;
    const string svg = dir_ + "/rhombus.svg";
    ASSERT_EQ(run({"show", kRhombus, "--svg", svg}).status, 0);
    EXPECT_TRUE(well_formed(svg));
    const string text = read_file(svg);
    EXPECT_NE(text.find("the driver does not define where code 1 points"), string::npos);
    std::smatch points;
    ASSERT_TRUE(std::regex_search(text, points, std::regex("points=\"([^\"]*)\"")));
    EXPECT_EQ(count_of(points[1].str(), ","), 13u);
    // Its start and its end are marked and named.
    EXPECT_NE(text.find(">start</text>"), string::npos);
    EXPECT_NE(text.find(">end</text>"), string::npos);
    EXPECT_EQ(run({"show", "13"}).status, 2);
}

// --svg - writes the SVG alone to standard output; --json gives the path's
// points; both on standard output is a usage error.
TEST_F(Draw, SvgOnStandardOutputAndJsonPoints) {
    const string a = codes(5, 29), b = codes(5, 20) + codes(8, 9);
    for (const Args &args : {Args{"show", kRhombus}, Args{"match", a, b}}) {
        SCOPED_TRACE(args[0]);
        const string file = dir_ + "/" + args[0] + ".svg";
        Args to_file = args, to_stdout = args;
        to_file.insert(to_file.end(), {"--svg", file});
        to_stdout.insert(to_stdout.end(), {"--svg", "-"});
        ASSERT_EQ(run(to_file).status, 0);
        const Outcome r = run(to_stdout);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, read_file(file));
        Args both = to_stdout;
        both.push_back("--json");
        const Outcome refused = run(both);
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("--json and --svg - would both write to standard output"),
                  string::npos);
    }
    const Outcome json = run({"--json", "show", "01010105"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"signature\":\"01 01 01 05\",\"points\":[[0.0,0.0],[1.0,0.0],[2.0,0.0],"
              "[3.0,0.0],[3.174,0.985]]}\n");
}

TEST_F(Draw, MatchOverlaysBothWithTheAlignment) {
    const string a = codes(5, 29), b = codes(5, 20) + codes(8, 9);
    const string svg = dir_ + "/match.svg";
    Outcome r = run({"match", a, b, "--svg", svg});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(well_formed(svg));
    const string text = read_file(svg);
    EXPECT_NE(text.find("stages 93, 193, 131; score 67; best stage 1"), string::npos);
    // A mark for every code of both, and the start.
    EXPECT_EQ(count_of(text, "<circle"), 59u);
    // The same signature twice: every code matched.
    ASSERT_EQ(run({"match", a, a, "--svg", svg}).status, 0);
    EXPECT_EQ(count_of(read_file(svg), "fill=\"green\""), 58u);

    // The README's picture is what the tool draws now.
    const string drawn = codes(5, 9) + codes(6, 2) + "0708" + codes(9, 16);
    const string again = codes(5, 7) + codes(6, 3) + "0708" + codes(9, 14) + codes(10, 3);
    ASSERT_EQ(run({"match", drawn, again, "--svg", svg}).status, 0);
    EXPECT_EQ(read_file(svg), read_file(string(TOOLS_SOURCE_DIR) + "/../docs/match.svg"))
        << "regenerate docs/match.svg with: tsctl match " << drawn << " " << again
        << " --svg docs/match.svg";
}

TEST_F(Draw, MatrixGivesTheScoresOfMatch) {
    const string folder = dir_ + "/signatures";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const string sigs[] = {codes(5, 29), codes(5, 20) + codes(8, 9), codes(1, 29),
                           kCircle + codes(1, 11), codes(9, 15) + codes(10, 14)};
    // The last file's name needs escaping in XML.
    for (int i = 0; i < 5; i++) {
        std::ofstream(folder + "/sig" + std::to_string(i) + (i == 4 ? "&<b>" : ""))
            << sigs[i] << "\n";
    }
    const string svg = dir_ + "/matrix.svg";
    Outcome r = run({"match", "--matrix", folder, "--json", "--svg", svg});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(well_formed(svg));
    // Every column and row named, every score inside its cell in the ink
    // that stands out on it: white on dark red, black on white.
    const string map = read_file(svg);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(count_of(map, ">sig" + std::to_string(i) + (i == 4 ? "&amp;&lt;b&gt;" : "") +
                                    "</text>"),
                  2u)
            << i;
    }
    EXPECT_EQ(count_of(map, "text-anchor=\"middle\" fill=\"white\">100</text>"), 5u) << map;
    EXPECT_NE(map.find("text-anchor=\"middle\" fill=\"black\">0</text>"), string::npos);
    EXPECT_NE(map.find("higher is closer"), string::npos);
    const std::regex score("\"score\":(\\d+)");
    std::smatch rows;
    ASSERT_TRUE(std::regex_search(r.out, rows, std::regex("\"scores\":\\[(.*)\\]\\}")));
    std::vector<int> matrix;
    const std::regex number("\\d+");
    const string cells = rows[1].str();
    for (auto it = std::sregex_iterator(cells.begin(), cells.end(), number);
         it != std::sregex_iterator(); ++it) {
        matrix.push_back(stoi(it->str()));
    }
    ASSERT_EQ(matrix.size(), 25u) << r.out;
    for (int i = 0; i < 5; i++) {
        for (int j = 0; j < 5; j++) {
            Outcome one = run({"--json", "match", sigs[i], sigs[j]});
            std::smatch m;
            ASSERT_TRUE(std::regex_search(one.out, m, score)) << one.out;
            EXPECT_EQ(matrix[i * 5 + j], stoi(m[1].str())) << i << " " << j;
        }
    }
}

// Names too long for the table or the map keep their start and end around
// an ellipsis; names that fit are shown whole.
TEST_F(Draw, MatrixNamesEveryColumnWhole) {
    const string folder = dir_ + "/signatures";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const string long_name = "a_very_long_file_name_from_a_phone_capture_session_0001.sig";
    for (const string &name : {string("circle_a"), string("circle_b"), long_name}) {
        std::ofstream(folder + "/" + name) << codes(5, 29) << "\n";
    }
    const string svg = dir_ + "/matrix.svg";
    const Outcome r = run({"match", "--matrix", folder, "--svg", svg});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    string head;
    std::getline(lines, head);
    EXPECT_NE(head.find("  a_very_lon...on_0001.sig  circle_a  circle_b"), string::npos) << head;
    EXPECT_NE(r.out.find("\ncircle_b                                       100       100       "
                         "100\n"),
              string::npos)
        << r.out;
    EXPECT_NE(r.out.find("higher is closer"), string::npos);
    EXPECT_TRUE(well_formed(svg));
    const string map = read_file(svg);
    EXPECT_EQ(count_of(map, ">a_very_long\u2026ion_0001.sig</text>"), 2u) << map;
    EXPECT_EQ(count_of(map, ">circle_b</text>"), 2u);
}

}  // namespace
