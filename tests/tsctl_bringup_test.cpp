// SPDX-License-Identifier: Apache-2.0
// doctor, capture with --replay, and watch, against simulated panels and
// against trees with the faults a new board shows.
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "shared/files.h"
#include "tests/tsctl_runner.h"
#include "tools/cli/output.h"

namespace {

using namespace tsctl_test;
using kivts_shared::read_file;
using tsctl::json;

string last_line(const string &out) {
    string text = unwrapped(out);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text.substr(text.find_last_of('\n') + 1);
}

class Bringup : public Tsctl {
  protected:
    Outcome replay(Args args, RunAs as = {}) {
        args.insert(args.begin(), {"--replay", tree_});
        return run(args, "", {}, as);
    }
    // nobody may not reach the build tree: the tool, its log library and
    // the module run from copies in the test's own folder, returned.
    string nobody_bin() {
        const string bin = dir_ + "/bin";
        EXPECT_EQ(mkdir(bin.c_str(), 0755), 0);
        struct Copy {
            string from, to;
        } copies[] = {{TSCTL_PATH, bin + "/tsctl"},
                      {LOG_LIBRARY_PATH, bin + "/liblog.so"},
                      {KIVTS_MODULE_DIR "/kivtouchscreen.default.so", bin + "/module.so"}};
        std::vector<Copy> files(std::begin(copies), std::end(copies));
        // A cross build's preload comes from the build tree too.
        std::istringstream search(getenv("LD_LIBRARY_PATH") ? getenv("LD_LIBRARY_PATH") : "");
        for (string folder; std::getline(search, folder, ':');) {
            char preload[PATH_MAX];
            if (realpath((folder + "/libumockdev-preload.so.0").c_str(), preload) != nullptr) {
                files.push_back({preload, bin + "/libumockdev-preload.so.0"});
            }
        }
        string error;
        for (const Copy &c : files) {
            EXPECT_TRUE(kivts_shared::copy_tree(c.from, c.to, &error)) << error;
            EXPECT_EQ(chmod(c.to.c_str(), 0755), 0);
        }
        for (const string &path : {dir_, tree_}) {
            EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        }
        return bin;
    }
};

TEST_F(Bringup, DoctorFindsEverySimulatedPanelReady) {
    struct Case {
        const char *panel;
        const char *summary;
    } cases[] = {
        {"23", "28 of 28 attribute files ready; 0 problems; 17 not used by this panel"},
        {"28", "30 of 30 attribute files ready; 0 problems; 15 not used by this panel"},
        {"41", "15 of 15 attribute files ready; 0 problems; 30 not used by this panel"},
    };
    for (const Case &c : cases) {
        Outcome r = run({"--sim", c.panel, "doctor"});
        EXPECT_EQ(r.status, 0) << c.panel << "\n" << r.out << r.err;
        EXPECT_EQ(last_line(r.out), c.summary);
        // The identity and its backend come first.
        EXPECT_EQ(r.out.rfind(string("panel identity ") + c.panel + ", backend ", 0), 0u) << r.out;
    }
    Outcome r = run({"--sim", "28", "--json", "doctor"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("{\"identity\":28,\"backend\":\"syna3718_gesture_if\",\"read\":true,", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("{\"file\":\"guest/detection_score\",\"fields\":[\"get_detection_score\"],"
                         "\"access\":\"read\",\"used\":true,\"exists\":true,\"regular\":true,"
                         "\"mode\":\"0444\",\"owner\":0,\"group\":0,\"label\":null,"
                         "\"may_open\":true,\"sysfs\":{\"allowed\":true,\"cause\":\"its mode has "
                         "the bits sysfs needs to open it for read\"},\"dac\":{\"allowed\":true,"
                         "\"cause\":\"this process may open it for read\"},\"selinux\":null,"
                         "\"reply\":\"0x5a\\n\",\"accepted\":true,"
                         "\"verdict\":\"ready\",\"problem\":null,\"warning\":null}"),
              string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"file\":\"guest/attn\",\"fields\":[\"get_attn\"],\"access\":\"read\","
                         "\"used\":false,\"exists\":false,\"regular\":false,"
                         "\"mode\":null,\"owner\":null,\"group\":null,\"label\":null,"
                         "\"may_open\":null,\"sysfs\":null,\"dac\":null,\"selinux\":null,"
                         "\"reply\":null,\"accepted\":null,"
                         "\"verdict\":\"not used\",\"problem\":null,\"warning\":null}"),
              string::npos);
    EXPECT_NE(
        r.out.find("\"used\":30,\"ready\":30,\"problems\":0,\"warnings\":0,\"not_used\":15}\n"),
        string::npos);
}

// Each fault a board shows, as doctor names it; nothing else turns bad.
TEST_F(Bringup, DoctorNamesEachFault) {
    struct Case {
        const char *panel;
        const char *node;
        const char *fault;  // "missing", "directory", or the reply put in its place
        const char *verdict;
    } cases[] = {
        {"23", "guest/score", "missing", "PROBLEM: missing"},
        {"23", "gloves_mode_switch", "directory", "PROBLEM: not a regular file"},
        {"23", "guest/detection", "31\n", "PROBLEM: reply not taken: not 0x and two hexadecimal"},
        {"23", "guest/threshold", "abc\n", "PROBLEM: reply not taken: no decimal number"},
        {"23", "guest/threshold", "123456\n",
         "PROBLEM: reply not taken: longer than the 4 bytes the module reads"},
        {"23", "guest/signature", "05 zz 07\n",
         "PROBLEM: reply not taken: not hexadecimal bytes separated by spaces"},
        {"23", "guest/attn", "", "PROBLEM: reply not taken: empty reply"},
        {"28", "guest/detection_index", "x\n",
         "PROBLEM: reply not taken: its first byte is not a digit"},
        {"28", "guest/template_valid", "10\n",
         "PROBLEM: reply not taken: more than one digit; the module takes the first"},
        {"28", "guest/trace_size", "none\n", "PROBLEM: reply not taken: no number"},
        {"41", "user_defined_gesture_enable", "missing", "PROBLEM: missing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(string(c.panel) + " " + c.node + " " + c.fault);
        make_tree(c.panel);
        const string fault = c.fault;
        if (fault == "missing" || fault == "directory") {
            ASSERT_EQ(unlink(file(c.node).c_str()), 0);
            if (fault == "directory") {
                ASSERT_EQ(mkdir(file(c.node).c_str(), 0755), 0);
            }
        } else {
            put(c.node, fault);
        }
        Outcome r = replay({"doctor"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const string row = row_of(r.out, c.node);
        EXPECT_NE(row.find(c.verdict), string::npos) << row;
        EXPECT_NE(last_line(r.out).find("; 1 problem; "), string::npos) << last_line(r.out);
    }
}

// A reply the module takes, but as a field's failure value or as another
// number than the text says, is a problem: the field would fail, or lie.
TEST_F(Bringup, DoctorFailsOnRepliesTheFieldsFailOn) {
    struct Case {
        const char *panel, *node, *reply, *verdict;
    } cases[] = {
        {"23", "guest/attn", "-1\n", "reply taken as a failure: get_attn reads -1, its failure"},
        {"23", "guest/gesture_point", "",
         "reply taken as a failure: empty: get_gesture_points, get_gesture_points_length take"},
        {"28", "guest/template_detection", "251\n", "get_template_detection reads 251"},
        {"28", "guest/template_detection", "255\n", "get_template_detection reads 255"},
        {"28", "guest/template_detection", "-1\n", "get_template_detection reads 255"},
        {"28", "guest/template_detection", "0xfb\n", "get_template_detection reads 251"},
        {"28", "guest/template_detection", "0xZZ\n",
         "reply not taken: the module reads only \"0\" of it"},
        {"23", "sensor_rx_tx", "-13\n", "sensor_rx_tx reads -13, its failure value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(string(c.node) + " \"" + c.reply + "\"");
        make_tree(c.panel);
        put(c.node, c.reply);
        Outcome r = replay({"doctor"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const string row = row_of(r.out, c.node);
        EXPECT_NE(row.find(string("PROBLEM: ") +
                           (strchr(c.verdict, ':') ? ""
                                                   : "reply taken as a "
                                                     "failure: ") +
                           c.verdict),
                  string::npos)
            << row;
        EXPECT_NE(last_line(r.out).find("; 1 problem; "), string::npos) << last_line(r.out);
    }
}

// A reply the module takes the start of is taken: the field returns that
// number with exit 0, and doctor warns of what the module ignores.
TEST_F(Bringup, DoctorWarnsOfWhatTheModuleIgnores) {
    struct Case {
        const char *node, *reply, *field, *value, *rest;
    } cases[] = {
        {"touchpanel_devices", "23\n41\n", "get_touchpanel_id", "23", "\"\\n41\\n\""},
        {"touchpanel_devices", "23abc\n", "get_touchpanel_id", "23", "\"abc\\n\""},
        {"guest/score", "87\n12\n", "get_score", "87", "\"\\n12\\n\""},
        {"guest/score", "41abc", "get_score", "41", "\"abc\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(string(c.node) + " \"" + c.reply + "\"");
        make_tree("23");
        put(c.node, c.reply);
        const Outcome call = replay({c.field});
        EXPECT_EQ(call.status, 0) << call.err;
        EXPECT_EQ(call.out, string(c.value) + "\n");
        const Outcome r = replay({"doctor"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const string warning =
            string("the module reads ") + c.value + " and ignores the rest, " + c.rest;
        EXPECT_NE(row_of(r.out, c.node).find("ready, warning: " + warning), string::npos) << r.out;
        EXPECT_NE(last_line(r.out).find("; 0 problems; 1 warning; "), string::npos)
            << last_line(r.out);
        const Outcome json = replay({"doctor", "--json"});
        EXPECT_EQ(json.status, 0);
        EXPECT_NE(json.out.find("\"verdict\":\"ready\",\"problem\":null,\"warning\":\""),
                  string::npos);
        EXPECT_NE(json.out.find("\"warnings\":1,"), string::npos);
    }
}

// On a terminal of COLUMNS columns every line fits, whatever the replies
// and owners; --wide, or a terminal wide enough, keeps one line a file.
TEST_F(Bringup, DoctorFitsTheTerminal) {
    make_tree("23");
    put("guest/detection", string(300, '7'));
    // A capture of a file owned by nobody, replayed as root with that owner.
    const string captured = dir_ + "/capture";
    ASSERT_EQ(replay({"capture", captured}).status, 0);
    const string manifest = read_file(captured + "/manifest.json");
    const string owned =
        "\"file\":\"guest/signature\",\"state\":\"present\",\"mode\":\"0644\","
        "\"owner\":0,\"group\":0";
    const size_t at = manifest.find(owned);
    ASSERT_NE(at, string::npos) << manifest;
    std::ofstream(captured + "/manifest.json")
        << manifest.substr(0, at)
        << "\"file\":\"guest/signature\",\"state\":\"present\",\"mode\":\"0644\",\"owner\":65534,"
           "\"group\":65534"
        << manifest.substr(at + owned.size());
    struct Case {
        const char *columns;  // null: not set (and no terminal)
        bool wide;
        size_t most;    // the longest line allowed; 0 for any
        bool one_line;  // one line a file
    } cases[] = {
        {nullptr, false, 80, false}, {"80", false, 80, false}, {"72", false, 72, false},
        {"100", false, 100, false},  {"80", true, 0, true},    {"400", false, 400, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(string(c.columns ? c.columns : "unset") + (c.wide ? " --wide" : ""));
        Args args = {"--replay", captured, "doctor"};
        if (c.wide) {
            args.push_back("--wide");
        }
        std::vector<std::pair<string, string>> env;
        if (c.columns != nullptr) {
            env.emplace_back("COLUMNS", c.columns);
        }
        const Outcome r = run(args, "", env);
        EXPECT_EQ(r.status, 1) << r.err;
        std::istringstream lines(r.out);
        size_t longest = 0, count = 0;
        for (string line; std::getline(lines, line); count++) {
            longest = std::max(longest, line.size());
        }
        if (c.most != 0) {
            EXPECT_LE(longest, c.most) << r.out;
        }
        // A heading, the table's head, 45 files and the summary.
        EXPECT_EQ(count == 48, c.one_line) << r.out;
        EXPECT_NE(row_of(r.out, "guest/signature").find("65534:65534"), string::npos);
        EXPECT_NE(row_of(r.out, "guest/detection").find("PROBLEM: reply not taken"), string::npos);
    }
}

// An identity no backend claims is a problem, and doctor, list, capture and
// status tell the same identity and backend as the module's probe.
TEST_F(Bringup, DoctorNamesAnIdentityThatSelectsNoBackend) {
    struct Case {
        const char *reply;
        const char *identity;
        string verdict;
    } cases[] = {
        {"99\n", "99", "PROBLEM: identity 99 selects no backend; known: " + listed_identities()},
        {"4294967319\n", "2147483647",
         "PROBLEM: identity 2147483647 selects no backend; known: " + listed_identities()},
        {"0x17\n", "0", "PROBLEM: reply not taken: the module reads only \"0\" of it"},
        // The module reads 32 bytes, all blank here; no number is -1, not 0.
        {"                                23\n", "-1",
         "PROBLEM: reply not taken: no decimal number"},
        {"abc\n", "-1", "PROBLEM: reply not taken: no decimal number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        make_tree("23");
        put("touchpanel_devices", c.reply);
        Outcome r = replay({"doctor"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.rfind(string("panel identity ") + c.identity + ", backend none\n", 0), 0u)
            << r.out;
        EXPECT_NE(row_of(r.out, "touchpanel_devices").find(c.verdict), string::npos) << r.out;
        EXPECT_NE(replay({"--json", "list"}).out.find("{\"backend\":null,"), string::npos);
        const bool failed = string(c.identity) == "-1";
        EXPECT_NE(replay({"--json", "status"})
                      .out.find(string("{\"identity\":") + c.identity + ",\"identity_failed\":" +
                                (failed ? "true" : "false") + ",\"backend\":null,"),
                  string::npos);
        const string captured = dir_ + "/capture";
        ASSERT_EQ(replay({"capture", captured}).status, 0);
        EXPECT_NE(read_file(captured + "/manifest.json")
                      .find(string("\"identity\":") + c.identity + ",\"backend\":null"),
                  string::npos);
        kivts_shared::remove_tree(captured);
        Outcome call = replay({"get_threshold"});
        EXPECT_EQ(call.status, 5);
        EXPECT_NE(
            call.err.find(failed ? string("the panel identity could not be read (-1: ")
                                 : string("identity ") + c.identity +
                                       " selects no backend (known: " + listed_identities() + ")"),
            string::npos)
            << call.err;
    }
    Outcome none = run({"--sim", "none", "doctor"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(row_of(none.out, "touchpanel_devices").find("identity 0 selects no backend"),
              string::npos);
}

TEST_F(Bringup, DoctorWithoutAnIdentitySelectsNoBackend) {
    make_tree("23");
    ASSERT_EQ(unlink(file("touchpanel_devices").c_str()), 0);
    Outcome r = replay({"doctor"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("panel identity unread (see below), backend none\n", 0), 0u) << r.out;
    EXPECT_NE(row_of(r.out, "touchpanel_devices").find("PROBLEM: missing"), string::npos);
    EXPECT_NE(row_of(r.out, "guest/attn").find("not used by this panel"), string::npos);
}

// No driver at all: every file is missing, and the reason is said once.
// doctor writes nothing, so it runs against this machine's own /sys.
TEST_F(Bringup, DoctorWithoutADriverSaysSo) {
    struct stat st;
    if (stat("/sys/touchscreen", &st) == 0) {
        GTEST_SKIP() << "this machine has a touch-screen driver";
    }
    Outcome r = run({"doctor"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.out),
              "0 of 14 attribute files ready; 14 problems; 31 not used by this panel");
    EXPECT_NE(r.err.find("/sys/touchscreen does not exist: the touch-screen driver is not loaded"),
              string::npos)
        << r.err;
}

// --no-read opens no file: a reply doctor would refuse goes unjudged.
TEST_F(Bringup, DoctorNoReadReadsNothing) {
    make_tree("23");
    put("guest/threshold", "abc\n");
    Outcome r = replay({"doctor", "--no-read"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(last_line(r.out).find("(replies not read: --no-read)"), string::npos);
    const string row = row_of(r.out, "guest/threshold");
    EXPECT_NE(row.find(" - "), string::npos) << row;
    EXPECT_NE(row.find("ready"), string::npos) << row;
    EXPECT_EQ(run({"--sim", "23", "status", "--no-read"}).status, 2);
}

// Mode bits stop only a process without root's override: the doctor runs as
// nobody, against a tmpfs on /sys in a private mount namespace, holding a
// file only its owner may read.
TEST_F(Bringup, DoctorSeesAFileThisProcessMayNotOpen) {
    if (geteuid() != 0 || system("unshare -m --propagation private true 2>/dev/null") != 0 ||
        getenv("KIVTS_UNDER_EMULATION") != nullptr) {
        GTEST_SKIP() << "needs root, a private mount namespace and a native build";
    }
    make_tree("23");
    const string bin = nobody_bin();
    const string out = dir_ + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    const string script = "mount -t tmpfs none /sys && cp -a " + tree_ +
                          "/sys/. /sys/ && chmod 0600 /sys/touchscreen/guest/score && env "
                          "LD_LIBRARY_PATH=" +
                          bin + " setpriv --reuid=65534 --regid=65534 --clear-groups " + bin +
                          "/tsctl --module " + bin + "/module.so doctor >" + out +
                          "/doctor 2>&1; echo $? >" + out + "/status";
    ASSERT_EQ(system(("unshare -m --propagation private sh -c '" + script + "'").c_str()), 0);
    EXPECT_EQ(read_file(out + "/status"), "1\n");
    const string row = row_of(read_file(out + "/doctor"), "guest/score");
    EXPECT_NE(row.find("0600"), string::npos) << row;
    EXPECT_NE(row.find(" no "), string::npos) << row;
    EXPECT_NE(row.find("PROBLEM: this process may not open it for read: Permission denied"),
              string::npos)
        << row;
}

// --sim as a user who is not root: fusermount3 mounts the simulated
// driver's filesystem, the field answers, and the run leaves nothing
// mounted and no tree behind. The device is given the mode Debian's udev
// gives it (0666) whatever this host's, in a mount namespace of the test's
// own; the user's TMPDIR is a folder of its own.
TEST_F(Bringup, SimRunsAsAnotherUserThroughFusermount) {
    struct stat dev, helper;
    if (geteuid() != 0 || system("unshare -m --propagation private true 2>/dev/null") != 0 ||
        getenv("KIVTS_UNDER_EMULATION") != nullptr) {
        GTEST_SKIP() << "needs root, a private mount namespace and a native build";
    }
    if (stat("/dev/fuse", &dev) != 0 || !S_ISCHR(dev.st_mode)) {
        GTEST_SKIP() << "no /dev/fuse here (the kernel's fuse module)";
    }
    if (stat("/usr/bin/fusermount3", &helper) != 0 || (helper.st_mode & S_ISUID) == 0 ||
        helper.st_uid != 0) {
        GTEST_SKIP() << "no setuid root /usr/bin/fusermount3 here (Debian package fuse3)";
    }
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);  // unused: --sim keeps its tree in TMPDIR
    const string bin = nobody_bin();
    const string out = dir_ + "/out", tmp = dir_ + "/tmp", fuse = dir_ + "/dev";
    for (const string &d : {out, tmp, fuse}) {
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    }
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(tmp.c_str(), 65534, 65534), 0);
    const string as_nobody = "env LD_LIBRARY_PATH=" + bin + " TMPDIR=" + tmp +
                             " setpriv --reuid=65534 --regid=65534 --clear-groups " + bin +
                             "/tsctl --module " + bin + "/module.so --sim 23 ";
    // The runs mount below their TMPDIR; other tests may serve drivers of
    // their own at the same time, elsewhere.
    const string script =
        "mount -t tmpfs -o mode=0755 none " + fuse + " && mknod -m 0666 " + fuse + "/fuse c " +
        std::to_string(major(dev.st_rdev)) + " " + std::to_string(minor(dev.st_rdev)) +
        " && mount --bind " + fuse + "/fuse /dev/fuse && { " + as_nobody + "get_touchpanel_id >" +
        out + "/id 2>&1; echo $? >" + out + "/id.status; " + as_nobody +
        "set_signature \"01 ab 10\" --verify >" + out + "/set 2>" + out + "/set.err; echo $? >" +
        out + "/set.status; grep -F " + tmp + " /proc/self/mountinfo >" + out + "/mounts; true; }";
    ASSERT_EQ(system(("unshare -m --propagation private sh -c '" + script + "'").c_str()), 0);
    EXPECT_EQ(read_file(out + "/id"), "23\n");
    EXPECT_EQ(read_file(out + "/id.status"), "0\n");
    EXPECT_EQ(read_file(out + "/set"), "0\n");
    EXPECT_EQ(read_file(out + "/set.status"), "0\n") << read_file(out + "/set.err");
    EXPECT_EQ(read_file(out + "/set.err"), "tsctl: verify: get_signature reads 01 ab 10 back\n");
    EXPECT_EQ(read_file(out + "/mounts"), "");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// A real sysfs attribute without a write bit, bind-mounted over a switch
// (a tmpfs on /sys in a private mount namespace): the kernel refuses root's
// open for writing, and doctor says so, whatever faccessat answers root.
TEST_F(Bringup, DoctorJudgesARealSysfsFileAsTheKernelDoes) {
    const char *real = "/sys/devices/system/cpu/online";
    struct stat st;
    if (geteuid() != 0 || system("unshare -m --propagation private true 2>/dev/null") != 0 ||
        getenv("KIVTS_UNDER_EMULATION") != nullptr || stat(real, &st) != 0 ||
        (st.st_mode & 0222) != 0) {
        GTEST_SKIP() << "needs root, a private mount namespace, a native build and a read-only "
                     << real;
    }
    make_tree("23");
    const string out = dir_ + "/out", held = dir_ + "/held";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    std::ofstream(held) << "";
    const string tool =
        string(TSCTL_PATH) + " --module " + BUILD_DIR + "/hw/kivtouchscreen.default.so ";
    const string script =
        string("mount --bind ") + real + " " + held + " && mount -t tmpfs none /sys && cp -a " +
        tree_ + "/sys/. /sys/ && mount --bind " + held +
        " /sys/touchscreen/gloves_mode_switch && " + tool + "doctor >" + out + "/doctor 2>&1; " +
        tool + "gloves_mode_switch 1 >" + out + "/call 2>&1; echo $? >" + out + "/status; true";
    ASSERT_EQ(system(("unshare -m --propagation private sh -c '" + script + "'").c_str()), 0);
    const string doctor = read_file(out + "/doctor");
    EXPECT_NE(row_of(doctor, "gloves_mode_switch")
                  .find("PROBLEM: no write bit: sysfs refuses every open for writing, root's "
                        "included"),
              string::npos)
        << doctor;
    EXPECT_EQ(read_file(out + "/status"), "1\n");
    EXPECT_NE(read_file(out + "/call").find("-13 (Permission denied)"), string::npos)
        << read_file(out + "/call");
}

// The phone as a user who is not root sees it: the files belong to system
// (1000) with mode 0660, the identity file 0644, and tsctl runs as nobody,
// against a tmpfs on /sys in a private mount namespace, so the kernel
// refuses the opens. doctor names the refused probe and still tells the
// backend; a field says why it has none. A capture taken there and replayed
// as root runs as nobody again, and answers the same.
TEST_F(Bringup, NotRootOnThePhoneAndItsReplay) {
    if (geteuid() != 0 || system("unshare -m --propagation private true 2>/dev/null") != 0 ||
        getenv("KIVTS_UNDER_EMULATION") != nullptr) {
        GTEST_SKIP() << "needs root, a private mount namespace and a native build";
    }
    make_tree("23");
    const string bin = nobody_bin();
    const string cap = dir_ + "/cap", out = dir_ + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    const string tool = "env LD_LIBRARY_PATH=" + bin + " setpriv --reuid=65534 --regid=65534 " +
                        "--clear-groups " + bin + "/tsctl --module " + bin + "/module.so ";
    const string script = "mount -t tmpfs none /sys && cp -a " + tree_ +
                          "/sys/. /sys/ && "
                          "chown -R 1000:1000 /sys/touchscreen && "
                          "find /sys/touchscreen -type f -exec chmod 0660 {} + && "
                          "chmod 0644 /sys/touchscreen/touchpanel_devices && " +
                          tool + "doctor >" + out + "/doctor 2>" + out + "/doctor_err; " + tool +
                          "--json status >" + out + "/status 2>/dev/null; " + tool +
                          "get_threshold >/dev/null 2>" + out + "/call; echo $? >" + out +
                          "/call_status; " + tool + "capture " + out + "/cap >/dev/null 2>&1; true";
    ASSERT_EQ(system(("unshare -m --propagation private sh -c '" + script + "'").c_str()), 0);
    const string doctor = read_file(out + "/doctor");
    // No service runs there: judged as this process, and said so.
    EXPECT_EQ(read_file(out + "/doctor_err"),
              "tsctl: doctor judges as this process: system_server is not running (--as names "
              "the caller)\n");
    EXPECT_EQ(unwrapped(doctor).rfind(
                  "panel identity 23 (read read-only; the module's probe, which opens it "
                  "read-write, is refused: Permission denied; run tsctl as root: adb "
                  "root), backend syna_gesture_if\n",
                  0),
              0u)
        << doctor;
    EXPECT_NE(row_of(doctor, "guest/threshold")
                  .find("PROBLEM: this process may not open it for read, write: Permission denied"),
              string::npos)
        << doctor;
    EXPECT_NE(read_file(out + "/call")
                  .find("the panel identity could not be read (-13, Permission denied)"),
              string::npos)
        << read_file(out + "/call");
    EXPECT_EQ(read_file(out + "/call_status"), "5\n");

    // Replayed as root, the capture's opens answer as they did for nobody:
    // the same answers, and nothing runs as another user.
    (void)cap;
    Outcome r = run({"--replay", out + "/cap", "--module", bin + "/module.so", "doctor"}, "",
                    {{"LD_LIBRARY_PATH", bin}}, RunAs{false, bin + "/tsctl"});
    EXPECT_NE(r.err.find("tsctl: replay: opens answer as they did for uid 65534, who took the "
                         "capture"),
              string::npos)
        << r.err;
    EXPECT_EQ(r.out, doctor);
    Outcome status =
        run({"--replay", out + "/cap", "--module", bin + "/module.so", "--json", "status"}, "",
            {{"LD_LIBRARY_PATH", bin}}, RunAs{false, bin + "/tsctl"});
    EXPECT_EQ(status.out, read_file(out + "/status"));
    Outcome call = run({"--replay", out + "/cap", "--module", bin + "/module.so", "get_threshold"},
                       "", {{"LD_LIBRARY_PATH", bin}}, RunAs{false, bin + "/tsctl"});
    EXPECT_EQ(call.status, 5);
    EXPECT_NE(call.err.find("the panel identity could not be read (-13, Permission denied)"),
              string::npos);
}

// A capture is untrusted: replayed, it is served as the phone answered and
// nothing of it becomes a file on this host. Each case edits a capture as
// an attacker would, and the replay answers as the capture records.
TEST_F(Bringup, ReplayServesAHostileCaptureAndMakesNothing) {
    const string cap = dir_ + "/cap";
    const string tmp = dir_ + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
    const std::vector<std::pair<string, string>> env = {{"TMPDIR", tmp}};
    auto capture = [&] {
        kivts_shared::remove_tree(cap);
        ASSERT_EQ(run({"--sim", "23", "capture", cap}).status, 0);
    };
    auto edit = [&](const string &from, const string &to) {
        string m = read_file(cap + "/manifest.json");
        const size_t at = m.find(from);
        ASSERT_NE(at, string::npos) << from;
        m.replace(at, from.size(), to);
        std::ofstream(cap + "/manifest.json", std::ios::trunc) << m;
    };
    auto setuid_files = [&](const string &folder) {
        string found;
        for (const auto &e : std::filesystem::recursive_directory_iterator(folder)) {
            struct stat st;
            if (lstat(e.path().c_str(), &st) == 0 && (st.st_mode & (S_ISUID | S_ISGID)) != 0) {
                found += e.path().string() + " ";
            }
        }
        return found;
    };

    // A switch recorded 0444: refused to root, as sysfs refuses it, and
    // doctor says so.
    capture();
    edit("{\"file\":\"gloves_mode_switch\",\"state\":\"present\",\"mode\":\"0644\"",
         "{\"file\":\"gloves_mode_switch\",\"state\":\"present\",\"mode\":\"0444\"");
    Outcome r = run({"--replay", cap, "gloves_mode_switch", "1"}, "", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "-13\n");
    r = run({"--replay", cap, "doctor"}, "", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(row_of(r.out, "gloves_mode_switch")
                  .find("PROBLEM: no write bit: sysfs refuses every open for writing, root's "
                        "included"),
              string::npos)
        << r.out;

    // A setuid mode, and a setuid program added to the tree: no setuid
    // file is made anywhere; the setuid mode is refused, the program, which
    // is none of the module's files, is not served.
    capture();
    edit("{\"file\":\"guest/score\",\"state\":\"present\",\"mode\":\"0444\"",
         "{\"file\":\"guest/score\",\"state\":\"present\",\"mode\":\"4755\"");
    const string planted = cap + "/sys/touchscreen/guest/program";
    std::ofstream(planted) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(planted.c_str(), 04755), 0);
    r = run({"--replay", cap, "doctor"}, "", env);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(".mode: \"4755\" has set-id or sticky bits"), string::npos) << r.err;
    EXPECT_EQ(setuid_files(tmp), "");
    edit("\"mode\":\"4755\"", "\"mode\":\"0755\"");
    r = run({"--replay", cap, "doctor"}, "", env);
    EXPECT_NE(row_of(r.out, "guest/score").find(" 0755 "), string::npos) << r.out;
    EXPECT_EQ(r.out.find("guest/program"), string::npos) << r.out;
    EXPECT_EQ(setuid_files(tmp), "");
    EXPECT_EQ(setuid_files(cap), planted + " ");  // the attacker's own, untouched
    EXPECT_TRUE(kivts_shared::folder_is_empty(tmp)) << "a tree was left behind";

    // A link in the capture: not followed, its target neither read nor
    // changed, though the manifest gives it another mode and owner.
    capture();
    const string target = dir_ + "/target";
    std::ofstream(target) << "secret\n";
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const string score = cap + "/sys/touchscreen/guest/score";
    ASSERT_EQ(unlink(score.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), score.c_str()), 0);
    edit("{\"file\":\"guest/score\",\"state\":\"present\",\"mode\":\"0444\",\"owner\":0",
         "{\"file\":\"guest/score\",\"state\":\"present\",\"mode\":\"0666\",\"owner\":1000");
    r = run({"--replay", cap, "doctor"}, "", env);
    EXPECT_EQ(row_of(r.out, "guest/score").find("secret"), string::npos) << r.out;
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_NE(r.err.find("guest/score is recorded present but is no regular file"), string::npos)
        << r.err;

    // A uid past 32 bits does not wrap to root's: it is refused, and no uid
    // is taken to run.
    capture();
    edit("\"uid\":0,", "\"uid\":4294967296,");
    r = run({"--replay", cap, "get_threshold"}, "", env);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("uid: 4294967296 is not a whole number from 0 to 4294967294"),
              string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");

    // Refused opens are refused and failed reads fail, for root too.
    capture();
    auto unreadable = [&](const string &name, int error) {
        json m = json::parse(read_file(cap + "/manifest.json"));
        for (json &f : m["files"]) {
            if (f["file"] == name) {
                f = {{"file", name},
                     {"state", "unreadable"},
                     {"mode", f["mode"]},
                     {"owner", f["owner"]},
                     {"group", f["group"]},
                     {"label", nullptr},
                     {"error", strerror(error)},
                     {"errno", error}};
            }
        }
        std::ofstream(cap + "/manifest.json", std::ios::trunc) << m.dump();
    };
    unreadable("guest/threshold", EACCES);
    unreadable("guest/attn", EIO);
    r = run({"--replay", cap, "get_threshold"}, "", env);
    EXPECT_EQ(r.out, "-1\n");
    EXPECT_NE(r.err.find("Failed to open /sys/touchscreen/guest/threshold"), string::npos) << r.err;
    r = run({"--replay", cap, "get_attn"}, "", env);
    EXPECT_EQ(r.out, "-1\n");
    EXPECT_NE(r.err.find("Failed to read"), string::npos) << r.err;
}

// Every call that may block is under the 5 s limit, the device open's
// probe included: with the identity file a FIFO (a stalled read, as
// captured), each verb ends with a message and exit status 1, and status
// prints what answered and marks what did not.
TEST_F(Bringup, ABlockingDriverEndsEveryVerbWithAMessage) {
    make_tree("23");
    ASSERT_EQ(unlink(file("touchpanel_devices").c_str()), 0);
    ASSERT_EQ(mkfifo(file("touchpanel_devices").c_str(), 0644), 0);
    for (const char *verb : {"get_threshold", "status", "doctor"}) {
        SCOPED_TRACE(verb);
        Outcome r = replay({verb});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find("tsctl: the device open did not return within 5 s: its identity "
                             "probe blocks on touchpanel_devices"),
                  string::npos)
            << r.err;
        if (string(verb) == "status") {
            EXPECT_EQ(r.out, "panel identity             (did not answer within 5 s)\n");
        }
    }
    make_tree("23");
    ASSERT_EQ(unlink(file("guest/score").c_str()), 0);
    ASSERT_EQ(mkfifo(file("guest/score").c_str(), 0644), 0);
    Outcome r = replay({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("get_threshold              50\n"
                         "get_score                  (did not answer within 5 s)\n"),
              string::npos)
        << r.out;
    EXPECT_NE(r.err.find("tsctl: get_score did not return within 5 s"), string::npos) << r.err;
}

// A gesture_point of the page's size is a text attribute: doctor warns of
// what get_gesture_points_length will return.
TEST_F(Bringup, DoctorWarnsOfAGesturePointOfThePageSize) {
    make_tree("23");
    put("guest/gesture_point", string(4096, 'p'));
    Outcome r = replay({"doctor"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(row_of(r.out, "guest/gesture_point")
                  .find("ready, warning: size 4096, the page size: a text attribute; "
                        "get_gesture_points_length returns 4096"),
              string::npos)
        << r.out;
    EXPECT_EQ(replay({"get_gesture_points_length"}).out, "4096\n");
}

// What a capture records comes back on replay: a FIFO is a FIFO (whose call
// times out instead of waiting forever), a read that failed with EIO fails
// again, modes are kept; a capture that read nothing fails, and one cut
// short by a full disk leaves its folder as it found it.
TEST_F(Bringup, ReplayReproducesWhatTheCaptureRecorded) {
    make_tree("23");
    ASSERT_EQ(unlink(file("guest/score").c_str()), 0);
    ASSERT_EQ(mkfifo(file("guest/score").c_str(), 0644), 0);
    ASSERT_EQ(unlink(file("guest/index").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/mem", file("guest/index").c_str()), 0);
    ASSERT_EQ(chmod(file("guest/threshold").c_str(), 0640), 0);
    const string cap = dir_ + "/cap";
    ASSERT_EQ(replay({"capture", cap}).status, 0);
    Outcome r = run({"--replay", cap, "doctor"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(row_of(r.out, "guest/score").find("PROBLEM: not a regular file"), string::npos)
        << r.out;
    EXPECT_NE(row_of(r.out, "guest/index").find("PROBLEM: reading it failed: Input/output error"),
              string::npos)
        << r.out;
    EXPECT_NE(row_of(r.out, "guest/threshold").find(" 0640 "), string::npos) << r.out;
    Outcome call = run({"--replay", cap, "get_score"});
    EXPECT_EQ(call.status, 1);
    EXPECT_NE(call.err.find("tsctl: get_score did not return within 5 s: its attribute file "
                            "blocks (a FIFO with no writer?)"),
              string::npos)
        << call.err;
    EXPECT_EQ(run({"--replay", cap, "get_index"}).status, 1);

    // Nothing read: the capture fails and says why.
    make_tree("none");
    ASSERT_TRUE(kivts_shared::remove_tree(tree_ + "/sys/touchscreen"));
    ASSERT_EQ(mkdir((tree_ + "/sys/touchscreen").c_str(), 0755), 0);
    Outcome empty = replay({"capture", dir_ + "/empty"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("capture read no attribute file"), string::npos) << empty.err;

    // A full disk: nothing kept, not even the capture's hidden folder.
    if (geteuid() == 0 && system("unshare -m --propagation private true 2>/dev/null") == 0 &&
        getenv("KIVTS_UNDER_EMULATION") == nullptr) {
        make_tree("28");
        const string small = dir_ + "/small";
        ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
        const string script = "mount -t tmpfs -o size=8k none " + small + " && " + TSCTL_PATH +
                              " --replay " + tree_ + " capture " + small +
                              "/cap >/dev/null 2>&1; echo $? >" + dir_ + "/full_status; ls -A " +
                              small + " >" + dir_ + "/full_left";
        ASSERT_EQ(system(("unshare -m --propagation private sh -c '" + script + "'").c_str()), 0);
        EXPECT_EQ(read_file(dir_ + "/full_status"), "4\n");
        EXPECT_EQ(read_file(dir_ + "/full_left"), "");
    }
}

TEST_F(Bringup, CaptureThenReplayAnswersAsTheOriginal) {
    for (const char *panel : {"23", "28", "41"}) {
        SCOPED_TRACE(panel);
        const string captured = dir_ + "/capture" + panel;
        Outcome r = run({"--sim", panel, "capture", captured});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("; manifest " + captured + "/manifest.json"), string::npos) << r.out;
        for (const char *form : {"", "--json"}) {
            Args args = {"status"};
            if (form[0] != '\0') {
                args.push_back(form);
            }
            Args original = args, replayed = args;
            original.insert(original.begin(), {"--sim", panel});
            replayed.insert(replayed.begin(), {"--replay", captured});
            Outcome a = run(original), b = run(replayed);
            EXPECT_EQ(b.status, a.status) << b.err;
            EXPECT_EQ(b.out, a.out);
        }
    }
    // A replay works on a copy: a write leaves the capture as it was.
    const string captured = dir_ + "/capture23";
    EXPECT_EQ(run({"--replay", captured, "set_threshold", "7"}).status, 0);
    EXPECT_EQ(read_file(captured + "/sys/touchscreen/guest/threshold"), "50\n");
}

TEST_F(Bringup, CaptureRecordsWhatIsMissingAndItStaysMissing) {
    make_tree("23");
    ASSERT_EQ(unlink(file("guest/score").c_str()), 0);
    const string captured = dir_ + "/capture";
    Outcome r = replay({"capture", captured});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("captured 27 of 45 attribute files into " + captured + " (18 missing"),
              string::npos)
        << r.out;
    const string manifest = read_file(captured + "/manifest.json");
    EXPECT_NE(manifest.find("{\"file\":\"guest/score\",\"state\":\"missing\"}"), string::npos);
    EXPECT_NE(manifest.find("{\"file\":\"guest/threshold\",\"state\":\"present\",\"mode\":\"0644\","
                            "\"owner\":0,\"group\":0,\"label\":null,\"size\":3,\"cut\":false}"),
              string::npos)
        << manifest;
    EXPECT_EQ(manifest.rfind("{\"tool\":\"tsctl " KIVTS_VERSION
                             "\",\"identity\":23,\"backend\":\"syna_gesture_if\",",
                             0),
              0u);
    r = run({"--replay", captured, "get_score"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Failed to open /sys/touchscreen/guest/score"), string::npos) << r.err;
    EXPECT_EQ(run({"--replay", captured, "get_threshold"}).out, "50\n");
}

// A file larger than the capture reads keeps its start, and says so.
TEST_F(Bringup, CaptureSaysWhichFileItCut) {
    make_tree("28");
    put("guest/template_data", string(3 << 20, 'x'));
    const string captured = dir_ + "/capture";
    Outcome r = replay({"capture", captured});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tsctl: warning: guest/template_data holds 3145728 bytes: the capture "
                         "keeps its first 1048576"),
              string::npos)
        << r.err;
    const string manifest = read_file(captured + "/manifest.json");
    EXPECT_NE(manifest.find("\"size\":1048576,\"cut\":true,\"whole_size\":3145728}"), string::npos)
        << manifest;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A capture of a tree with a file of every state: present (guest/threshold
// in 0640), missing (guest/mode), not a file (guest/score, a FIFO) and
// unreadable (guest/index fails its reads with EIO).
class Manifests : public Bringup {
  protected:
    void SetUp() override {
        Bringup::SetUp();
        make_tree("23");
        ASSERT_EQ(unlink(file("guest/mode").c_str()), 0);
        ASSERT_EQ(unlink(file("guest/score").c_str()), 0);
        ASSERT_EQ(mkfifo(file("guest/score").c_str(), 0644), 0);
        ASSERT_EQ(unlink(file("guest/index").c_str()), 0);
        ASSERT_EQ(symlink("/proc/self/mem", file("guest/index").c_str()), 0);
        ASSERT_EQ(chmod(file("guest/threshold").c_str(), 0640), 0);
        cap_ = dir_ + "/cap";
        Outcome r = replay({"capture", cap_});
        ASSERT_EQ(r.status, 0) << r.err;
        compact_ = read_file(cap_ + "/manifest.json");
        ASSERT_FALSE(compact_.empty());
    }
    void put_manifest(const string &text) {
        std::ofstream(cap_ + "/manifest.json", std::ios::binary | std::ios::trunc) << text;
    }
    // The index of a file's object in the manifest's list.
    static size_t entry(const json &m, const string &name) {
        for (size_t i = 0; i < m["files"].size(); i++) {
            if (m["files"][i]["file"] == name) {
                return i;
            }
        }
        ADD_FAILURE() << name << " is not in the manifest";
        return 0;
    }
    string cap_, compact_;
};

// The same manifest reformatted (as jq . prints it: two spaces, a key a
// line) replays exactly as the tool's own single line.
TEST_F(Manifests, APrettyPrintedManifestReplaysAsTheCompactOne) {
    const string pretty = json::parse(compact_).dump(2) + "\n";
    ASSERT_NE(pretty, compact_);
    ASSERT_NE(pretty.find("\n  \"files\": [\n    {\n      \"file\": "), string::npos) << pretty;
    // (status would wait out the FIFO's reader twice.)
    for (const Args &args : {Args{"doctor"}, Args{"--json", "doctor"}, Args{"get_threshold"}}) {
        SCOPED_TRACE(args.back());
        Args replayed = args;
        replayed.insert(replayed.begin(), {"--replay", cap_});
        put_manifest(compact_);
        const Outcome a = run(replayed);
        put_manifest(pretty);
        const Outcome b = run(replayed);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.err, a.err);
    }
    // What the manifest records was applied, not ignored: the mode, the FIFO,
    // the missing file, the failing read.
    const Outcome r = run({"--replay", cap_, "doctor"});
    EXPECT_NE(row_of(r.out, "guest/threshold").find(" 0640 "), string::npos) << r.out;
    EXPECT_NE(row_of(r.out, "guest/score").find("PROBLEM: not a regular file"), string::npos);
    EXPECT_NE(row_of(r.out, "guest/mode").find("PROBLEM: missing"), string::npos) << r.out;
    EXPECT_NE(row_of(r.out, "guest/index").find("Input/output error"), string::npos);
}

// A manifest the replay cannot apply in full is refused, exit 3, naming the
// key, before anything runs. Each case breaks the same valid manifest, which
// unbroken replays.
TEST_F(Manifests, AManifestThatCannotBeAppliedWholeIsRefusedByKey) {
    json base = json::parse(compact_);
    const size_t threshold = entry(base, "guest/threshold"), missing = entry(base, "guest/mode"),
                 fifo = entry(base, "guest/score"), unreadable = entry(base, "guest/index");
    const string t = "files[" + std::to_string(threshold) + "]";
    const string valid = base.dump();
    struct Case {
        const char *what;
        std::function<string()> text;
        string message;
    } cases[] = {
        {"cut short", [&] { return valid.substr(0, valid.size() / 2); },
         "its JSON ends early (cut short?)"},
        {"empty", [] { return string(); }, "its JSON ends early"},
        {"not JSON", [&] { return string(valid).replace(valid.find(','), 1, ";"); },
         "not JSON from byte"},
        {"a list", [] { return string("[]"); }, "a list is not an object"},
        {"no uid",
         [&] {
             json m = base;
             m.erase("uid");
             return m.dump();
         },
         "manifest.json: uid: missing"},
        {"gid a text",
         [&] {
             json m = base;
             m["gid"] = "0";
             return m.dump();
         },
         "gid: \"0\" is not a whole number from 0 to 4294967294"},
        {"identity a text",
         [&] {
             json m = base;
             m["identity"] = "23";
             return m.dump();
         },
         "identity: \"23\" is not a whole number"},
        {"policy a text",
         [&] {
             json m = base;
             m["policy"] = "sepolicy";
             return m.dump();
         },
         "policy: \"sepolicy\" is not true or false"},
        {"service a list",
         [&] {
             json m = base;
             m["service"] = json::array();
             return m.dump();
         },
         "service: a list is not an object"},
        {"a service's group not an id",
         [&] {
             json m = base;
             m["service"] = {{"name", "system_server"},
                             {"uid", 1000},
                             {"gid", 1000},
                             {"groups", {1065, -1}},
                             {"context", nullptr}};
             return m.dump();
         },
         "service.groups: -1 is not an id"},
        {"a service with no uid",
         [&] {
             json m = base;
             m["service"] = {{"name", "system_server"},
                             {"gid", 1000},
                             {"groups", json::array()},
                             {"context", nullptr}};
             return m.dump();
         },
         "service.uid: missing"},
        {"files an object",
         [&] {
             json m = base;
             m["files"] = json::object();
             return m.dump();
         },
         "files: an object is not a list"},
        {"mode in letters",
         [&] {
             json m = base;
             m["files"][threshold]["mode"] = "rwxrwxrwx";
             return m.dump();
         },
         t + ".mode: \"rwxrwxrwx\" is not four octal digits"},
        {"mode set-id",
         [&] {
             json m = base;
             m["files"][threshold]["mode"] = "4644";
             return m.dump();
         },
         t + ".mode: \"4644\" has set-id or sticky bits, which no attribute file has"},
        {"mode sticky, of a folder",
         [&] {
             json m = base;
             m["files"][fifo]["mode"] = "1755";
             return m.dump();
         },
         "files[" + std::to_string(fifo) + "].mode: \"1755\" has set-id or sticky bits"},
        {"no owner",
         [&] {
             json m = base;
             m["files"][threshold].erase("owner");
             return m.dump();
         },
         t + ".owner: missing"},
        {"owner -1",
         [&] {
             json m = base;
             m["files"][threshold]["owner"] = -1;
             return m.dump();
         },
         t + ".owner: -1 is not a whole number"},
        {"owner no uid",
         [&] {
             json m = base;
             m["files"][threshold]["owner"] = 4294967295u;
             return m.dump();
         },
         t + ".owner: 4294967295 is not"},
        {"owner a fraction",
         [&] {
             json m = base;
             m["files"][threshold]["group"] = 1.5;
             return m.dump();
         },
         t + ".group: 1.5 is not"},
        {"label a number",
         [&] {
             json m = base;
             m["files"][threshold]["label"] = 7;
             return m.dump();
         },
         t + ".label: 7 is not a text or null"},
        {"unknown state",
         [&] {
             json m = base;
             m["files"][threshold]["state"] = "gone";
             return m.dump();
         },
         t + ".state: \"gone\" is none of \"present\", \"missing\""},
        {"unknown kind",
         [&] {
             json m = base;
             m["files"][fifo]["kind"] = "socket";
             return m.dump();
         },
         "files[" + std::to_string(fifo) + "].kind: \"socket\" is none of \"directory\""},
        {"errno a text",
         [&] {
             json m = base;
             m["files"][unreadable]["errno"] = "5";
             return m.dump();
         },
         "files[" + std::to_string(unreadable) + "].errno: \"5\" is not a whole number"},
        {"a path out",
         [&] {
             json m = base;
             m["files"][threshold]["file"] = "../../../../etc/passwd";
             return m.dump();
         },
         t + ".file: \"../../../../etc/passwd\" is none of the driver's files"},
        {"listed twice",
         [&] {
             json m = base;
             m["files"][threshold]["file"] = "guest/score";
             return m.dump();
         },
         "is listed twice"},
        {"unknown key",
         [&] {
             json m = base;
             m["files"][threshold]["moed"] = "0644";
             return m.dump();
         },
         t + ": unknown key \"moed\""},
        {"a key not for its state",
         [&] {
             json m = base;
             m["files"][missing]["size"] = 3;
             return m.dump();
         },
         "files[" + std::to_string(missing) + "].size: not kept for a file that is missing"},
        {"a key of terminal controls",
         [&] {
             json m = base;
             m["files"][threshold]["\x1b]0;owned\x07\x1b[2J"] = 1;
             return m.dump();
         },
         t + ": unknown key \"\\u001b]0;owned\\u0007\\u001b[2J\""},
        {"too large", [&] { return valid + string(300 * 1024, ' '); },
         "manifest.json: larger than 256 KiB, which no capture writes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        put_manifest(c.text());
        const Outcome r = run({"--replay", cap_, "get_threshold"});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.out, "") << "applied in part";
        EXPECT_NE(r.err.find("tsctl: cannot replay " + cap_ + "/manifest.json: "), string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.message), string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), string::npos) << r.err;
    }
    put_manifest(valid);
    const Outcome r = run({"--replay", cap_, "get_threshold"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "50\n");
}

// In the manifest's place a FIFO, a link or a folder is refused at once.
TEST_F(Manifests, AManifestThatIsNoRegularFileIsRefused) {
    const string path = cap_ + "/manifest.json";
    struct Case {
        const char *what;
        std::function<int()> make;
        const char *message;
    } cases[] = {
        {"fifo", [&] { return mkfifo(path.c_str(), 0644); }, "not a regular file"},
        {"link", [&] { return symlink((dir_ + "/elsewhere.json").c_str(), path.c_str()); },
         "it is a link"},
        {"folder", [&] { return mkdir(path.c_str(), 0755); }, "not a regular file"},
    };
    std::ofstream(dir_ + "/elsewhere.json") << compact_;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kivts_shared::remove_tree(path));
        ASSERT_EQ(c.make(), 0);
        const Outcome r = run({"--replay", cap_, "status"});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("tsctl: cannot read " + path + ": " + c.message), string::npos)
            << r.err;
    }
}

TEST_F(Bringup, CaptureAndReplayRefuseWhatTheyCannotUse) {
    make_tree("23");
    const string full = dir_ + "/full";
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    std::ofstream(full + "/keep") << "mine";
    ASSERT_EQ(mkdir((dir_ + "/empty").c_str(), 0755), 0);
    struct Case {
        Args args;
        const char *message;
    } cases[] = {
        {{"--sim", "23", "capture", full}, "exists; capture makes its folder itself"},
        {{"--sim", "23", "capture", dir_ + "/empty"}, "exists; capture makes its folder itself"},
        {{"--sim", "23", "capture"}, "capture takes one folder"},
        {{"--sim", "23", "capture", dir_ + "/new", "--no-read"}, "it has no --no-read"},
        {{"--replay", full, "status"}, "holds no captured tree"},
        {{"--replay", full, "--sim", "23", "status"}, "give one"},
        {{"--replay", dir_ + "/tree", "--sim-dir", dir_ + "/kept", "status"},
         "--replay serves the capture itself and makes no tree"},
    };
    for (const Case &c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), string::npos) << r.err;
    }
    EXPECT_EQ(read_file(full + "/keep"), "mine");
    struct stat st;
    EXPECT_NE(stat((full + "/sys").c_str(), &st), 0);
    EXPECT_EQ(read_file(file("guest/threshold")), "50\n") << "the replayed tree was touched";
}

TEST_F(Bringup, WatchPrintsALineWhenTheAnswerChanges) {
    // The driver's reply changes once while the watch runs: the tree is made
    // by the run itself, and changed once the watch has read it (the kernel
    // reports the read), so however slow the run starts, it reads 50 first
    // and has at least 59 intervals left to read 60.
    std::thread driver([this] {
        const string threshold = file("guest/threshold");
        const int events = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(events, 0);
        struct stat st;
        for (int i = 0; i < 2000 && stat(threshold.c_str(), &st) != 0; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (inotify_add_watch(events, threshold.c_str(), IN_ACCESS) >= 0) {
            struct pollfd read_seen = {events, POLLIN, 0};
            EXPECT_EQ(poll(&read_seen, 1, 30000), 1) << "the watch never read the threshold";
        }
        close(events);
        put("guest/threshold", "60\n");
    });
    Outcome r = sim("23", {"watch", "get_threshold", "--interval", "20", "--count", "60"});
    driver.join();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::regex lines(
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d 50\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d 60\n");
    EXPECT_TRUE(std::regex_match(r.out, lines)) << r.out;

    r = run(
        {"--sim", "23", "--json", "watch", "get_coordinates", "--count", "3", "--interval", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // "time" is seconds as a number, as in events --json; the local time beside.
    const std::regex one_object(
        "\\{\"time\":\\d+\\.\\d{6},\"local_time\":\"[-+0-9T:.]+\",\"field\":\"get_coordinates\","
        "\"result\":0,"
        "\"failed\":false,\"bytes\":\"01 02 03 04\"\\}\n");
    EXPECT_TRUE(std::regex_match(r.out, one_object)) << r.out;
}

TEST_F(Bringup, WatchTakesReadersOnly) {
    struct Case {
        Args args;
        int status;
        const char *message;
    } cases[] = {
        {{"watch", "set_threshold", "5"},
         2,
         "watch calls readers of the driver only, and "
         "set_threshold changes the panel"},
        {{"watch", "get_match_score", string(58, '0'), string(58, '0')},
         2,
         "get_match_score reads no attribute file (see tsctl match)"},
        {{"watch"}, 2, "watch needs a reader field"},
        {{"watch", "get_attn", "--interval", "0"}, 2, "--interval: "},
        {{"watch", "get_attn", "--count", "x"}, 2, "--count: "},
        {{"get_attn", "--count", "3"}, 2, "--interval and --count go with watch"},
        {{"watch", "get_trace_size", "--count", "1"}, 5, "does not provide get_trace_size"},
    };
    for (const Case &c : cases) {
        Args args = c.args;
        args.insert(args.begin(), {"--sim", "23"});
        Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
