// SPDX-License-Identifier: Apache-2.0
// diff: two boards' attribute files compared as the module reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "shared/files.h"
#include "tests/tsctl_runner.h"

namespace {

using namespace tsctl_test;
using kivts_shared::read_file;

class Compare : public Tsctl {
  protected:
    // A capture of the simulated panel, and a copy of it to change.
    void SetUp() override {
        Tsctl::SetUp();
        if (IsSkipped()) {
            return;
        }
        good_ = dir_ + "/good";
        copy_ = dir_ + "/copy";
        Outcome r = run({"--sim", "23", "capture", good_});
        ASSERT_EQ(r.status, 0) << r.err;
        string error;
        ASSERT_TRUE(kivts_shared::copy_tree(good_, copy_, &error)) << error;
    }
    string in_copy(const string &node) { return copy_ + "/sys/touchscreen/" + node; }
    void put(const string &node, const string &content) {
        std::ofstream(in_copy(node), std::ios::binary | std::ios::trunc) << content;
    }
    // Changes the manifest's text for one file: `from` to `to` within its entry.
    void edit_manifest(const string &node, const string &from, const string &to) {
        const string path = copy_ + "/manifest.json";
        string text = read_file(path);
        const size_t entry = text.find("{\"file\":\"" + node + "\"");
        ASSERT_NE(entry, string::npos) << node;
        const size_t at = text.find(from, entry);
        ASSERT_NE(at, string::npos) << from;
        text.replace(at, from.size(), to);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // The file's entry made a missing file's, as capture writes one.
    void missing_in_manifest(const string &node) {
        const string path = copy_ + "/manifest.json";
        string text = read_file(path);
        const size_t entry = text.find("{\"file\":\"" + node + "\"");
        ASSERT_NE(entry, string::npos) << node;
        text.replace(entry, text.find('}', entry) + 1 - entry,
                     "{\"file\":\"" + node + "\",\"state\":\"missing\"}");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    string good_, copy_;
};

// The files a diff's table names, in its order.
std::vector<string> named_files(const string &out) {
    std::vector<string> names;
    std::istringstream lines(out);
    bool table = false;
    for (string line; std::getline(lines, line);) {
        if (line.rfind("file ", 0) == 0) {
            table = true;
        } else if (table && !line.empty() && line.find(" differ") == string::npos &&
                   line.find("the module sees") == string::npos) {
            names.push_back(line.substr(0, line.find(' ')));
        }
    }
    return names;
}

TEST_F(Compare, ACaptureIsTheSameAsItselfAndAsTheDriverItCameFrom) {
    for (const Args &args : {Args{"diff", good_, good_}, Args{"--sim", "23", "diff", good_, "-"},
                             Args{"--sim", "23", "diff", "-", good_}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("the module sees the same in all 45 attribute files"), string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");
    }
    Outcome other = run({"--sim", "41", "diff", good_, "-"});
    EXPECT_EQ(other.status, 1) << other.out;
}

// One reply, one mode, one file: exactly those three, whichever way the
// folder's mode or the file's absence was made.
TEST_F(Compare, NamesExactlyTheThreeFilesThatDiffer) {
    put("touchpanel_devices", "0x17\n");
    edit_manifest("guest/threshold", "\"mode\":\"0644\"", "\"mode\":\"0600\"");
    ASSERT_EQ(chmod(in_copy("guest/threshold").c_str(), 0600), 0);
    ASSERT_EQ(unlink(in_copy("guest/score").c_str()), 0);
    missing_in_manifest("guest/score");
    Outcome r = run({"diff", good_, copy_});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(named_files(r.out),
              (std::vector<string>{"touchpanel_devices", "guest/threshold", "guest/score"}))
        << r.out;
    EXPECT_NE(r.out.find("\"23\\n\" reads 23"), string::npos) << r.out;
    EXPECT_NE(r.out.find("\"0x17\\n\" reads 0"), string::npos) << r.out;
    EXPECT_NE(r.out.find("3 differences the module sees, in 3 of 45 attribute files"), string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");

    Outcome j = run({"diff", good_, copy_, "--json"});
    EXPECT_EQ(j.status, 1);
    const std::regex entry("\\{\"file\":\"([^\"]+)\",\"what\":\"([a-z]+)\"");
    std::set<string> seen;
    for (auto it = std::sregex_iterator(j.out.begin(), j.out.end(), entry);
         it != std::sregex_iterator(); ++it) {
        seen.insert((*it)[1].str() + " " + (*it)[2].str());
    }
    EXPECT_EQ(seen, (std::set<string>{"touchpanel_devices reply", "guest/threshold mode",
                                      "guest/score file"}))
        << j.out;
    EXPECT_NE(j.out.find("\"same\":false,\"differences\":3"), string::npos) << j.out;

    // A file removed from the tree alone is served empty by a replay, and
    // compared so, with a word.
    const string again = dir_ + "/again";
    string error;
    ASSERT_TRUE(kivts_shared::copy_tree(good_, again, &error)) << error;
    ASSERT_EQ(unlink((again + "/sys/touchscreen/guest/index").c_str()), 0);
    Outcome removed = run({"diff", good_, again});
    EXPECT_EQ(removed.status, 1);
    EXPECT_EQ(named_files(removed.out), std::vector<string>{"guest/index"}) << removed.out;
    EXPECT_NE(removed.err.find("is recorded present but is no regular file in the capture"),
              string::npos)
        << removed.err;
}

// The module's conversions decide: white space after a number is the same
// number; another spelling of it is the same only where the conversion
// reads it so.
TEST_F(Compare, RepliesAreComparedAsTheModuleReadsThem) {
    struct Case {
        const char *node, *reply;
        int status;
    } cases[] = {
        {"touchpanel_devices", "23", 0},    {"touchpanel_devices", "23 \t\n", 0},
        {"touchpanel_devices", "023\n", 0}, {"touchpanel_devices", "0x17\n", 1},
        {"guest/threshold", "50  \n", 0},   {"guest/threshold", "500\n", 1},
        {"guest/detection", "0x1f\n", 0},   {"guest/detection", "31\n", 1},
        {"guest/signature", "", 1},         {"dclick_switch", "1\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(string(c.node) + " " + c.reply);
        string error;
        ASSERT_TRUE(kivts_shared::remove_tree(copy_));
        ASSERT_TRUE(kivts_shared::copy_tree(good_, copy_, &error)) << error;
        const string before = read_file(in_copy(c.node));
        put(c.node, c.reply);
        Outcome r = run({"diff", good_, copy_});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (before != c.reply && c.status == 0) {
            EXPECT_NE(r.out.find("(the module reads the same)"), string::npos) << r.out;
            EXPECT_NE(r.out.find("1 reply differs in text only"), string::npos) << r.out;
        }
    }
}

// A capture is a folder anyone may have edited: a link is not followed, a
// FIFO does not block, a manifest that is no manifest is refused.
TEST_F(Compare, AHostileCaptureIsReadWithoutFollowingOrWaiting) {
    ASSERT_EQ(unlink(in_copy("guest/signature").c_str()), 0);
    ASSERT_EQ(symlink((good_ + "/sys/touchscreen/guest/signature").c_str(),
                      in_copy("guest/signature").c_str()),
              0);
    ASSERT_EQ(unlink(in_copy("guest/index").c_str()), 0);
    ASSERT_EQ(mkfifo(in_copy("guest/index").c_str(), 0644), 0);
    Outcome r = run({"diff", good_, copy_});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(named_files(r.out), (std::vector<string>{"guest/index", "guest/signature"})) << r.out;

    // The folders on the way are not followed either.
    const string linked = dir_ + "/linked";
    ASSERT_EQ(mkdir(linked.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((linked + "/sys").c_str(), 0755), 0);
    ASSERT_EQ(symlink((good_ + "/sys/touchscreen").c_str(), (linked + "/sys/touchscreen").c_str()),
              0);
    Outcome l = run({"diff", good_, linked});
    EXPECT_EQ(l.status, 1);
    EXPECT_NE(l.err.find("holds no captured tree (sys/touchscreen, no link)"), string::npos)
        << l.err;

    std::ofstream(copy_ + "/manifest.json", std::ios::trunc) << "{\"files\":[{\"file\":\x1b[2J";
    Outcome m = run({"diff", good_, copy_});
    EXPECT_EQ(m.status, 1);
    EXPECT_NE(m.err.find("tsctl: diff: " + copy_ + "/manifest.json: "), string::npos) << m.err;
    EXPECT_EQ(m.err.find('\x1b'), string::npos) << m.err;

    struct Usage {
        Args args;
        const char *message;
    } usages[] = {
        {{"diff", good_}, "diff compares two captures"},
        {{"diff", "-", "-"}, "give at most one -"},
        {{"diff", good_, dir_ + "/none"}, "holds no captured tree"},
        {{"diff", good_, good_, "--count", "3"}, "diff takes no --count"},
    };
    for (const Usage &u : usages) {
        Outcome e = run(u.args);
        EXPECT_EQ(e.status, 2) << e.err;
        EXPECT_NE(e.err.find(u.message), string::npos) << e.err;
    }
}

}  // namespace
