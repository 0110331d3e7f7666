// SPDX-License-Identifier: Apache-2.0
// tsctl run as root on files someone else prepared: names and replies that
// hold terminal commands, links, FIFOs and huge files, recordings with
// times out of range, and a local user racing the tool for its folders.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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

// The names in a folder, "." and ".." left out.
std::vector<string> names_in(const string &folder) {
    std::vector<string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

// A local user's shell loop, started now and stopped with its stop(): uid
// and gid 1000, no groups, as an attacker with a login has.
struct Attacker {
    pid_t pid = -1;
    explicit Attacker(const string &script) {
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);  // its own group, so that its ln processes end with it
            execl("/usr/bin/setpriv", "setpriv", "--reuid=1000", "--regid=1000", "--clear-groups",
                  "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
    }
    void stop() {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Attacker() { stop(); }
};

bool can_be_another_user() {
    return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 &&
           system("setpriv --reuid=1000 --regid=1000 --clear-groups true 2>/dev/null") == 0;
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

// capture DIR in a sticky folder everyone writes to, raced by a local user
// who plants DIR as a link to a root folder, before the run or the moment
// the capture's own folder appears: root never writes through the link.
// The capture either fails and keeps nothing or is a real folder of its own.
TEST_F(Hostile, CaptureRacedByALocalUserNeverWritesThroughALink) {
    if (!can_be_another_user()) {
        GTEST_SKIP() << "needs root and setpriv to run the attacker as uid 1000";
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const string target = dir_ + "/target";  // a root folder, as /etc/cron.d
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    const string sticky = dir_ + "/sticky";
    const char *plans[] = {
        // The link is there before the run.
        "ln -s TARGET STICKY/cap; while :; do ln -s TARGET STICKY/cap 2>/dev/null; done",
        // The link appears once the capture has begun, and the hidden
        // folder is tried too.
        "while :; do for f in STICKY/.cap*; do [ -e \"$f\" ] || continue; "
        "ln -s TARGET STICKY/cap 2>/dev/null; ln -s TARGET \"$f/sys\" 2>/dev/null; "
        "ln -s TARGET/x \"$f/manifest.json\" 2>/dev/null; done; done",
    };
    int refused = 0, made = 0;
    for (const char *plan : plans) {
        for (int round = 0; round < 4; round++) {
            SCOPED_TRACE(string(plan) + " round " + std::to_string(round));
            ASSERT_TRUE(kivts_shared::remove_tree(sticky));
            ASSERT_EQ(mkdir(sticky.c_str(), 0755), 0);
            ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
            string script = plan;
            for (const auto &[word, value] : {std::pair<string, string>{"TARGET", target},
                                              std::pair<string, string>{"STICKY", sticky}}) {
                for (size_t at; (at = script.find(word)) != string::npos;) {
                    script.replace(at, word.size(), value);
                }
            }
            Attacker attacker(script);
            if (round == 0) {
                // The first round waits for the link, so that the refusal is seen.
                for (int i = 0; i < 2000 && plan == plans[0]; i++) {
                    struct stat st;
                    if (lstat((sticky + "/cap").c_str(), &st) == 0) {
                        break;
                    }
                    usleep(1000);
                }
            }
            Outcome r = run({"--sim", "23", "capture", sticky + "/cap"});
            attacker.stop();
            EXPECT_EQ(names_in(target), std::vector<string>()) << "root wrote into the target";
            struct stat st;
            ASSERT_EQ(lstat((sticky + "/cap").c_str(), &st), 0);
            if (r.status == 0) {
                made++;
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(st.st_uid, 0u);
                ASSERT_EQ(lstat((sticky + "/cap/manifest.json").c_str(), &st), 0);
                EXPECT_TRUE(S_ISREG(st.st_mode));
            } else {
                refused++;
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << r.err;
                EXPECT_NE(r.err.find("cap"), string::npos) << r.err;
            }
            // No hidden folder of the capture is left behind.
            for (const string &name : names_in(sticky)) {
                EXPECT_EQ(name.rfind(".cap", 0), string::npos) << name;
            }
        }
    }
    EXPECT_GT(refused, 0);
    printf("raced captures: %d refused, %d made\n", refused, made);
}

// A stop during capture leaves no capture or a complete one, never a folder
// with files and no manifest.
TEST_F(Hostile, CaptureStoppedLeavesNothingOrAWholeCapture) {
    for (int sig : {SIGTERM, SIGINT}) {
        for (int round = 0; round < 3; round++) {
            SCOPED_TRACE(std::to_string(sig) + " round " + std::to_string(round));
            const string cap = dir_ + "/cap";
            ASSERT_TRUE(kivts_shared::remove_tree(cap));
            pid_t pid = fork();
            if (pid == 0) {
                execl(TSCTL_PATH, TSCTL_PATH, "--sim", "28", "capture", cap.c_str(),
                      static_cast<char *>(nullptr));
                _exit(127);
            }
            // Stopped once its hidden folder is there, or later.
            for (int i = 0; i < 5000; i++) {
                bool begun = false;
                for (const string &name : names_in(dir_)) {
                    begun = begun || name.rfind(".cap", 0) == 0 || name == "cap";
                }
                if (begun) {
                    break;
                }
                usleep(200);
            }
            kill(pid, sig);
            int status = 0;
            waitpid(pid, &status, 0);
            struct stat st;
            if (lstat(cap.c_str(), &st) == 0) {
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_NE(read_file(cap + "/manifest.json").find("\"files\":["), string::npos);
            }
            for (const string &name : names_in(dir_)) {
                EXPECT_EQ(name.rfind(".cap", 0), string::npos) << name;
            }
        }
    }
}

// What a capture writes is never executable, setuid or setgid, whatever
// modes the driver's files have.
TEST_F(Hostile, CaptureMakesNoExecutableFile) {
    make_tree("23");
    ASSERT_EQ(chmod(file("guest/threshold").c_str(), 06777), 0);
    ASSERT_EQ(chmod(file("sensor_rx_tx").c_str(), 0755), 0);
    const string cap = dir_ + "/cap";
    Outcome r = run({"--replay", tree_, "capture", cap});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *node : {"guest/threshold", "sensor_rx_tx"}) {
        struct stat st;
        ASSERT_EQ(lstat((cap + "/sys/touchscreen/" + node).c_str(), &st), 0) << node;
        EXPECT_EQ(st.st_mode & 07111, 0u) << node;
    }
}

}  // namespace
