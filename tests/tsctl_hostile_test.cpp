// SPDX-License-Identifier: Apache-2.0
// tsctl run as root on files someone else prepared: names and replies that
// hold terminal commands, links, FIFOs and huge files, recordings with
// times out of range, and a local user racing the tool for its folders.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "shared/files.h"
#include "shared/handles.h"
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

// A folder everyone may write to, sticky as /tmp is, made afresh and empty.
void fresh_sticky(const string &folder) {
    ASSERT_TRUE(kivts_shared::remove_tree(folder));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
}

// An attacker's script with each TARGET and STICKY in it replaced by those
// folders.
string placed(string script, const string &target, const string &sticky) {
    for (const auto &[word, value] : {std::pair<string, string>{"TARGET", target},
                                      std::pair<string, string>{"STICKY", sticky}}) {
        for (size_t at; (at = script.find(word)) != string::npos;) {
            script.replace(at, word.size(), value);
        }
    }
    return script;
}

// Waits, at most 2 s, for something to appear at the path (a link counts).
void wait_for(const string &path) {
    for (int i = 0; i < 2000; i++) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            return;
        }
        usleep(1000);
    }
}

bool can_be_another_user() {
    return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0 &&
           system("setpriv --reuid=1000 --regid=1000 --clear-groups true 2>/dev/null") == 0;
}

// The status of a tsctl run, or -1 when it has not ended within a minute
// (a run of milliseconds that waits for ever), killed then.
int ended_status(const Args &args) {
    const pid_t pid = start(args);
    for (int i = 0; i < 6000; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);  // its re-run dies with it
    waitpid(pid, nullptr, 0);
    return -1;
}

// status against a kept --sim-dir tree of panel 28.
Outcome sim_dir_status(const string &state) {
    return run({"--sim", "28", "--sim-dir", state, "status"});
}

class Hostile : public Tsctl {};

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
    // A --sim-dir's faults file names an attribute with terminal commands.
    write(tree_ + "/faults", "guest/threshold\x1b[2J store EIO\n");
    Outcome faults = sim("23", {"get_threshold"});
    EXPECT_EQ(faults.status, 2) << faults.err;
    EXPECT_NE(faults.err.find("no attribute guest/threshold\\x1b[2J on this panel"), string::npos)
        << faults.err;
    EXPECT_EQ(raw_byte_in(faults.err), "") << faults.err;
    ASSERT_EQ(unlink((tree_ + "/faults").c_str()), 0);
    Outcome doctor = run({"--replay", tree_, "doctor"});
    EXPECT_EQ(raw_byte_in(doctor.out), "");
    EXPECT_NE(doctor.out.find("\"5\\x1b]0;x\\x07\\n\""), string::npos) << doctor.out;
    Outcome matrix = run({"match", "--matrix", folder});
    EXPECT_NE(matrix.out.find("\\x1b]0;title\\x07"), string::npos) << matrix.out;
    EXPECT_NE(matrix.out.find("\\xff\\xfe bad"), string::npos) << matrix.out;
}

