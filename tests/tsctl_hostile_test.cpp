// SPDX-License-Identifier: Apache-2.0
// tsctl run as root on files someone else prepared: names and replies that
// hold terminal commands, links, FIFOs and huge files, recordings with
// times out of range, and a local user racing the tool for its folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "shared/files.h"
#include "shared/text.h"
#include "tests/tsctl_runner.h"

namespace {

using namespace tsctl_test;
using kivts_shared::read_file;

// A byte a terminal may take as a command, or one that is not UTF-8: none
// may come from untrusted input. The tool's own text is ASCII and newlines.
string raw_byte_in(const string &text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n') || c >= 0x7f) {
            char shown[8];
            snprintf(shown, sizeof(shown), "0x%02x", c);
            return shown;
        }
    }
    return "";
}

void write(const string &path, const string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

const string kSignature =
    "05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 "
    "05 05 05 05 05 05\n";

TEST(Printable, EscapesWhatATerminalOrXmlWouldTakeForSomethingElse) {
    struct Case {
        string text, shown;
    } cases[] = {
        {"plain name-1.txt", "plain name-1.txt"},
        {"\x1b]0;owned\x07\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"a\rb\nc\td", "a\\x0db\\nc\\td"},
        {string("nul\0end", 7), "nul\\0end"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},  // valid UTF-8 kept
        {"\xff\xfe", "\\xff\\xfe"},
        {"cut \xe2\x9c", "cut \\xe2\\x9c"},   // a character cut short
        {"\xc0\xaf", "\\xc0\\xaf"},           // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b"
         "31m"},            // C1 CSI
        {"\x7f", "\\x7f"},  // DEL
        {"abc\xe2\x80\xae"
         "gpj",
         "abc\\xe2\\x80\\xaegpj"},            // right-to-left override
        {"\xef\xbf\xbe", "\\xef\\xbf\\xbe"},  // U+FFFE, no XML character
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kivts_shared::printable(c.text), c.shown);
    }
}

class Hostile : public Tsctl {
  protected:
    // A replayable tree of the panel, for a test to change.
    void make_tree(const string &panel) {
        ASSERT_TRUE(kivts_shared::remove_tree(tree_));
        ASSERT_EQ(sim(panel, {"get_touchpanel_id"}).status, 0);
    }
    string file(const string &node) { return tree_ + "/sys/touchscreen/" + node; }
    void put(const string &node, const string &content) {
        const string next = file(node) + ".next";
        write(next, content);
        ASSERT_EQ(rename(next.c_str(), file(node).c_str()), 0) << node;
    }
};

// Replies, log lines, file names: what reaches the terminal is escaped.
TEST_F(Hostile, NoUntrustedByteReachesTheTerminalRaw) {
    make_tree("23");
    put("touchpanel_devices",
        "\x1b[2J\r\x9b"
        "23\n");
    put("guest/threshold", "5\x1b]0;x\x07\n");
    const string folder = dir_ + "/signatures";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const string name : {"a&b<c>", "\x1b]0;title\x07", "\xff\xfe bad", "ok"}) {
        write(folder + "/" + name, kSignature);
    }
    struct Case {
        Args args;
        int status;
    } cases[] = {
        {{"--replay", tree_, "doctor"}, 1},
        {{"--replay", tree_, "--json", "doctor"}, 1},
        {{"--replay", tree_, "-v", "get_touchpanel_id"}, 1},
        {{"--replay", tree_, "get_touchpanel_id"}, 1},
        {{"match", "--matrix", folder}, 0},
        {{"match", "--matrix", folder, "--json"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(raw_byte_in(r.out), "") << r.out;
        EXPECT_EQ(raw_byte_in(r.err), "") << r.err;
    }
    EXPECT_NE(run({"--replay", tree_, "get_touchpanel_id"}).err.find("buf = \\x1b[2J\\x0d\\x9b23"),
              string::npos);
    put("touchpanel_devices", "23\n");
    Outcome doctor = run({"--replay", tree_, "doctor"});
    EXPECT_EQ(raw_byte_in(doctor.out), "");
    EXPECT_NE(doctor.out.find("\"5\\x1b]0;x\\x07\\n\""), string::npos) << doctor.out;
    Outcome matrix = run({"match", "--matrix", folder});
    EXPECT_NE(matrix.out.find("\\x1b]0;title\\x07"), string::npos) << matrix.out;
    EXPECT_NE(matrix.out.find("\\xff\\xfe bad"), string::npos) << matrix.out;
}

// The heat map names every file, whatever its name holds, in an SVG that
// xmllint accepts.
TEST_F(Hostile, EverySvgIsWellFormedForAnyFileName) {
    const string folder = dir_ + "/signatures";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const string names[] = {"a&b",
                            "<svg>",
                            "quote\"'",
                            "\x01\x02\x1b[1m",
                            "\xff invalid",
                            "\xef\xbf\xbe end",
                            "\xed\xa0\x80 sur",
                            "]]>"};
    for (const string &name : names) {
        write(folder + "/" + name, kSignature);
    }
    const string svg = dir_ + "/matrix.svg";
    Outcome r = run({"match", "--matrix", folder, "--svg", svg});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(system(("xmllint --noout '" + svg + "'").c_str()), 0) << read_file(svg);
    EXPECT_NE(read_file(svg).find(">a&amp;b</text>"), string::npos);
}

}  // namespace
