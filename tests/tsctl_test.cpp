// SPDX-License-Identifier: Apache-2.0
// tsctl run as a process against simulated panels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <vector>
#include "gesture/backends.h"
#include "shared/files.h"
#include "tests/tsctl_runner.h"
#include "tools/cli/options.h"
#include "tools/device/fields.h"
#include "tools/tsctl/verb_table.h"

namespace {

using namespace tsctl_test;
using kivts_shared::read_file;

const string kSig29 = "0505050505050505050505050505050505050505050505050505050505";
const string kOther29 = "0505050505050505050505050505050505050505080808080808080808";

TEST_F(Tsctl, OneCallPerArgumentKind) {
    struct Case {
        const char *panel;
        Args args;
        string out;
        const char *node;  // what the driver got, if anything
        string written;
    } cases[] = {
        {"23", {"gloves_mode_switch", "1"}, "0\n", "gloves_mode_switch", "1\n"},
        {"23", {"gesture_switch", "0x7f"}, "0\n", "gesture_switch", "127\n"},
        {"23", {"set_threshold", "-12"}, "0\n", "guest/threshold", "-12\n"},
        {"23", {"set_signature", "01 ab 10"}, "0\n", "guest/signature", "01 ab 10\n"},
        {"23", {"set_signature", "01ab", "10"}, "0\n", "guest/signature", "01 ab 10\n"},
        {"23", {"get_threshold"}, "50\n", nullptr, ""},
        {"23", {"get_detection"}, "31\n", nullptr, ""},
        {"23", {"get_coordinates"}, "0\n01 02 03 04\n", nullptr, ""},
        {"23", {"get_match_score", kSig29, kOther29}, "67\n", nullptr, ""},
        {"28", {"set_template_index", "3"}, "0\n", "guest/template_index", "3\n"},
        {"28", {"clear_template"}, "0\n", "guest/template_clear", "1\n"},
        {"41", {"get_gesture_enable"}, "1\n", nullptr, ""},
        {"none", {"sensor_rx_tx"}, "16\n", nullptr, ""},
    };
    for (const Case &c : cases) {
        kivts_shared::remove_tree(tree_);  // each from the driver's first state
        Outcome r = sim(c.panel, c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
        // The driver's state, as it parsed the write.
        if (c.node != nullptr) {
            EXPECT_EQ(node(c.node), c.written) << c.args[0];
        }
    }
}

// A failure value exits with 1 and explains itself on stderr: the module's
// log lines of the call, and what a negated error number means. A field the
// backend leaves empty is not called: it exits with 5 and says so.
TEST_F(Tsctl, FailuresExplainThemselves) {
    struct Case {
        const char *panel;
        Args args;
        int status;
        string out;
        std::vector<string> said;  // on stderr
    } cases[] = {
        {"28",
         {"read_trace_data", "100"},
         1,
         "-5\n",  // larger than the trace: short read
         {"E/syna-gesture: error reading data from /sys/touchscreen/guest/trace_data",
          "tsctl: read_trace_data: -5 (Input/output error)"}},
        {"23", {"--force", "set_threshold", "1000000"}, 1, "-1\n", {"is outside -99999 to 999999"}},
        {"none",
         {"get_signature"},
         5,
         "",
         {"tsctl: identity 0 selects no backend (known: " + listed_identities() +
          "): get_signature is not provided"}},
        {"41",
         {"get_detection"},
         5,
         "",
         {"tsctl: backend gtp_gesture_if does not provide get_detection"}},
        {"23",
         {"get_template_size"},
         5,
         "",
         {"tsctl: backend syna_gesture_if does not provide get_template_size"}},
    };
    for (const Case &c : cases) {
        Outcome r = sim(c.panel, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        for (const string &line : c.said) {
            EXPECT_NE(r.err.find(line), string::npos) << c.args[0] << ": " << r.err;
        }
    }
}

TEST_F(Tsctl, RawDataToAFileStdoutOrAHexDump) {
    const string out = dir_ + "/trace";
    Outcome r = sim("28", {"read_trace_data", "64", "--output", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(read_file(out), node("guest/trace_data"));
    EXPECT_EQ(read_file(out).size(), 64u);

    r = sim("28", {"--output", "-", "read_template_data", "16"});
    EXPECT_EQ(r.out, node("guest/template_data").substr(0, 16));

    r = sim("23", {"get_gesture_points", "20"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 2), "0\n");
    EXPECT_NE(r.out.find("00000000  03 28 4d 72"), string::npos) << r.out;
    EXPECT_NE(r.out.find("\n00000010  "), string::npos) << r.out;
}

TEST_F(Tsctl, RawWriteFromStdinOrAFile) {
    const string data("\x00\x01template\xff", 11);
    Outcome r = sim("28", {"write_template_data"}, data);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(node("guest/template_data").substr(0, data.size()), data);

    const string file = dir_ + "/template";
    std::ofstream(file, std::ios::binary) << "abc";
    r = sim("28", {"write_template_data", file});
    EXPECT_EQ(r.status, 0) << r.err;
    // then the rest of the earlier write: --sim-dir keeps the driver's state
    EXPECT_EQ(node("guest/template_data").substr(0, 4), "abce");

    // No data is no template: a usage error, nothing written.
    const string empty = dir_ + "/empty";
    std::ofstream(empty, std::ios::binary).flush();
    for (const Args &args : {Args{"write_template_data", "-"}, Args{"write_template_data"},
                             Args{"write_template_data", empty}}) {
        r = sim("28", args, "");
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find(" holds no data; usage: tsctl write_template_data"), string::npos)
            << r.err;
    }
    EXPECT_EQ(node("guest/template_data").substr(0, 4), "abce");
}

TEST_F(Tsctl, StatusShowsTheBackendAndEveryReader) {
    Outcome r = sim("23", {"status"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *row :
         {"panel identity             23\n", "backend                    syna_gesture_if\n",
          "get_threshold              50\n", "get_detection              31\n",
          "get_coordinates            0  01 02 03 04\n", "get_gesture_points_length  48\n"}) {
        EXPECT_NE(r.out.find(row), string::npos) << row << " in\n" << r.out;
    }
    EXPECT_EQ(r.out.find("get_template_size"), string::npos);

    r = sim("28", {"status", "--json"});
    EXPECT_EQ(r.status, 0);
    auto reader = [](const char *name, int value) {
        return string("\"") + name + "\":{\"result\":" + std::to_string(value) +
               ",\"failed\":false}";
    };
    EXPECT_EQ(r.out,
              "{\"identity\":28,\"identity_failed\":false,"
              "\"backend\":\"syna3718_gesture_if\",\"readers\":{" +
                  reader("sensor_rx_tx", 16) + "," + reader("get_detection_index", 3) + "," +
                  reader("get_detection_score", 90) + "," + reader("get_registration_status", 2) +
                  "," + reader("get_template_size", 256) + "," +
                  reader("get_template_max_index", 9) + "," + reader("get_template_detection", 1) +
                  "," + reader("get_template_valid", 1) + "," + reader("get_trace_size", 64) +
                  "}}\n");
}

// Without a driver every read fails: status says so and exits with 1. Reads
// only, so running it against this machine's /sys changes nothing.
TEST_F(Tsctl, StatusFailsWhenTheIdentityCannotBeRead) {
    struct stat st;
    if (stat("/sys/touchscreen", &st) == 0) {
        GTEST_SKIP() << "this machine has a touch-screen driver";
    }
    Outcome r = run({"status"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("panel identity             -2  (failed)"), string::npos) << r.out;
    r = run({"status", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("{\"identity\":-2,\"identity_failed\":true,", 0), 0u) << r.out;
}

TEST_F(Tsctl, ListSaysWhichFieldsTheBackendFills) {
    Outcome r = sim("41", {"list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "backend: gtp_gesture_if");
    size_t rows = 0, filled = 0, direct = 0;
    std::istringstream lines(r.out);
    for (string line; std::getline(lines, line);) {
        rows++;
        filled += line.size() > 6 && line.compare(line.size() - 6, 6, "filled") == 0;
        direct += line.size() > 6 && line.compare(line.size() - 6, 6, "direct") == 0;
    }
    EXPECT_EQ(rows, 2u + 52u);
    EXPECT_EQ(direct, 14u);
    EXPECT_EQ(filled, 1u);  // get_gesture_enable
    EXPECT_NE(r.out.find(" 29  get_gesture_enable"), string::npos);

    r = sim("23", {"--json", "list"});
    EXPECT_NE(r.out.find("{\"number\":17,\"name\":\"set_signature\",\"arguments\":\"BYTES...\","
                         "\"filled\":true}"),
              string::npos);
    EXPECT_NE(r.out.find("\"name\":\"clear_template\",\"arguments\":\"\",\"filled\":false}"),
              string::npos);
}

TEST_F(Tsctl, MatchShowsTheStagesAndTheScore) {
    Outcome r = run({"match", kSig29, kOther29});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "stage 1  93\nstage 2  193\nstage 3  131\nscore    67\n"
              "a stage is a distance, lower is closer; the score is 0 to 100, higher is closer\n");
    r = run({"--json", "match", kSig29, kSig29});
    EXPECT_EQ(r.out, "{\"stages\":[0,100,100],\"score\":100}\n");
}

// The demo enrols a drawn gesture, matches it against the one the driver
// held, and puts back what it changed; a backend without the guest engine
// does not provide it.
TEST_F(Tsctl, DemoWalksEnrolAndMatch) {
    ASSERT_EQ(sim("23", {"get_touchpanel_id"}).status, 0);
    const string stored = node("guest/signature");
    Outcome r = sim("23", {"demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    const string held =
        "05 05 05 05 05 05 05 05 05 06 06 07 08 09 09 09 09 09 09 09 09 09 09 09 "
        "09 09 09 09 09";
    for (const string &step :
         {string("1. open the device"), string("identity 23, backend syna_gesture_if"),
          string("log: E/touchscreen: buf = 23\\n rd_len=3"), string("2. get_signature"),
          "   stored: " + held + "\n", string("3. set_enrol(1)"),
          string("guest/enrol now holds \"1\\n\""), string("4. draw a gesture on the panel now"),
          string("simulated: a stroke drawn"),
          string("   drawn: 05 05 05 05 05 05 05 05 06 06 07 07 08 08 09 "),
          string("5. get_match_score"), string("log: E/syna-gesture: Final Score: "),
          string("match score 100 of 100"), string("6. restore"), string("results 0, 0")}) {
        EXPECT_NE(r.out.find(step), string::npos) << step << " in\n" << r.out;
    }
    // What it changed is back.
    EXPECT_EQ(node("guest/enrol"), "0\n");
    EXPECT_EQ(node("guest/signature"), stored);
    for (const char *panel : {"28", "41"}) {
        const Outcome other = sim(panel, {"demo"});
        EXPECT_EQ(other.status, 5) << panel;
        EXPECT_NE(other.err.find("does not provide the demo: it enrols and matches through the "
                                 "guest engine's files, which panel 23 has"),
                  string::npos)
            << other.err;
    }
}

TEST_F(Tsctl, VerboseShowsTheModulesLogLines) {
    Outcome r = sim("23", {"-v", "get_attn"});
    EXPECT_EQ(r.out, "1\n");
    EXPECT_NE(r.err.find("E/syna-gesture: attn_node: 1\n"), string::npos) << r.err;
    EXPECT_EQ(sim("23", {"get_attn"}).err, "");
}

TEST_F(Tsctl, UsageErrorsCallNothing) {
    const Args cases[] = {
        {},
        {"nosuch"},
        {"set_enrol"},
        {"set_enrol", "1", "2"},
        {"set_enrol", "abc"},
        {"set_enrol", "0x"},
        {"set_threshold", "2147483648"},
        {"set_template_index", "256"},
        {"set_template_index", "-1"},
        {"set_signature", "0g"},
        {"set_signature", "012"},
        {"set_signature", string(86, '1')},  // 43 bytes
        {"get_match_score", kSig29},
        {"get_match_score", kSig29, "05"},
        {"get_match_score", kSig29, "13" + kSig29.substr(2)},  // 19 is no direction code
        {"read_trace_data"},
        {"read_trace_data", "-1"},
        {"write_template_data", "/nonexistent/file"},
        {"get_threshold", "--output", "x"},
        {"status", "extra"},
        {"--bogus", "status"},
        {"--sim", "99", "status"},
    };
    for (const Args &args : cases) {
        Args with_tree = {"--sim", "23", "--sim-dir", tree_};
        with_tree.insert(with_tree.end(), args.begin(), args.end());
        Outcome r = run(with_tree);
        string what = args.empty() ? "(nothing)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err.rfind("tsctl: ", 0), 0u) << what << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        struct stat st;
        EXPECT_NE(stat(tree_.c_str(), &st), 0) << what << ": the simulated driver was touched";
    }
    // A field's own usage is named.
    EXPECT_NE(run({"set_signature", "0g"}).err.find("usage: tsctl set_signature BYTES..."),
              string::npos);
}

// A script's "--sim $PANEL" with PANEL unset must never reach the real driver.
TEST_F(Tsctl, AnEmptySimulatedPanelIsAUsageError) {
    for (const Args &args :
         {Args{"--sim", "", "gloves_mode_switch", "1"}, Args{"--sim=", "gloves_mode_switch", "1"},
          Args{"--sim", "23", "--sim-dir", "", "get_attn"}, Args{"--module=", "get_attn"}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("needs a value"), string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The variables of tsctl's own re-run, inherited from a caller, change nothing.
TEST_F(Tsctl, TheReRunsVariablesFromTheCallerMeanNothing) {
    Outcome plain = sim("23", {"get_attn"});
    Outcome inherited = run({"--sim", "23", "get_attn"}, "",
                            {{"TSCTL_SIM_ROOT", "/nonexistent"}, {"TSCTL_SIM_PARENT", "1"}});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(inherited.status, plain.status) << inherited.err;
    EXPECT_EQ(inherited.out, plain.out);
    EXPECT_EQ(inherited.err, plain.err);
}

// An answer that cannot be written is an error with a status of its own, 4.
TEST_F(Tsctl, FailedWritesOfTheAnswerExitWithFour) {
    const string tool = string("'") + TSCTL_PATH + "'";
    for (const string &command :
         {tool + " --sim 23 status >/dev/full 2>/dev/null",
          tool + " --sim 23 get_attn >/dev/full 2>/dev/null",
          tool + " --sim 23 --output /dev/full get_gesture_points 8 >/dev/null 2>&1"}) {
        int status = system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 4) << command;
    }
}

// Two answers on one standard output would corrupt both.
TEST_F(Tsctl, JsonAndRawDataOnStandardOutputIsAUsageError) {
    for (const Args &args :
         {Args{"--json", "--output", "-", "get_gesture_points", "8"}, Args{"--json", "demo"}}) {
        Outcome r = sim("23", args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_EQ(r.out, "") << args[1];
    }
}

// The simulated driver parses a write as the driver does: what it rejects
// fails the write (EINVAL), and the field returns its family's failure.
TEST_F(Tsctl, SimulatedDriverRejectsWhatItCannotParse) {
    struct Case {
        const char *panel;
        Args args;
        const char *node;
    } cases[] = {
        {"23", {"set_index", "12"}, "guest/index"},  // the driver keeps 10 signatures
        {"23", {"set_signature", std::string(60, '1')}, "guest/signature"},  // max_sig_length is 29
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ASSERT_NO_FATAL_FAILURE(make_tree(c.panel));
        const string before = node(c.node);
        Outcome r = sim(c.panel, c.args);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.status, 2) << r.err;
        EXPECT_EQ(node(c.node), before) << "the driver kept what it rejected";
    }
    Outcome r = sim("23", {"set_index", "12"});
    EXPECT_EQ(r.out, "-1\n");
    EXPECT_NE(r.err.find("Failed to write to /sys/touchscreen/guest/index"), string::npos) << r.err;
}

// --sim-dir keeps the driver's state: what a user writes there is what the
// next run's driver shows; a link there is not followed, and a folder of
// another user is refused.
TEST_F(Tsctl, SimDirKeepsTheDriversStateAndFollowsNoLink) {
    ASSERT_EQ(sim("23", {"set_threshold", "42"}).status, 0);
    EXPECT_EQ(sim("23", {"get_threshold"}).out, "42\n");
    std::ofstream(tree_ + "/sys/touchscreen/guest/threshold") << "77\n";
    EXPECT_EQ(sim("23", {"get_threshold"}).out, "77\n");

    // A state file made a link: the driver's show fails, and a store
    // replaces the link, never writing where it points.
    const string outside = dir_ + "/outside";
    std::ofstream(outside) << "12\n";
    const string score = tree_ + "/sys/touchscreen/guest/score";
    const string threshold = tree_ + "/sys/touchscreen/guest/threshold";
    ASSERT_EQ(unlink(score.c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), score.c_str()), 0);
    ASSERT_EQ(unlink(threshold.c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), threshold.c_str()), 0);
    Outcome got = sim("23", {"get_score"});
    EXPECT_EQ(got.status, 1) << got.out;
    EXPECT_EQ(sim("23", {"set_threshold", "5"}).status, 0);
    EXPECT_EQ(read_file(outside), "12\n");
    EXPECT_EQ(node("guest/threshold"), "5\n");

    // A state file removed is an attribute the driver lacks.
    ASSERT_EQ(unlink((tree_ + "/sys/touchscreen/guest/attn").c_str()), 0);
    got = sim("23", {"get_attn"});
    EXPECT_EQ(got.out, "-1\n");
    EXPECT_NE(got.err.find("Failed to open /sys/touchscreen/guest/attn"), string::npos) << got.err;

    if (geteuid() == 0) {
        ASSERT_EQ(chown(tree_.c_str(), 1000, 1000), 0);
        Outcome r = sim("23", {"get_attn"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("belongs to uid 1000"), string::npos) << r.err;
        const string link = dir_ + "/link";
        ASSERT_EQ(symlink(dir_.c_str(), link.c_str()), 0);
        r = run({"--sim", "23", "--sim-dir", link, "get_attn"});
        EXPECT_EQ(r.status, 2) << r.err;
    }
}

// --sim-dir builds the tree afresh: another panel's files do not survive, and
// a folder tsctl did not make is refused and left as it was.
TEST_F(Tsctl, SimDirIsBuiltAfreshAndOnlyOverItsOwnTree) {
    ASSERT_EQ(sim("28", {"get_template_size"}).status, 0);
    EXPECT_NE(node("guest/template_size"), "");
    ASSERT_EQ(sim("23", {"get_attn"}).status, 0);
    struct stat st;
    EXPECT_NE(stat((tree_ + "/sys/touchscreen/guest/template_size").c_str(), &st), 0)
        << "panel 28's file survived";

    const string other = dir_ + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    std::ofstream(other + "/keep") << "mine";
    Outcome r = run({"--sim", "23", "--sim-dir", other, "get_attn"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(read_file(other + "/keep"), "mine");
    EXPECT_NE(stat((other + "/sys").c_str(), &st), 0) << "a tree was made in a foreign folder";
}

// A --sim run told to stop while its child works ends by that signal and
// leaves nothing behind: a verb that plays input runs again under the
// preload on a tree in $TMPDIR, which goes; one that does not runs in the
// run's own mount namespace, and makes nothing in $TMPDIR, mounts nothing
// here and writes nothing of this host's /sys. The child is held still
// (SIGSTOP) while the signal comes, so the test does not race it.
TEST_F(Tsctl, AStoppedSimulatedRunLeavesNothingBehind) {
    struct Case {
        std::vector<string> verb;
        int trees;  // while the child works
    } cases[] = {
        {{"events"}, 1},
        {{"status"}, 0},
        {{"watch", "get_detection"}, 0},
    };
    // These runs' mounts: the folder that hides /sys, named for the tool,
    // and the driver, on /sys/touchscreen or below their $TMPDIR. Other tests
    // serve drivers of their own at the same time, elsewhere.
    auto ours = [this] {
        std::istringstream mounts(read_file("/proc/self/mountinfo"));
        size_t n = 0;
        for (string line; std::getline(mounts, line);) {
            std::istringstream fields(line);
            string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            n += line.find(" tsctl-sim ") != string::npos || point == "/sys/touchscreen" ||
                 point.rfind(dir_ + "/", 0) == 0;
        }
        return n;
    };
    const size_t mounts_before = ours();
    struct stat host_sys, st;
    ASSERT_EQ(stat("/sys", &host_sys), 0);
    const bool had_folder = stat("/sys/touchscreen", &st) == 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.verb[0]);
        const string tmp = dir_ + "/tmp-" + c.verb[0];
        ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
        Args args = {"--sim", "23"};
        args.insert(args.end(), c.verb.begin(), c.verb.end());
        bool caught = false;
        for (int attempt = 0; attempt < 20 && !caught; attempt++) {
            const pid_t pid = start(args, tmp);
            pid_t rerun = 0;
            for (int i = 0; i < 100000 && rerun == 0; i++) {
                rerun = first_child(pid);
                if (rerun == 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
                    break;
                }
            }
            if (rerun == 0 || kill(rerun, SIGSTOP) != 0) {
                waitpid(pid, nullptr, 0);
                continue;  // the run ended first: try again
            }
            caught = true;
            EXPECT_EQ(names_in(tmp).size(), static_cast<size_t>(c.trees))
                << "trees in $TMPDIR while the child works";
            kill(pid, SIGTERM);
            usleep(100000);
            kill(rerun, SIGCONT);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            EXPECT_EQ(names_in(tmp), std::vector<string>()) << "the simulated tree was left behind";
        }
        EXPECT_TRUE(caught) << "never caught the child at work";
    }
    EXPECT_EQ(ours(), mounts_before) << "a mount was left here";
    EXPECT_EQ(stat("/sys/touchscreen", &st) == 0, had_folder) << "this host's /sys was written";
    ASSERT_EQ(stat("/sys", &st), 0);
    EXPECT_EQ(st.st_dev, host_sys.st_dev);
    EXPECT_EQ(st.st_ino, host_sys.st_ino);
}

// A run started with its standard error closed keeps the driver's device
// above the standard descriptors: a message of the serving process never
// goes into the device. Looked at once the run has printed its first
// reading, when the device is where it stays.
TEST_F(Tsctl, ARunWithItsStandardErrorClosedKeepsTheDeviceAboveIt) {
    int out = -1;
    const pid_t pid = start_reading({"--sim", "23", "watch", "get_score"}, &out, "",
                                    [] { close(STDERR_FILENO); });
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(read_first_line(out)) << "the run printed no reading";
    std::vector<int> device;
    const string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const string &name : names_in(dir)) {
        char target[PATH_MAX] = {};
        if (readlink((dir + "/" + name).c_str(), target, sizeof(target) - 1) > 0 &&
            string(target) == "/dev/fuse") {
            device.push_back(atoi(name.c_str()));
        }
    }
    ASSERT_EQ(device.size(), 1u) << "the serving process holds the device once";
    EXPECT_GT(device[0], STDERR_FILENO);
    kill(pid, SIGINT);
    close(out);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
}

// The input emulator of a played run goes on after its child has ended
// until its next event is due, and the run is not over before it: a
// stopped run kills it once its re-run has ended, or when the re-run is
// slow to end. One held still passes no stop on and never ends: the run
// ends all the same, by the signal, the re-run under the emulator included,
// and leaves nothing in $TMPDIR, the emulator's own tree included. The
// bound only ends a run that hangs.
TEST_F(Tsctl, AStopEndsAPlayedRunWhoseEmulatorIsHeldStill) {
    // Under user-mode emulation the re-run, a foreign binary, is not ended
    // by its emulator's death within the run's bound, as it is on a kernel
    // of its own architecture.
    if (getenv("KIVTS_UNDER_EMULATION") != nullptr) {
        GTEST_SKIP() << "a re-run under user-mode emulation outlives its killed emulator";
    }
    const string tmp = dir_ + "/tmp-held";
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; attempt++) {
        const pid_t pid = start({"--sim", "23", "events"}, tmp);
        // The emulator, once it has started the re-run.
        pid_t emulator = 0, rerun = 0;
        for (int i = 0; i < 100000 && rerun == 0; i++) {
            emulator = first_child(pid);
            rerun = emulator != 0 ? first_child(emulator) : 0;
            if (rerun == 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
                break;
            }
        }
        if (rerun == 0 || kill(emulator, SIGSTOP) != 0) {
            waitpid(pid, nullptr, 0);
            continue;  // the run ended first: try again
        }
        caught = true;
        kill(pid, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 600 && ended == 0; i++) {
            ended = waitpid(pid, &status, WNOHANG);
            if (ended == 0) {
                usleep(100000);
            }
        }
        if (ended == 0) {
            for (pid_t p : {rerun, emulator, pid}) {
                kill(p, SIGKILL);
            }
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the run did not end with its emulator held still";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        }
        EXPECT_NE(kill(rerun, 0), 0) << "the re-run outlived the run";
        EXPECT_EQ(names_in(tmp), std::vector<string>()) << "the run left a tree in $TMPDIR";
    }
    EXPECT_TRUE(caught) << "never caught the re-run at work";
}

TEST_F(Tsctl, RawInputIsCheckedBeforeTheTreeIsMade) {
    Outcome big = sim("28", {"write_template_data", "-"}, string((1 << 20) + 1, 'x'));
    EXPECT_EQ(big.status, 2) << big.err;
    EXPECT_NE(big.err.find("more than 1 MiB"), string::npos) << big.err;
    const string tool = string("'") + TSCTL_PATH + "'";
    int status = system(
        (tool + " --sim 28 --sim-dir '" + tree_ + "' write_template_data - </tmp >/dev/null 2>&1")
            .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    struct stat st;
    EXPECT_NE(stat(tree_.c_str(), &st), 0) << "the simulated driver was made";
}

// On/off fields take the words too; other number fields do not.
TEST_F(Tsctl, OnOffFieldsTakeTheWords) {
    EXPECT_EQ(sim("23", {"gloves_mode_switch", "on"}).status, 0);
    EXPECT_EQ(node("gloves_mode_switch").substr(0, 1), "1");
    EXPECT_EQ(sim("23", {"set_enrol", "off"}).status, 0);
    EXPECT_EQ(node("guest/enrol").substr(0, 2), "0\n");
    EXPECT_EQ(sim("23", {"set_threshold", "on"}).status, 2);
}

// Like i2cset: a value the module would coerce, or that its reader cannot
// read back, is refused and nothing is called; --force sends it, with a
// warning. The usage shows the range.
TEST_F(Tsctl, CoercedValuesAreRefusedUnlessForced) {
    struct {
        Args args;
        const char *node;
        string said;
    } cases[] = {
        {{"gloves_mode_switch", "2"},
         "gloves_mode_switch",
         "gloves_mode_switch takes 0 or 1: 2 switches it off"},
        {{"dclick_enable", "2"},
         "dclick_proximity_switch",
         "dclick_enable takes 0 or 1: 2 switches it off"},
        {{"gesture_sign_switch", "32"},
         "gesture_sign_switch",
         "gesture_sign_switch takes 0..31: 32 writes 0"},
        {{"gesture_sign_switch", "-1"},
         "gesture_sign_switch",
         "gesture_sign_switch takes 0..31: -1 writes 0"},
        {{"set_enrol", "7"}, "guest/enrol", "set_enrol takes 0 or 1: 7 switches it on"},
        {{"gesture_switch_export", "31"},
         "gesture_switch_export",
         "gesture_switch_export takes 0..1792 by 256: 31 is sent shifted right by 8 and writes 0"},
        {{"set_threshold", "99999"},
         "guest/threshold",
         "set_threshold takes -999..9999: 99999 cannot be read back: its reader reads 4 bytes, "
         "\"9999\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ASSERT_EQ(sim("23", {"get_touchpanel_id"}).status, 0);
        const string before = node(c.node);
        Args refused = c.args;
        Outcome r = sim("23", refused);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.said + " (--force sends it anyway)"), string::npos) << r.err;
        Args forced = c.args;
        forced.insert(forced.begin(), "--force");
        Outcome f = sim("23", forced);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_NE(f.err.find("warning: "), string::npos) << f.err;
    }
    EXPECT_EQ(sim("23", {"gloves_mode_switch", "1"}).err, "");
    EXPECT_EQ(sim("23", {"gesture_switch_export", "512"}).status, 0);
    EXPECT_NE(run({"gesture_switch"}).err.find("usage: tsctl gesture_switch 0..127"), string::npos);
}

// The range a field's usage and list show is the range it takes: both ends
// reach the driver, one past either end is a usage error, for every field
// that takes a number from a range.
TEST_F(Tsctl, EveryRangeShownIsTheRangeTaken) {
    const Outcome listed = run({"--sim", "23", "list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    size_t ranged = 0;
    for (size_t i = 0; i < tsctl::kFieldCount; i++) {
        const tsctl::field &f = tsctl::kFields[i];
        if (!tsctl::takes_range(f)) {
            continue;
        }
        ranged++;
        SCOPED_TRACE(f.name);
        const std::smatch m = [&] {
            std::smatch found;
            const std::regex row(string(" ") + f.name + " +(-?[0-9]+)\\.\\.(-?[0-9]+) ");
            EXPECT_TRUE(std::regex_search(listed.out, found, row)) << listed.out;
            return found;
        }();
        if (m.size() < 3) {
            continue;
        }
        const long low = std::stol(m[1]), high = std::stol(m[2]);
        const string shown = std::to_string(low) + ".." + std::to_string(high);
        // The panel whose backend fills the field; any for a direct one.
        const string panel = f.slot < 0 || f.args == tsctl::arg_kind::int_value ? "23" : "28";
        // Both ends are sent, and where a reader reads the attribute back
        // it reads what was written.
        for (long v : {low, high}) {
            Args call = {"--sim", panel, f.name, std::to_string(v)};
            if (tsctl::verify_reader(f) != nullptr) {
                call.push_back("--verify");
            }
            const Outcome r = run(call);
            EXPECT_NE(r.status, 2) << v << ": " << r.err;
            EXPECT_EQ(r.err.find(" written"), string::npos) << v << ": " << r.err;
        }
        for (long v : {low - 1, high + 1}) {
            const Outcome r = run({"--sim", panel, f.name, std::to_string(v)});
            EXPECT_EQ(r.status, 2) << v;
            EXPECT_NE(r.err.find(shown), string::npos) << r.err;
        }
        EXPECT_NE(run({f.name}).err.find("usage: tsctl " + string(f.name) + " " + shown),
                  string::npos);
    }
    EXPECT_GE(ranged, 8u);
}

// A change of the real driver's stored gestures is asked for: without a
// terminal, it needs -y, and nothing is called without it.
TEST_F(Tsctl, GestureChangesOnTheRealDriverNeedYes) {
    for (const Args &args : {Args{"set_enrol", "1"}, Args{"clear_template"}, Args{"demo"}}) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("on the real driver; give -y to do it without asking"), string::npos)
            << r.err;
    }
    // Against a simulated or replayed driver nothing needs asking.
    EXPECT_EQ(sim("23", {"set_enrol", "1"}).status, 0);
}

// --verify reads a written attribute back with its reader.
TEST_F(Tsctl, VerifyReadsTheWriteBack) {
    Outcome ok = sim("23", {"--verify", "set_threshold", "42"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.err.find("tsctl: verify: get_threshold reads 42 back"), string::npos) << ok.err;
    Outcome flag = sim("28", {"--verify", "set_template_valid", "1"});
    EXPECT_EQ(flag.status, 0) << flag.err;
    // The driver shows what it stored, not the tail of a longer reply.
    Outcome sig = sim("23", {"--verify", "set_signature", "01 ab 10"});
    EXPECT_EQ(sig.status, 0) << sig.err;
    EXPECT_NE(sig.err.find("tsctl: verify: get_signature reads 01 ab 10 back"), string::npos)
        << sig.err;
    EXPECT_EQ(sim("23", {"--verify", "gloves_mode_switch", "1"}).status, 2);
    EXPECT_EQ(sim("23", {"--verify", "get_attn"}).status, 2);
}

// Installed into a prefix, the tool starts, finds the installed module and
// its log library, and works.
TEST_F(Tsctl, TheInstalledToolRunsFromItsPrefix) {
    const string prefix = dir_ + "/prefix";
    const string install = string("'") + CMAKE_COMMAND_PATH + "' --install '" + BUILD_DIR +
                           "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(system(install.c_str()), 0);
    const string tool = prefix + "/bin/tsctl";
    struct stat st;
    ASSERT_EQ(stat(tool.c_str(), &st), 0);
    const string command = "'" + tool + "' -v --sim 23 get_attn 2>&1";
    FILE *out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    string text;
    char buf[512];
    while (fgets(buf, sizeof(buf), out) != nullptr) {
        text += buf;
    }
    EXPECT_EQ(pclose(out), 0) << text;
    EXPECT_NE(text.find("tsctl: loaded " + prefix + "/"), string::npos) << text;
    EXPECT_NE(text.find("/hw/kivtouchscreen.default.so"), string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "1\n") << text;
    for (const char *installed :
         {"/share/man/man1/tsctl.1", "/share/bash-completion/completions/tsctl",
          "/include/touchscreen.h"}) {
        EXPECT_EQ(stat((prefix + installed).c_str(), &st), 0) << installed;
    }
}

// The completion offers exactly the fields the tool knows.
TEST_F(Tsctl, CompletionNamesEveryField) {
    const string script = read_file(TOOLS_BUILD_DIR "/tsctl.bash");
    const size_t at = script.find("local fields=\"");
    ASSERT_NE(at, string::npos);
    std::istringstream offered(script.substr(at + 14, script.find('"', at + 14) - (at + 14)));
    std::vector<string> names(std::istream_iterator<string>(offered), {});
    Outcome r = sim("23", {"list"});
    std::istringstream rows(r.out);
    std::vector<string> listed;
    string line;
    for (int row = 0; std::getline(rows, line); row++) {
        std::istringstream words(line);
        string number, name;
        if (row >= 2 && words >> number >> name) {
            listed.push_back(name);
        }
    }
    EXPECT_EQ(names, listed);
    EXPECT_EQ(names.size(), 52u);
}

// What the completion offers for the words, the last one being completed.
string complete(const string &words) {
    const string script = string("source '") + TOOLS_BUILD_DIR + "/tsctl.bash'; COMP_WORDS=(" +
                          words +
                          "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tsctl; "
                          "echo \"${COMPREPLY[*]}\"";
    FILE *out = popen(("bash -c " + string("'") + script + "' 2>&1").c_str(), "r");
    string text;
    char buf[4096];
    while (out != nullptr && fgets(buf, sizeof(buf), out) != nullptr) {
        text += buf;
    }
    if (out != nullptr) {
        pclose(out);
    }
    return text;
}

// The completion knows where it is: after an on/off field its words, after
// watch the readers only, after --sim= the panels; its lists are the tool's.
TEST_F(Tsctl, CompletionOffersWhatFitsWhereItIs) {
    EXPECT_EQ(complete("tsctl gloves_mode_switch \"\""), "on off 0 1\n");
    EXPECT_EQ(complete("tsctl --sim 23 set_enrol o"), "on off\n");
    EXPECT_EQ(complete("tsctl --sim=2"), "--sim=23 --sim=28\n");
    EXPECT_EQ(complete("tsctl watch get_th"), "get_threshold\n");
    EXPECT_EQ(complete("tsctl watch set_"), "\n");
    EXPECT_EQ(complete("tsctl set_threshold \"\""), "\n");
    // Only what the verb takes: events takes words only after --watch, and
    // only readers that take no arguments.
    struct Case {
        string words, offered;
    } cases[] = {
        {"tsctl events \"\"", "\n"},
        {"tsctl events --watch read_t", "\n"},
        {"tsctl events --watch get_det", "get_detection get_detection_index get_detection_score\n"},
        // Where the line names the panel, what its backend fills.
        {TSCTL_PATH " --sim 23 events --watch get_det", "get_detection\n"},
        {TSCTL_PATH " --sim 23 watch get_template_", "\n"},
        {TSCTL_PATH " --sim 28 watch get_template_s", "get_template_size\n"},
        {TSCTL_PATH " --sim=41 watch get_gesture_", "get_gesture_enable\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(complete(c.words), c.offered) << c.words;
    }
    // --sim offers the listed backends' panels, and none.
    string panels;
    for (const kivts::backend_desc &b : kivts::kBackends) {
        panels += string(b.identity_text) + " ";
    }
    EXPECT_EQ(complete("tsctl --sim \"\""), panels + "none\n");
    // The lists are the tool's own.
    const string script = read_file(TOOLS_BUILD_DIR "/tsctl.bash");
    auto listed = [&](const string &name) {
        const size_t at = script.find("local " + name + "=\"");
        std::istringstream in(script.substr(
            at + name.size() + 8, script.find('"', at + name.size() + 8) - (at + name.size() + 8)));
        return std::vector<string>(std::istream_iterator<string>(in), {});
    };
    std::vector<string> onoff, readers, plain;
    for (size_t i = 0; i < tsctl::kFieldCount; i++) {
        const tsctl::field &f = tsctl::kFields[i];
        if (tsctl::is_on_off(f)) {
            onoff.push_back(f.name);
        }
        tsctl::call_args none;
        string error;
        if (f.reader && tsctl::parse_args(f, {}, &none, &error)) {
            plain.push_back(f.name);
        }
        if (f.reader || f.args == tsctl::arg_kind::points || f.args == tsctl::arg_kind::raw_read) {
            readers.push_back(f.name);
        }
    }
    EXPECT_EQ(listed("onoff"), onoff);
    EXPECT_EQ(listed("readers"), readers);
    EXPECT_EQ(listed("plain"), plain);
}

// Messages that say what happened, where the plain answer would mislead.
TEST_F(Tsctl, MessagesSayWhatHappened) {
    const string sig19 = "13" + string(56, '0');
    struct Case {
        Args args;
        std::vector<std::pair<string, string>> env;
        int status;
        string said;
    } cases[] = {
        {{"--sim", "23", "match", sig19, string(58, '0')},
         {},
         2,
         "signature 1, byte 1 is 13: a signature holds direction codes 00 to 12 (hex)"},
        // A verb that plays input runs again under the preload, on a tree.
        {{"--sim", "23", "events", "--count", "1"},
         {{"TMPDIR", "/nonexistent/tmp"}},
         3,
         "cannot make a driver tree in /nonexistent/tmp (TMPDIR): No such file or directory"},
        // A typo gets the nearest verb, field or option.
        {{"stauts"}, {}, 2, "unknown verb or field 'stauts'; did you mean status?"},
        {{"get_atn"}, {}, 2, "unknown verb or field 'get_atn'; did you mean get_attn?"},
        {{"watch", "get_attm"}, {}, 2, "unknown field 'get_attm'; did you mean get_attn?"},
        {{"--sim", "23", "events", "--watch", "get_detecton"},
         {},
         2,
         "--watch: no field get_detecton; did you mean get_detection?"},
        {{"--jsno", "status"}, {}, 2, "unknown option --jsno; did you mean --json?"},
        {{"xyzzy"}, {}, 2, "unknown verb or field 'xyzzy' (see tsctl --help and tsctl list)"},
        // Flags' letters bundle as getopt bundles them; a number stays a word.
        {{"--sim", "23", "-vy", "set_enrol", "1"}, {}, 0, "tsctl: loaded "},
        {{"-vx", "get_attn"}, {}, 2, "unknown option -x in -vx (see tsctl --help)"},
        {{"--sim", "23", "set_threshold", "-5"}, {}, 0, ""},
        // What is wrong with a path given.
        {{"--sim", "23", "events", "--play", "/"}, {}, 2, "--play /: a folder, not a recording"},
        {{"--sim", "23", "events", "--play", "/nonexistent"},
         {},
         2,
         "--play /nonexistent: No such file or directory"},
        {{"--replay", "/nonexistent", "status"},
         {},
         2,
         "--replay /nonexistent: No such file or directory (give a folder made by tsctl capture)"},
        {{"--replay", "/etc/hostname", "status"}, {}, 2, "--replay /etc/hostname is not a folder"},
        // Each verb's own usage.
        {{"show", "13"}, {}, 2, "(hex); usage: tsctl show SIGNATURE\n"},
        {{"match", sig19, string(58, '0')},
         {},
         2,
         "(hex); usage: tsctl match SIGNATURE SIGNATURE\n"},
        {{"get_match_score", sig19, string(58, '0')},
         {},
         2,
         "(hex); usage: tsctl get_match_score SIGNATURE SIGNATURE\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        Outcome r = run(c.args, "", c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), string::npos) << r.err;
    }
    // A negative identity the driver replied is no error number; an open
    // that failed is.
    ASSERT_EQ(sim("23", {"get_touchpanel_id"}).status, 0);
    const string identity = tree_ + "/sys/touchscreen/touchpanel_devices";
    std::ofstream(identity) << "-23\n";
    Outcome id = run({"--replay", tree_, "get_touchpanel_id"});
    EXPECT_NE(id.err.find("get_touchpanel_id: -23 is what the identity file replies, not an error "
                          "of its open"),
              string::npos)
        << id.err;
    EXPECT_EQ(id.err.find("Too many open files"), string::npos) << id.err;
    id = run({"--replay", tree_, "get_attn"});
    EXPECT_EQ(id.status, 5);
    EXPECT_NE(id.err.find("the panel identity file replies -23, which selects no backend: "
                          "get_attn is not provided"),
              string::npos)
        << id.err;
    ASSERT_EQ(unlink(identity.c_str()), 0);
    ASSERT_EQ(mkdir(identity.c_str(), 0755), 0);
    id = run({"--replay", tree_, "get_touchpanel_id"});
    EXPECT_NE(id.err.find("get_touchpanel_id: -21 (Is a directory): the identity file could not "
                          "be read"),
              string::npos)
        << id.err;
    id = run({"--replay", tree_, "get_attn"});
    EXPECT_NE(id.err.find("the panel identity could not be read (-21, Is a directory)"),
              string::npos)
        << id.err;
    // A failure value the module logged nothing for is the reply's.
    ASSERT_EQ(sim("28", {"get_touchpanel_id"}).status, 0);
    std::ofstream(tree_ + "/sys/touchscreen/guest/template_detection") << "251\n";
    Outcome det = run({"--replay", tree_, "get_template_detection"});
    EXPECT_EQ(det.status, 1);
    EXPECT_NE(det.err.find("get_template_detection: 251 is a failure value of its family, and the "
                           "module logged nothing"),
              string::npos)
        << det.err;
}

// A simulated watch that runs until stopped, its output dropped.
pid_t start_watching() {
    return start({"--sim", "23", "watch", "get_threshold"});
}

// watch ends one way with or without --sim: by the signal that stopped it,
// or after --count calls with 0, or 1 when every call failed.
TEST_F(Tsctl, WatchEndsByOneRule) {
    ASSERT_EQ(sim("23", {"get_touchpanel_id"}).status, 0);
    std::ofstream(tree_ + "/sys/touchscreen/guest/attn") << "-1\n";
    Outcome failing =
        run({"--replay", tree_, "watch", "get_attn", "--count", "2", "--interval", "1"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(sim("23", {"watch", "get_threshold", "--count", "2", "--interval", "1"}).status, 0);
    // One call of two succeeds: a FIFO answers the first read, and gives an
    // empty one once the first reader has closed it. The tree is shown as
    // /sys by the preload alone, as on a phone, since a replay copies no FIFO
    // it could be handed.
    const string fifo = tree_ + "/sys/touchscreen/guest/threshold";
    ASSERT_EQ(unlink(fifo.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int closes = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(closes, fifo.c_str(), IN_CLOSE_NOWRITE), 0);
    std::thread driver([&] {
        // Each open waits for a reader, at most 20 s.
        auto open_for = [&] {
            int fd = -1;
            for (int i = 0; i < 20000 && fd < 0; i++) {
                fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    usleep(1000);
                }
            }
            return fd;
        };
        int fd = open_for();
        if (fd < 0) {
            return;
        }
        EXPECT_EQ(write(fd, "50\n", 3), 3);
        close(fd);
        pollfd closed = {closes, POLLIN, 0};
        char event[sizeof(inotify_event) + NAME_MAX + 1];
        if (poll(&closed, 1, 20000) == 1 && read(closes, event, sizeof(event)) > 0 &&
            (fd = open_for()) >= 0) {
            close(fd);
        }
    });
    Outcome once = run({"watch", "get_threshold", "--count", "2", "--interval", "1"}, "",
                       {{"LD_PRELOAD", "libumockdev-preload.so.0"}, {"UMOCKDEV_DIR", tree_}});
    driver.join();
    close(closes);
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_NE(once.out.find(" 50\n"), string::npos) << once.out;
    EXPECT_NE(once.out.find("(failed)"), string::npos) << once.out;

    const pid_t pid = start_watching();
    usleep(500000);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

// A --sim run killed outright takes its re-run with it.
TEST_F(Tsctl, TheRerunDiesWithItsParent) {
    const pid_t pid = start_watching();
    pid_t rerun = 0;
    for (int i = 0; i < 200 && rerun == 0; i++) {
        rerun = first_child(pid);
        usleep(10000);
    }
    ASSERT_NE(rerun, 0) << "no re-run started";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; i++) {
        gone = kill(rerun, 0) != 0;
        usleep(10000);
    }
    EXPECT_TRUE(gone) << "the re-run outlived its parent";
}

// A SIGINT that comes as the re-run is forked, passed on before the child
// has set its own actions, ends the run by that signal: it is neither taken
// by the handler the child inherits nor dropped.
TEST_F(Tsctl, ASigintAsTheRerunStartsEndsTheRun) {
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const pid_t pid = start_watching();
        pid_t rerun = 0;
        for (int j = 0; j < 1000000 && rerun == 0; j++) {
            rerun = first_child(pid);
        }
        kill(pid, SIGINT);
        // A run that lost the signal would watch forever: stopped, not waited for.
        int status = 0;
        bool ended = false;
        for (int j = 0; j < 3000 && !ended; j++) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) {
                usleep(10000);
            }
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "the run went on after a SIGINT";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    }
}

// One signal to the parent alone ends each long-running --sim verb by that
// signal, also started as a shell's background job, which ignores SIGINT:
// the re-run (and the input emulator around events) must not inherit the
// ignore, or a signal passed on before its own handler is lost. Sent as
// soon as the re-run is forked, where such a signal comes first.
TEST_F(Tsctl, OneSignalToTheParentEndsEachLongVerbThatIgnoredIt) {
    const std::vector<std::vector<string>> verbs = {
        {"watch", "get_detection"}, {"events"}, {"events", "--watch", "get_detection"}};
    for (const std::vector<string> &verb : verbs) {
        for (int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(verb[0] + (verb.size() > 1 ? " " + verb[1] : "") + " signal " +
                         std::to_string(sig));
            const pid_t pid = fork();
            if (pid == 0) {
                signal(SIGINT, SIG_IGN);
                signal(SIGTERM, SIG_IGN);
                const int null = open("/dev/null", O_RDWR);
                dup2(null, 1);
                dup2(null, 2);
                std::vector<string> words = {TSCTL_PATH, "--sim", "23"};
                words.insert(words.end(), verb.begin(), verb.end());
                std::vector<char *> argv;
                for (string &w : words) {
                    argv.push_back(w.data());
                }
                argv.push_back(nullptr);
                execv(TSCTL_PATH, argv.data());
                _exit(127);
            }
            ASSERT_GT(pid, 0);
            pid_t rerun = 0;
            for (int i = 0; i < 20000 && rerun == 0; i++) {  // at most 20 s
                rerun = first_child(pid);
                usleep(1000);
            }
            kill(pid, rerun == 0 ? SIGKILL : sig);
            // A run that does not end is killed after a minute and fails.
            int status = 0;
            pid_t ended = 0;
            for (int i = 0; i < 6000 && ended == 0; i++) {
                ended = waitpid(pid, &status, WNOHANG);
                if (ended == 0) {
                    usleep(10000);
                }
            }
            if (ended == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            ASSERT_NE(rerun, 0) << "no re-run started";
            EXPECT_NE(ended, 0) << "the run did not end";
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        }
    }
}

// Parsed bytes and raw data under their own keys, in every verb alike.
TEST_F(Tsctl, JsonKeepsParsedBytesAndRawDataApart) {
    EXPECT_NE(sim("23", {"--json", "get_signature"}).out.find("\"failed\":false,\"bytes\":\"05 "),
              string::npos);
    EXPECT_NE(
        sim("23", {"--json", "get_gesture_points", "4"}).out.find("\"failed\":false,\"data\":\""),
        string::npos);
    EXPECT_NE(
        sim("23", {"--json", "status"})
            .out.find(
                "\"get_coordinates\":{\"result\":0,\"failed\":false,\"bytes\":\"01 02 03 04\"}"),
        string::npos);
}

// The man page renders and documents every option the help names.
TEST_F(Tsctl, ManPageRendersAndNamesEveryOption) {
    const string page = TOOLS_BUILD_DIR "/tsctl.1";
    EXPECT_EQ(system(("man -l '" + page + "' >/dev/null 2>&1").c_str()), 0);
    const string roff = read_file(page);
    const string completion = read_file(TOOLS_BUILD_DIR "/tsctl.bash");
    const string help = run({"--help"}).out;
    const std::regex option("--[a-z][a-z-]*");
    int options = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it, options++) {
        string escaped;
        for (char c : it->str()) {
            escaped += c == '-' ? string("\\-") : string(1, c);
        }
        EXPECT_NE(roff.find(escaped), string::npos) << it->str() << " in the man page";
        const std::regex offered(it->str() + "[ \"]");
        EXPECT_TRUE(std::regex_search(completion, offered)) << it->str() << " completed";
    }
    EXPECT_GE(options, 14);
    // --sim's panels, as the list of backends has them.
    string panels;
    for (const kivts::backend_desc &b : kivts::kBackends) {
        panels += string(b.identity_text) + ", ";
    }
    EXPECT_NE(
        roff.find("simulated driver for panel " + panels.substr(0, panels.size() - 2) + " or none"),
        string::npos);
    // The verbs from the tool's own table, the call of a field aside.
    int verbs = 0;
    for (size_t i = 0; i < tsctl::kVerbCount; i++) {
        const char *verb = tsctl::kVerbs[i].name;
        if (verb == nullptr) {
            continue;
        }
        verbs++;
        EXPECT_NE(help.find(string("tsctl [OPTIONS] ") + verb), string::npos) << verb;
        EXPECT_NE(roff.find(string(".B ") + verb), string::npos) << verb;
        EXPECT_TRUE(std::regex_search(completion, std::regex(string("verbs=\"([a-z ]* )?") + verb)))
            << verb;
    }
    EXPECT_EQ(verbs, 12);
    // Each option's description starts with the verbs that take it, in the
    // help and the man page alike; the completion offers a verb the options
    // it takes.
    // "--no-read" as the page writes it, and as a pattern that finds it there.
    auto in_roff = [](const string &text) {
        return std::regex_replace(text, std::regex("-"), "\\-");
    };
    auto pattern = [](const string &text) {
        return std::regex_replace(text, std::regex("-"), "\\\\-");
    };
    for (size_t i = 0; i < tsctl::kOptionCount; i++) {
        const tsctl::option_row &o = tsctl::kOptions[i];
        const string verbs = tsctl::verbs_taking(o.id);
        const string head = "\n  " + tsctl::option_text(o) + " ";
        const size_t at = help.find(head);
        ASSERT_NE(at, string::npos) << o.name;
        const string line = help.substr(at + head.size(), help.find('\n', at + 1) - at);
        std::smatch entry;
        const string options = roff.substr(roff.find(".SH OPTIONS"));
        ASSERT_TRUE(std::regex_search(options, entry,
                                      std::regex("\n\\.TP\n\\.B[IR]? [^\n]*" + pattern(o.name) +
                                                 "(?:[ \"][^\n]*)?\n([^\n]*)")))
            << o.name << " in the man page";
        const string described = entry[1];
        if (verbs.empty()) {
            for (size_t v = 0; v < tsctl::kVerbCount; v++) {
                const char *verb = tsctl::kVerbs[v].name;
                const string name = verb != nullptr ? verb : "FIELD";
                EXPECT_NE(described.rfind(name + ":", 0), 0u) << o.name;
                EXPECT_NE(described.rfind(name + ",", 0), 0u) << o.name;
            }
        } else {
            EXPECT_NE(line.find(" " + verbs + ": "), string::npos) << o.name << ": " << line;
            EXPECT_EQ(described.rfind(in_roff(verbs) + ":", 0), 0u) << o.name << ": " << described;
        }
    }
    auto offered = [](const string &words) {
        std::istringstream in(complete(words));
        std::vector<string> names(std::istream_iterator<string>(in), {});
        std::sort(names.begin(), names.end());
        return names;
    };
    for (size_t v = 0; v < tsctl::kVerbCount; v++) {
        const tsctl::verb_row &row = tsctl::kVerbs[v];
        std::vector<string> takes;
        for (size_t i = 0; i < tsctl::kOptionCount; i++) {
            const tsctl::option_row &o = tsctl::kOptions[i];
            if (((row.takes | tsctl::kRunOptions) & tsctl::option_bit(o.id)) != 0) {
                takes.push_back(o.name);
                if (o.letter != nullptr) {
                    takes.push_back(o.letter);
                }
            }
        }
        std::sort(takes.begin(), takes.end());
        const string verb = row.name != nullptr ? row.name : "get_attn";
        EXPECT_EQ(offered("tsctl " + verb + " -"), takes) << verb;
    }
}

// An option a verb does not take is a usage error for every verb and the
// call alike: exit 2, nothing called, the option named.
TEST_F(Tsctl, EveryVerbRefusesTheOptionsItDoesNotTake) {
    const string fresh = dir_ + "/fresh";
    for (size_t v = 0; v < tsctl::kVerbCount; v++) {
        const tsctl::verb_row &row = tsctl::kVerbs[v];
        Args args = {row.name != nullptr ? row.name : "get_attn"};
        if (row.what == tsctl::verb::match) {
            args.insert(args.end(), {kSig29, kOther29});
        } else if (row.what == tsctl::verb::show) {
            args.push_back("01");
        } else if (row.what == tsctl::verb::capture) {
            args.push_back(fresh);
        } else if (row.what == tsctl::verb::watch) {
            args.push_back("get_attn");
        } else if (row.what == tsctl::verb::record) {
            args.push_back(fresh);
        } else if (row.what == tsctl::verb::tune) {
            ASSERT_EQ(system(("mkdir -p " + dir_ + "/gestures/one").c_str()), 0);
            args.push_back(dir_ + "/gestures");
        } else if (row.what == tsctl::verb::diff) {
            const string tree = dir_ + "/captured/sys/touchscreen";
            ASSERT_EQ(system(("mkdir -p " + tree).c_str()), 0);
            args.insert(args.end(), {dir_ + "/captured", "-"});
        }
        int refused = 0;
        for (size_t i = 0; i < tsctl::kOptionCount; i++) {
            const tsctl::option_row &o = tsctl::kOptions[i];
            if (((row.takes | tsctl::kRunOptions) & tsctl::option_bit(o.id)) != 0) {
                continue;
            }
            Args given = args;
            given.push_back(o.name);
            if (o.value != nullptr) {
                given.push_back("1");
            }
            Outcome r = run(given);
            EXPECT_EQ(r.status, 2) << args[0] << " " << o.name << ": " << r.err;
            EXPECT_NE(r.err.find(o.name), string::npos) << args[0] << " " << o.name;
            EXPECT_EQ(r.out, "") << args[0] << " " << o.name;
            refused++;
        }
        EXPECT_GT(refused, 0) << args[0];
    }
    struct stat st;
    EXPECT_NE(stat(fresh.c_str(), &st), 0) << "capture made its folder";
    // Within a call, each option where the field gives it a meaning.
    struct Case {
        Args args;
        const char *said;
    } cases[] = {
        {{"get_attn", "--force"}, "--force: get_attn takes no number for the module to coerce"},
        {{"get_attn", "-y"}, "-y: get_attn changes no stored gesture"},
        {{"get_attn", "--verify"}, "--verify: nothing reads get_attn's attribute back"},
        {{"get_attn", "--output", "x"}, "--output goes with get_gesture_points, read_trace_data"},
    };
    for (const Case &c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), string::npos) << r.err;
    }
}

TEST_F(Tsctl, VersionIsTheProjects) {
    for (const char *option : {"-V", "--version"}) {
        Outcome r = run({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "tsctl " KIVTS_VERSION "\n");
    }
}

TEST_F(Tsctl, ModuleThatIsNotAModule) {
    const string fake = dir_ + "/kivtouchscreen.default.so";
    std::ofstream(fake) << "not an ELF file";
    Outcome r = run({"--module", fake, "status"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot load"), string::npos) << r.err;

    r = run({"--module", LOG_LIBRARY_PATH, "status"});  // a library, but no HMI
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no symbol HMI"), string::npos) << r.err;

    r = run({"--module", dir_ + "/missing.so", "status"});
    EXPECT_EQ(r.status, 3);
}

TEST_F(Tsctl, HelpGoesToStdout) {
    Outcome r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: tsctl", 0), 0u);
    EXPECT_EQ(r.err, "");
}

}  // namespace