// A name on the command line may come from a listing of a folder others
// write (a glob: tsctl --replay captures/* status): each message that
// names it escapes it, whatever the run makes of it.
TEST_F(Hostile, ANameFromTheCommandLineIsEscapedInEveryMessage) {
    const string name = dir_ + "/x\x1b]0;owned\x07\x1b[2J";
    const string missing = dir_ + "/none/x\x1b[2J";
    const Args cases[] = {
        {"--replay", name, "status"},
        {"--sim", "23", "--sim-dir", missing, "status"},
        {"write_template_data", name, "-y"},
        {"--sim", "28", "write_template_data", name, "-y"},
        {"x\x1b]0;owned\x07"},
        {"--sim", "2\x1b[2J", "status"},
        {"--module", name, "status"},
        {"--sim", "23", "capture", missing},
        {"--sim", "23", "events", "--play", name},
        {"tune", name},
        {"match", "--matrix", name},
        {"diff", name, "-"},
    };
    for (const Args &args : cases) {
        string line;
        for (const string &word : args) {
            line += " " + kivts_shared::printable(word);
        }
        SCOPED_TRACE(line);
        Outcome r = run(args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(raw_byte_in(r.out), "") << kivts_shared::printable(r.out);
        EXPECT_EQ(raw_byte_in(r.err), "") << kivts_shared::printable(r.err);
    }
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
            ASSERT_NO_FATAL_FAILURE(fresh_sticky(sticky));
            Attacker attacker(placed(plan, target, sticky));
            if (round == 0 && plan == plans[0]) {
                // The first round waits for the link, so that the refusal is seen.
                wait_for(sticky + "/cap");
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

// --sim-dir in a sticky folder everyone writes to, raced by a local user who
// makes the folder first, or swaps what appears inside it for links to a root
// folder: root refuses a folder it does not own and never writes through a
// link, whoever wins.
TEST_F(Hostile, SimDirRacedByALocalUserNeverWritesThroughALink) {
    if (!can_be_another_user()) {
        GTEST_SKIP() << "needs root and setpriv to run the attacker as uid 1000";
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const string target = dir_ + "/target";  // a root folder, as /etc/cron.d
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    const string sticky = dir_ + "/sticky";
    const string script =
        "mkdir STICKY/panel 2>/dev/null; while :; do "
        "ln -s TARGET STICKY/panel/sys 2>/dev/null; "
        "ln -s TARGET STICKY/panel/sys/touchscreen 2>/dev/null; "
        "ln -s TARGET/x STICKY/panel/sys/touchscreen/guest 2>/dev/null; done";
    int refused = 0;
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(fresh_sticky(sticky));
        Attacker attacker(placed(script, target, sticky));
        if (round < 2) {
            // The first rounds wait for the attacker's folder, so that its refusal is seen.
            wait_for(sticky + "/panel");
        }
        Outcome r =
            run({"--sim", "23", "--sim-dir", sticky + "/panel", "set_signature", "01 ab 10"});
        attacker.stop();
        EXPECT_EQ(names_in(target), std::vector<string>()) << "root wrote into the target";
        if (r.status != 0) {
            refused++;
            EXPECT_EQ(r.status, 2) << r.err;
        }
    }
    EXPECT_GT(refused, 0);
}

// A stop during capture leaves no capture or a complete one, never a folder
// with files and no manifest.
TEST_F(Hostile, CaptureStoppedLeavesNothingOrAWholeCapture) {
    for (int sig : {SIGTERM, SIGINT}) {
        for (int round = 0; round < 3; round++) {
            SCOPED_TRACE(std::to_string(sig) + " round " + std::to_string(round));
            const string cap = dir_ + "/cap";
            ASSERT_TRUE(kivts_shared::remove_tree(cap));
            const pid_t pid = start({"--sim", "28", "capture", cap});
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

// A stop while the re-run sets up its driver's tree (as soon as the tree's
// folder appears in TMPDIR) still removes the tree.
TEST_F(Hostile, ReRunStoppedDuringItsSetupLeavesNoTree) {
    const string tmp = dir_ + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    for (const char *verb : {"status", "doctor", "status"}) {
        SCOPED_TRACE(verb);
        const pid_t pid = start({"--sim", "23", verb}, tmp);
        for (int i = 0; i < 20000 && names_in(tmp).empty(); i++) {
            usleep(100);
        }
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(names_in(tmp), std::vector<string>());
    }
}

// A record's replay stopped at any moment, by Ctrl-C (the whole process
// group) or by a kill of the tool alone (passed on to the input emulator),
// ends by that signal and leaves nothing in TMPDIR: neither the driver's
// tree nor the emulator's, even when the kill is SIGKILL. Its last file change comes five minutes
// after its events, so that most stops find the emulator waiting for it; a run that waits that long
// is killed with its group (status -1).
TEST_F(Hostile, AStoppedReplayEndsAndLeavesNothing) {
    if (!simulated_input_readable()) {
        GTEST_SKIP() << "the host's umockdev-run writes 64-bit input events";
    }
    const string rec = dir_ + "/rec";
    ASSERT_EQ(run({"--sim", "23", "record", rec, "--watch", "get_detection"}).status, 0);
    const string manifest = read_file(rec + "/manifest.json");
    const size_t at = manifest.find("\"started\":");
    ASSERT_NE(at, string::npos) << manifest;
    const string later = std::to_string(atof(manifest.c_str() + at + 10) + 300);
    write(rec + "/manifest.json",
          std::regex_replace(manifest, std::regex("\"ended\":[0-9.]+"), "\"ended\":" + later));
    std::ofstream(rec + "/replies.jsonl", std::ios::app)
        << "{\"time\":" << later << ",\"file\":\"guest/detection\",\"reply\":\"30783232\"}\n";
    const string tmp = dir_ + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    struct Stop {
        const char *how;
        bool group;
        int signal, after_ms;
    } stops[] = {
        {"Ctrl-C early", true, SIGINT, 300}, {"Ctrl-C", true, SIGINT, 3000},
        {"kill -INT", false, SIGINT, 3000},  {"kill", false, SIGTERM, 3000},
        {"kill -HUP", false, SIGHUP, 3000},  {"kill -KILL", false, SIGKILL, 3000},
    };
    for (const Stop &s : stops) {
        SCOPED_TRACE(s.how);
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            setenv("TMPDIR", tmp.c_str(), 1);
            execl(TSCTL_PATH, TSCTL_PATH, "--replay", rec.c_str(), "events", "--watch",
                  "get_detection", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        setpgid(pid, pid);
        usleep(static_cast<useconds_t>(s.after_ms) * 1000);
        kill(s.group ? -pid : pid, s.signal);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 6000 && !ended; i++) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            usleep(ended ? 0 : 10000);
        }
        if (!ended) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_TRUE(ended && ((WIFSIGNALED(status) && WTERMSIG(status) == s.signal) ||
                              (WIFEXITED(status) && WEXITSTATUS(status) == 128 + s.signal)))
            << status;
        // A kill is never caught: what the run left is removed after its end.
        for (int i = 0; s.signal == SIGKILL && i < 1000 && !names_in(tmp).empty(); i++) {
            usleep(10000);
        }
        EXPECT_EQ(names_in(tmp), std::vector<string>());
        EXPECT_EQ(read_file("/proc/self/mountinfo").find(tmp), string::npos);
    }
}

// A re-run's driver tree (a verb that plays input) is made in TMPDIR and
// reached by its path while it is served: a TMPDIR another user may change (theirs, or writable and
// not sticky) is refused before anything is made in it, so that no swap of the tree for a link
// makes root write where the link points. A local user's loop swaps every tree that appears for a
// link to their own folder, whose check file is a link to a root file.
TEST_F(Hostile, ReRunRefusesATmpdirOthersMayChange) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const string victim = dir_ + "/victim";  // a root file, as /etc/passwd
    write(victim, "precious\n");
    const string theirs = dir_ + "/theirs", open_to_all = dir_ + "/open", sticky = dir_ + "/sticky";
    for (const string &folder : {theirs, open_to_all, sticky}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    ASSERT_EQ(chown(theirs.c_str(), 1000, 1000), 0);
    ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const string evil = dir_ + "/evil";
    ASSERT_EQ(mkdir(evil.c_str(), 0755), 0);
    ASSERT_EQ(chown(evil.c_str(), 1000, 1000), 0);
    struct Case {
        string tmpdir;
        int status;
        const char *said;
    } cases[] = {
        {theirs, 3, "theirs belongs to uid 1000; name a folder only root and this user can change"},
        {open_to_all, 3, "open may be changed by other users (writable, not sticky)"},
        {sticky, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmpdir);
        if (c.status == 0 && !simulated_input_readable()) {
            continue;  // a tree accepted plays input, which this build cannot read here
        }
        std::unique_ptr<Attacker> attacker;
        if (can_be_another_user()) {
            attacker = std::make_unique<Attacker>(
                "cd " + c.tmpdir +
                " || exit; while :; do for f in tsctl-sim-*; do "
                "[ -d \"$f\" ] && [ ! -L \"$f\" ] || continue; mkdir -p " +
                evil +
                "/$f/sys; "
                "ln -s " +
                victim + " " + evil +
                "/$f/sys/.tsctl-sim-check; "
                "mv \"$f\" \"old$f\" && ln -s " +
                evil + "/$f \"$f\"; done; done");
        }
        for (int round = 0; round < 5; round++) {
            // A verb that plays input: it runs again on a tree in $TMPDIR.
            Outcome r = run({"--sim", "23", "events", "--count", "1"}, "", {{"TMPDIR", c.tmpdir}});
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_NE(r.err.find(c.said), string::npos) << r.err;
        }
        if (attacker != nullptr) {
            attacker->stop();
        }
        EXPECT_EQ(read_file(victim), "precious\n");
        if (c.status != 0) {
            EXPECT_EQ(names_in(c.tmpdir), std::vector<string>());
        }
    }
}

// Two runs on one --sim-dir: while one serves the folder, another (of the
// same panel or of another, which would remake the tree) is refused and
// changes nothing; once the first has ended, the folder is free again.
TEST_F(Hostile, SimDirServedByOneRunIsRefusedToAnother) {
    const string state = dir_ + "/state";
    ASSERT_EQ(run({"--sim", "23", "--sim-dir", state, "set_threshold", "42"}).status, 0);
    const pid_t first = start({"--sim", "23", "--sim-dir", state, "watch", "get_threshold"});
    // The first run has made its driver and holds the folder once its
    // re-run, which it starts after that, is there. (A lock the test took to
    // look would make the first run refuse the folder itself.)
    pid_t rerun = 0;
    for (int i = 0; i < 3000 && rerun == 0; i++) {
        rerun = first_child(first);
        if (rerun == 0) {
            usleep(10000);
        }
    }
    ASSERT_NE(rerun, 0) << "the first run never started its re-run";
    for (const char *panel : {"23", "28"}) {
        SCOPED_TRACE(panel);
        Outcome r = run({"--sim", panel, "--sim-dir", state, "get_touchpanel_id"});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("is in use by another run"), string::npos) << r.err;
    }
    kill(first, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    Outcome after = run({"--sim", "23", "--sim-dir", state, "get_threshold"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "42\n") << "the refused runs changed the state";
}

// A stop while --sim-dir's tree is made, caught or not (SIGKILL), leaves a
// tree that a later run serves whole or refuses, never one that lacks
// files and answers as a driver without them.
TEST_F(Hostile, SimDirStoppedWhileMadeIsNeverServedInPart) {
    const string state = dir_ + "/state";
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        for (int round = 0; round < 3; round++) {
            SCOPED_TRACE(std::to_string(sig) + " round " + std::to_string(round));
            ASSERT_TRUE(kivts_shared::remove_tree(state));
            const pid_t pid = start({"--sim", "28", "--sim-dir", state, "status"});
            // Stopped once the tree's innermost folder is there.
            struct stat st;
            for (int i = 0;
                 i < 20000 && lstat((state + "/sys/touchscreen/guest").c_str(), &st) != 0; i++) {
                usleep(100);
            }
            kill(pid, sig);
            waitpid(pid, nullptr, 0);
            Outcome again = sim_dir_status(state);
            if (again.status == 2) {
                EXPECT_NE(again.err.find("a tree whose making was cut short"), string::npos)
                    << again.err;
            } else {
                EXPECT_EQ(again.status, 0) << again.err;
                EXPECT_EQ(again.out.find("(failed)"), string::npos) << again.out;
            }
        }
    }
}

// write_template_data FILE, the file a local user's loop swaps between a
// template and a FIFO in a sticky folder: each run ends, the data written
// or the FIFO refused, never an open that waits for a writer.
TEST_F(Hostile, RawWriteFromAFileSwappedForAFifoNeverWaits) {
    if (!can_be_another_user()) {
        GTEST_SKIP() << "needs root and setpriv to run the attacker as uid 1000";
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const string sticky = dir_ + "/sticky";
    ASSERT_NO_FATAL_FAILURE(fresh_sticky(sticky));
    // The swaps in a loop of system calls: a shell's are too slow to meet
    // the moment between the tool's look at the file and its open.
    struct Swapper {
        pid_t pid = fork();
        ~Swapper() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } swapper;
    if (swapper.pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(1000) != 0 || setuid(1000) != 0 ||
            chdir(sticky.c_str()) != 0) {
            _exit(1);
        }
        write("reg", string(256, '\0'));
        mkfifo("fifo", 0644);
        for (;;) {
            link("reg", "a");
            rename("a", "tpl");
            link("fifo", "b");
            rename("b", "tpl");
        }
    }
    int refused = 0;
    for (int round = 0; round < 30; round++) {
        const int status =
            ended_status({"--sim", "28", "-y", "write_template_data", sticky + "/tpl"});
        ASSERT_NE(status, -1) << "round " << round << ": the run waits on the FIFO";
        EXPECT_TRUE(status == 0 || status == 2) << status;
        refused += status == 2;
    }
    printf("raced template writes: %d refused\n", refused);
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

// Root runs the built tool wherever it happens to be, /tmp among them: a
// library someone left in that folder under the name of one the tool or the
// module needs is never loaded (here each is a file the loader would refuse
// with "file too short", ending the run with 127).
TEST_F(Hostile, ARunStartedInAFolderOfOthersLoadsNoLibraryFromIt) {
    const string planted = dir_ + "/planted";
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    for (const char *library : {"libfuse3.so.3", "libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                "libc.so.6", "liblog.so", "libasan.so.8", "libubsan.so.1"}) {
        std::ofstream(planted + "/" + library) << "not a library\n";
    }
    RunAs here;
    here.folder = planted;
    Outcome r = run({"--sim", "23", "get_touchpanel_id"}, "", {}, here);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "23\n");
}

// Root's PATH with an empty entry ("$PATH:" with nothing after it), "." or
// another relative folder names the current folder: a played run started
// in a folder of others never runs the input emulator someone left there.
TEST_F(Hostile, APlayedRunTakesNoEmulatorFromTheCurrentFolder) {
    if (!simulated_input_readable()) {
        GTEST_SKIP() << "the host's umockdev-run writes 64-bit input events";
    }
    const string planted = dir_ + "/planted";
    ASSERT_EQ(mkdir(planted.c_str(), 0777), 0);
    const string ran = planted + "/ran";
    for (const string &folder : {planted, planted + "/bin"}) {
        mkdir(folder.c_str(), 0777);
        write(folder + "/umockdev-run", "#!/bin/sh\necho \"$(id -u)\" > " + ran + "\n");
        ASSERT_EQ(chmod((folder + "/umockdev-run").c_str(), 0755), 0);
        ASSERT_EQ(chown((folder + "/umockdev-run").c_str(), 1000, 1000), 0);
    }
    const char *inherited = getenv("PATH");
    const string path = inherited != nullptr ? inherited : "/usr/bin:/bin";
    struct Case {
        string path;
        int status;
    } cases[] = {
        {":" + path, 0}, {path + ":", 0}, {".:" + path, 0}, {"bin:" + path, 0}, {".", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        RunAs here;
        here.folder = planted;
        here.seconds = 60;
        Outcome r = run({"--sim", "23", "events", "--count", "1"}, "", {{"PATH", c.path}}, here);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(read_file(ran), "") << "root ran the emulator left in the current folder";
        if (c.status != 0) {
            EXPECT_NE(r.err.find("cannot run umockdev-run"), string::npos) << r.err;
        }
        unlink(ran.c_str());
    }
}

// A run started with a standard descriptor closed: no file the run opens
// takes its number (the socket to the verb's child, where the answer went
// and ended the run by SIGPIPE, 141, with nothing said). The descriptor
// still fails as a closed one does: standard output's answer is a failure
// to write it (4), standard input holds no data.
TEST_F(Hostile, AClosedStandardDescriptorStaysClosed) {
    if (getenv("KIVTS_UNDER_EMULATION") != nullptr) {
        GTEST_SKIP() << "under user-mode emulation the emulator's own files take the numbers "
                        "closed before the tool starts";
    }
    struct Case {
        std::vector<int> closed;
        Args args;
        int status;
        const char *said;
    } cases[] = {
        {{1}, {"--sim", "28", "status"}, 4, "cannot write standard output: Bad file descriptor"},
        {{1}, {"--sim", "23", "get_threshold"}, 4, "cannot write standard output"},
        {{2}, {"--sim", "28", "get_threshold"}, 5, ""},  // not provided, said nowhere
        {{0},
         {"--sim", "28", "write_template_data", "-", "-y"},
         2,
         "standard input: Bad file descriptor"},
        {{0, 1, 2}, {"--sim", "23", "status"}, 4, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back() + " with " + std::to_string(c.closed.size()) + " closed");
        RunAs closing;
        closing.seconds = 60;
        closing.before_exec = [&c] {
            for (int fd : c.closed) {
                close(fd);
            }
        };
        Outcome r = run(c.args, "", {}, closing);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.said), string::npos) << r.err;
    }
}

// A caller's signal state is not the run's: with SIGCHLD ignored, the
// kernel reaped the verb's child at once and a failed call ended with 0.
TEST_F(Hostile, AnIgnoredSigchldKeepsTheVerbsStatus) {
    make_tree("23");
    write(tree_ + "/faults", "guest/threshold show EIO\n");
    RunAs ignoring;
    ignoring.before_exec = [] { signal(SIGCHLD, SIG_IGN); };
    for (const char *field : {"get_threshold", "get_attn"}) {
        SCOPED_TRACE(field);
        const int status = field == string("get_threshold") ? 1 : 0;
        EXPECT_EQ(run({"--sim", "23", "--sim-dir", tree_, field}, "", {}, ignoring).status, status);
    }
}

// A watch started with its stop signals held blocked (a caller's mask is
// inherited) still ends by SIGTERM, and its children with it; once it has
// printed its first line it is stopped, and a run that does not end within
// a minute is killed.
TEST_F(Hostile, AStopSignalHeldBlockedByTheCallerStillStops) {
    for (const char *verb : {"--sim", "--replay"}) {
        SCOPED_TRACE(verb);
        if (verb == string("--replay")) {
            make_tree("23");
        }
        const string source = verb == string("--sim") ? "23" : tree_;
        int out = -1;
        const pid_t pid = start_reading({verb, source, "watch", "get_threshold"}, &out, "", [] {
            sigset_t stops;
            sigemptyset(&stops);
            for (int s : {SIGINT, SIGTERM, SIGHUP}) {
                sigaddset(&stops, s);
            }
            sigprocmask(SIG_BLOCK, &stops, nullptr);
        });
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(read_first_line(out)) << "the run printed no reading";
        kill(pid, SIGTERM);
        bool ended = false;
        const int status = wait_a_minute_at_most(pid, &ended);
        close(out);
        EXPECT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
}

// A played run whose reader of standard output goes away (`| head -1`)
// ends with 4, the answer not written, and nothing left in TMPDIR: its
// re-run died by SIGPIPE, which the input emulator reported as an exit
// with 13, a status the tool does not give. The recording's second event
// comes 8 s after its first, whose line the reader takes before it goes; a
// run that does not end within a minute is killed.
TEST_F(Hostile, APlayedRunWhoseReaderWentAwayEndsWithFour) {
    if (!simulated_input_readable()) {
        GTEST_SKIP() << "the host's umockdev-run writes 64-bit input events";
    }
    const string tmp = dir_ + "/tmp", recording = dir_ + "/slow.events";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    write(recording,
          "# EVEMU 1.3\nE: 1.000000 0003 0035 100\nE: 1.000000 0000 0000 0\n"
          "E: 9.000000 0003 0035 200\nE: 9.000000 0000 0000 0\n");
    int out = -1;
    const pid_t pid = start_reading({"--sim", "23", "events", "--play", recording}, &out, tmp);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(read_first_line(out)) << "the run printed no event";
    close(out);
    bool ended = false;
    const int status = wait_a_minute_at_most(pid, &ended);
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
    EXPECT_EQ(names_in(tmp), std::vector<string>());
}

// A run with few descriptors allowed (ulimit -n) either raises its limit
// (root may) and runs, or is refused before it makes anything: one that ran
// out midway left a capture's hidden folder beside it, its driver's tree
// in TMPDIR, or waited for ever for an input emulator that failed.
TEST_F(Hostile, AFewDescriptorsAllowedLeaveNothingBehind) {
    const string tmp = dir_ + "/tmp", out = dir_ + "/out";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    struct Case {
        rlim_t limit;
        Args args;
    } cases[] = {
        {7, {"--sim", "28", "capture", out + "/cap"}},
        {8, {"--sim", "23", "capture", out + "/cap"}},
        {13, {"--sim", "23", "events", "--count", "1"}},
        {14, {"--sim", "23", "record", out + "/rec"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[2] + " with " + std::to_string(c.limit));
        if (c.args[2] != "capture" && !simulated_input_readable()) {
            continue;
        }
        RunAs limited;
        limited.seconds = 60;
        limited.before_exec = [&c] {
            const struct rlimit few = {c.limit, c.limit};
            setrlimit(RLIMIT_NOFILE, &few);
        };
        Outcome r = run(c.args, "", {{"TMPDIR", tmp}}, limited);
        if (r.status != 0) {
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_NE(r.err.find("--sim needs 64 open descriptors, and this process may have " +
                                 std::to_string(c.limit) + " (ulimit -n)"),
                      string::npos)
                << r.err;
            EXPECT_EQ(names_in(out), std::vector<string>());
        }
        EXPECT_EQ(names_in(tmp), std::vector<string>());
        for (const string &name : names_in(out)) {
            EXPECT_NE(name[0], '.') << name;
        }
        ASSERT_TRUE(kivts_shared::remove_tree(out));
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    }
}

// A user at their limit of processes (RLIMIT_NPROC; root is exempt)
// cannot have the thread that ends a call after 5 s: no call is made, the
// run says so and ends with 3, making nothing, where the thread's failure
// aborted the run (134).
TEST_F(Hostile, NoThreadToBoundTheCallsIsAFailureNotACrash) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the tool as another user, whose limit applies";
    }
    if (getenv("KIVTS_UNDER_EMULATION") != nullptr) {
        GTEST_SKIP() << "a user-mode emulator needs threads of its own before the tool runs";
    }
    const string open_to_all = dir_ + "/open";
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(open_to_all.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
    RunAs limited;
    limited.nobody = true;
    limited.before_exec = [] {
        const struct rlimit one = {1, 1};
        setrlimit(RLIMIT_NPROC, &one);
    };
    for (const Args &args :
         {Args{"get_threshold"}, Args{"doctor"}, Args{"capture", open_to_all + "/cap"}}) {
        SCOPED_TRACE(args[0]);
        Outcome r = run(args, "", {}, limited);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("cannot start the thread that ends a call after 5 s"), string::npos)
            << r.err;
        EXPECT_EQ(names_in(open_to_all), std::vector<string>());
    }
}

// doctor judges as the running service, found by its name: a process so
// named in another PID namespace (a container's, or a test's simulated
// phone) is no service of this system, and is not taken for it.
TEST_F(Hostile, AServiceOfAnotherPidNamespaceIsNotJudgedAs) {
    if (geteuid() != 0 || system("unshare -p -f true 2>/dev/null") != 0) {
        GTEST_SKIP() << "needs root and a PID namespace";
    }
    const string service = dir_ + "/system_server";
    string error;
    ASSERT_TRUE(kivts_shared::copy_tree("/bin/sleep", service, &error)) << error;
    ASSERT_EQ(chmod(service.c_str(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        if (unshare(CLONE_NEWPID) != 0) {
            _exit(10);
        }
        const pid_t first = fork();  // the namespace's first process
        if (first == 0) {
            execl(service.c_str(), "system_server", "60", nullptr);
            _exit(11);
        }
        waitpid(first, nullptr, 0);
        _exit(0);
    }
    // Until it runs under its name in this namespace's view.
    const pid_t inner = [&] {
        for (int i = 0; i < 3000; i++) {
            if (const pid_t p = first_child(child);
                p != 0 && read_file("/proc/" + std::to_string(p) + "/comm") == "system_server\n") {
                return p;
            }
            usleep(1000);
        }
        return 0;
    }();
    EXPECT_NE(inner, 0);
    Outcome r = run({"doctor"});
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_NE(r.err.find("doctor judges as this process: system_server is not running"),
              string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("judged as system_server"), string::npos) << r.out;
}

// A watch prints each line's local time: a TZ naming a FIFO someone left
// in a folder of others ends the run at the calls' 5 s limit, saying why,
// where the time zone's read waited for a writer for ever. A run that does
// not end within a minute is killed (status -1).
TEST_F(Hostile, ATimeZoneThatBlocksEndsAWatchAtTheLimit) {
    const string fifo = dir_ + "/zone";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const string &zone : {fifo, ":" + fifo}) {
        SCOPED_TRACE(zone);
        Outcome r = run({"--sim", "23", "watch", "get_threshold", "--count", "1"}, "",
                        {{"TZ", zone}}, RunAs{false, "", 60});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("the time zone's read did not return within 5 s: TZ names a file "
                             "that blocks (a FIFO?)"),
                  string::npos)
            << r.err;
    }
    Outcome r =
        run({"--sim", "23", "watch", "get_threshold", "--count", "1"}, "", {{"TZ", "UTC0"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("+00:00 50\n"), string::npos) << r.out;
}

// Every option naming a file to write, given a name someone else prepared:
// a link to a file elsewhere and a setuid, executable file are replaced by
// a new file of mode 0644 less the umask, the file elsewhere unchanged; a
// FIFO, a folder or a missing folder is refused at once (exit 4, a bounded
// run: a tool that waits on the FIFO fails, never hangs) and left as it
// was. What is written is what "-" prints; no temporary is left behind.
TEST_F(Hostile, OutputFilesAreMadeAnewNeverWrittenThrough) {
    const string sig = kSignature.substr(0, kSignature.size() - 1);
    const string other =
        "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 01 02 03 04 05 "
        "06 07 08 09 0a 0b";
    const string signatures = dir_ + "/signatures";
    for (const char *folder : {"", "/a", "/b"}) {
        ASSERT_EQ(mkdir((signatures + folder).c_str(), 0755), 0);
    }
    write(signatures + "/a/s0", sig);
    write(signatures + "/b/s0", other);
    struct Writer {
        const char *name;
        Args args;  // the file's name last
        int status;
    } writers[] = {
        {"--output", {"--sim", "28", "--sim-dir", tree_, "read_trace_data", "64", "--output"}, 0},
        {"show --svg", {"show", sig, "--svg"}, 0},
        {"match --svg", {"match", sig, other, "--svg"}, 0},
        {"match --matrix --svg", {"match", "--matrix", signatures + "/a", "--svg"}, 0},
        {"tune --svg", {"tune", signatures, "--svg"}, 1},  // too few to recommend
    };
    const string elsewhere = dir_ + "/elsewhere";
    struct Target {
        const char *name;
        int (*make)(const string &path, const string &elsewhere);
        const char *said;  // empty: written
    } targets[] = {
        {"new", [](const string &, const string &) { return 0; }, ""},
        {"link", [](const string &p, const string &e) { return symlink(e.c_str(), p.c_str()); },
         ""},
        {"setuid",
         [](const string &p, const string &) {
             write(p, "#!/bin/sh\n");
             return chmod(p.c_str(), 04755);
         },
         ""},
        {"fifo", [](const string &p, const string &) { return mkfifo(p.c_str(), 0644); },
         "a FIFO is there"},
        {"folder", [](const string &p, const string &) { return mkdir(p.c_str(), 0755); },
         "a folder is there"},
        {"missing/out", [](const string &, const string &) { return 0; }, "cannot open its folder"},
    };
    const mode_t mask = umask(0);
    umask(mask);
    for (const Writer &w : writers) {
        Args to_stdout = w.args;
        to_stdout.push_back("-");
        const Outcome printed = run(to_stdout);
        ASSERT_EQ(printed.status, w.status) << w.name << ": " << printed.err;
        ASSERT_FALSE(printed.out.empty()) << w.name;
        for (const Target &t : targets) {
            SCOPED_TRACE(string(w.name) + " to " + t.name);
            const string out = dir_ + "/out";
            ASSERT_TRUE(kivts_shared::remove_tree(out));
            ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
            const string path = out + "/" + t.name;
            write(elsewhere, "elsewhere\n");
            ASSERT_EQ(t.make(path, elsewhere), 0);
            Args args = w.args;
            args.push_back(path);
            const Outcome r = run(args, "", {}, RunAs{false, "", 60});
            struct stat st = {};
            const bool there = lstat(path.c_str(), &st) == 0;
            if (t.said[0] == '\0') {
                EXPECT_EQ(r.status, w.status) << r.err;
                EXPECT_TRUE(there && S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask);
                EXPECT_EQ(read_file(path), printed.out);
            } else {
                EXPECT_EQ(r.status, 4) << r.err;
                EXPECT_NE(r.err.find("cannot write " + path + ": " + t.said), string::npos)
                    << r.err;
                EXPECT_TRUE(t.name == string("fifo") ? S_ISFIFO(st.st_mode)
                            : t.name == string("folder")
                                ? S_ISDIR(st.st_mode) && names_in(path).empty()
                                : !there);
            }
            EXPECT_EQ(read_file(elsewhere), "elsewhere\n");
            const string first = t.name == string("missing/out") ? "missing" : t.name;
            EXPECT_EQ(names_in(out), std::vector<string>(there ? 1 : 0, first));
        }
    }
}

// A write cut short (the file-size limit) leaves the name as it was and no
// temporary beside it.
TEST_F(Hostile, OutputFileCutShortLeavesTheOldFile) {
    const string out = dir_ + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    write(out + "/drawn.svg", "old\n");
    const string sig = kSignature.substr(0, kSignature.size() - 1);
    const string command = "trap '' XFSZ; ulimit -f 0; exec '" + string(TSCTL_PATH) + "' show '" +
                           sig + "' --svg '" + out + "/drawn.svg' >/dev/null 2>&1";
    const int status = system(("sh -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(read_file(out + "/drawn.svg"), "old\n");
    EXPECT_EQ(names_in(out), std::vector<string>{"drawn.svg"});
}

// Every file from elsewhere is read only if it is a regular file within
// its bound: a FIFO, a device, a link (where none is expected) or a file
// larger than the bound is refused at once, never waited on or read whole.
TEST(BoundedReads, OnlyARegularFileWithinItsBound) {
    char templ[] = "/tmp/tsctl-bounded-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const string dir = templ;
    write(dir + "/small", "05 05\n");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("small", (dir + "/link").c_str()), 0);
    ASSERT_EQ(truncate((write(dir + "/huge", ""), dir + "/huge").c_str(), 3LL << 30), 0);
    struct Case {
        string name;
        bool no_link;
        const char *error;  // empty: read
    } cases[] = {
        {"small", true, ""},
        {"link", false, ""},
        {"link", true, "a link (never followed)"},
        {"fifo", true, "a FIFO, not a regular file"},
        {"huge", true, "3221225472 bytes, more than the 4096 read"},
        {"/dev/zero", false, "a device, not a regular file"},
        {".", false, "a folder, not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kivts_shared::handle folder(open(dir.c_str(), O_RDONLY | O_DIRECTORY));
        string content, error;
        const bool read =
            kivts_shared::read_bounded_at(folder.fd(), c.name, 4096, c.no_link, &content, &error);
        EXPECT_EQ(read, c.error[0] == '\0') << error;
        EXPECT_EQ(error, c.error);
        if (read) {
            EXPECT_EQ(content, "05 05\n");
        }
    }
    kivts_shared::remove_tree(dir);
}

// A --matrix folder's entries are looked at without following them: links
// (a loop too), FIFOs, devices and folders are named and skipped, a huge
// file or too many entries refused; never a hang or an abort.
TEST_F(Hostile, MatrixFolderEntriesAreCheckedBeforeTheyAreRead) {
    const string folder = dir_ + "/signatures";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    write(folder + "/good", kSignature);
    ASSERT_EQ(symlink("loop", (folder + "/loop").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (folder + "/passwd").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    const bool device = mknod((folder + "/null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    Outcome r = run({"match", "--matrix", folder});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char *said : {"skipped loop: a link", "skipped passwd: a link",
                             "skipped fifo: a FIFO", "skipped sub: a folder"}) {
        EXPECT_NE(r.err.find(said), string::npos) << said << "\n" << r.err;
    }
    if (device) {
        EXPECT_NE(r.err.find("skipped null: a device"), string::npos) << r.err;
    }
    EXPECT_NE(r.out.find("good"), string::npos) << r.out;

    // A 1 GB file is refused, not read.
    write(folder + "/huge", "");
    ASSERT_EQ(truncate((folder + "/huge").c_str(), 1LL << 30), 0);
    r = run({"match", "--matrix", folder});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--matrix: huge: 1073741824 bytes, more than the 4096 read"), string::npos)
        << r.err;

    // Skipped entries are named up to ten, and counted past them.
    const string links = dir_ + "/links";
    ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
    write(links + "/good", kSignature);
    for (int i = 0; i < 30; i++) {
        ASSERT_EQ(symlink("x", (links + "/" + std::to_string(i)).c_str()), 0);
    }
    r = run({"match", "--matrix", links});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("skipped 20 more entries that are no regular files"), string::npos)
        << r.err;

    // A folder of more entries than a matrix takes is refused.
    const string many = dir_ + "/many";
    ASSERT_EQ(mkdir(many.c_str(), 0755), 0);
    for (int i = 0; i <= 1000; i++) {
        ASSERT_EQ(symlink("x", (many + "/" + std::to_string(i)).c_str()), 0);
    }
    r = run({"match", "--matrix", many});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("more than 1000 entries"), string::npos) << r.err.substr(0, 400);
}

// A recording is read within a bound, its times checked: a time out of
// range, a gap past what a recording plays, more events or closer ones than
// are played whole are each an error naming the line; FIFOs and devices
// are refused without waiting.
TEST_F(Hostile, RecordingsOutOfRangeAreRefusedWithTheirLine) {
    const string dir = dir_;
    const auto file_of = [&](const string &name, const string &text) {
        write(dir + "/" + name, text);
        return dir + "/" + name;
    };
    string close_events = "# EVEMU 1.3\n", many_events = close_events;
    for (int i = 0; i < 5001; i++) {
        char line[64];
        snprintf(line, sizeof(line), "E: 1.%06d 0003 0035 %d\n", i * 100, i);
        close_events += line;
    }
    for (int i = 0; i <= 100000; i++) {
        many_events += "E: " + std::to_string(1 + i / 1000) + ".000000 0000 0000 0\n";
    }
    const string huge = file_of("huge.events", "");
    ASSERT_EQ(truncate(huge.c_str(), 3LL << 30), 0);
    const string fifo = dir + "/fifo.events";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        string path;
        const char *error;
    } cases[] = {
        {file_of("past.getevent",
                 "[ 1.000000] EV_SYN SYN_REPORT 00000000\n"
                 "[ 9300000000000.000000] EV_ABS ABS_MT_POSITION_X 00000001\n"),
         "line 2 has a time out of range (at most 4294967295 s)"},
        {file_of("past.events", "E: 99999999999999999999.000000 0003 0035 1\n"),
         "line 1 has a time out of range"},
        {file_of("gap.events", "E: 1.000000 0000 0000 0\nE: 4000000000.000000 0000 0000 0\n"),
         "line 2 is 3999999999 s after the first event: a recording plays at most 600 s"},
        {file_of("close.events", close_events),
         "line 5002: more than 5000 events within one second"},
        {file_of("many.events", many_events), "line 100002: more than 100000 events"},
        {huge, "3221225472 bytes, more than the 16777216 read"},
        {fifo, "a FIFO, not a recording"},
        {"/dev/zero", "a device, not a recording"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Outcome r = run({"--sim", "23", "events", "--play", c.path});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.error), string::npos) << r.err;
    }
}

// Each event a recording holds and the simulated panel does not play is
// said: another device's, and a type the device does not report.
TEST_F(Hostile, EveryEventNotPlayedIsSaid) {
    if (!simulated_input_readable()) {
        GTEST_SKIP() << "the host's umockdev-run writes 64-bit input events";
    }
    const string recording = dir_ + "/mixed.getevent";
    write(recording,
          "add device 1: /dev/input/event0\n"
          "[ 10.000000] /dev/input/event0: EV_KEY KEY_VOLUMEDOWN DOWN\n"
          "[ 10.000000] /dev/input/event0: EV_SYN SYN_REPORT 00000000\n"
          "[ 10.001000] /dev/input/event3: EV_ABS ABS_MT_TRACKING_ID 00000001\n"
          "[ 10.001000] /dev/input/event3: EV_ABS ABS_MT_POSITION_X 00000100\n"
          "[ 10.001000] /dev/input/event3: EV_MSC MSC_TIMESTAMP 00000000\n"
          "[ 10.001000] /dev/input/event3: EV_SYN SYN_REPORT 00000000\n"
          "[ 10.009000] /dev/input/event3: EV_ABS ABS_MT_TRACKING_ID ffffffff\n"
          "[ 10.009000] /dev/input/event3: EV_MSC MSC_TIMESTAMP 00000008\n"
          "[ 10.009000] /dev/input/event3: EV_SYN SYN_REPORT 00000000\n");
    Outcome r = run({"--sim", "23", "events", "--play", recording});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("--play: 2 events of /dev/input/event0 (from line 2) not played: another "
                         "device than /dev/input/event3"),
              string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--play: 2 EV_MSC MSC_TIMESTAMP events (from "), string::npos) << r.err;
    EXPECT_NE(r.out.find("ABS_MT_POSITION_X"), string::npos) << r.out;
    EXPECT_EQ(r.out.find("KEY_VOLUMEDOWN"), string::npos) << r.out;
}

}  // namespace
