// SPDX-License-Identifier: Apache-2.0
// Every device field's system calls on driver files, as the kernel sees them:
// tsctl calls the field under strace, in a private mount namespace where
// /sys/touchscreen is the simulated driver's filesystem (FUSE, with sysfs's
// rules), served by this test. No preload: the real kernel answers every
// call, on a real mount.
#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shared/field_table.h"
#include "shared/files.h"
#include "tools/bringup/replay.h"
#include "tools/device/fields.h"
#include "tools/sim/driver.h"

namespace {

using std::string;
using Calls = std::vector<string>;

// What the driver's folder does to the call. A missing attribute, a store or
// a show that fails (EIO) and a short write are the driver's faults; a
// folder in a file's place and a FIFO (a capture's, served as the kernel's
// FIFO: seeks fail with ESPIPE) come from a replayed tree. A driver's folder
// holds no link: the write that fails is the store's (EIO), not a write to
// /dev/full (ENOSPC), and the read that fails is the show's, not one of
// /proc/self/mem; the calls around them are the same.
enum class Fault { none, missing, directory, failed_write, short_write, failed_read, failed_seek };

const char *fault_name(Fault f) {
    switch (f) {
        case Fault::none:
            return "ok";
        case Fault::missing:
            return "missing";
        case Fault::directory:
            return "directory";
        case Fault::failed_write:
            return "failedwrite";
        case Fault::short_write:
            return "short";
        case Fault::failed_read:
            return "failedread";
        case Fault::failed_seek:
            return "failedseek";
    }
    return "?";
}

using kivts::driver_node;
using kivts::node_id;
using kivts_fields::FieldCall;
using kivts_fields::Op;

// Fields beyond one row each: the GTP backend's one reader, calls refused
// before any open, empty slots, and the match score.
struct PanelCall {
    const char *panel;
    FieldCall io;
};
const PanelCall kMoreCalls[] = {
    {"41",
     {"get_gesture_enable", "", &driver_node(node_id::user_defined_gesture_enable), Op::read,
      kivts_fields::kNodeReadSize, nullptr}},
    {"23",
     {"gesture_sign_switch", "32", &driver_node(node_id::gesture_sign_switch), Op::write, 1,
      nullptr}},
    {"23", {"set_threshold", "1000000", nullptr, Op::nothing, 0, nullptr}},
    {"28", {"set_template_index", "10", nullptr, Op::nothing, 0, nullptr}},
    {"28", {"get_attn", "", nullptr, Op::nothing, 0, nullptr}},
    {"23", {"set_engine_enable", "1", nullptr, Op::nothing, 0, nullptr}},
    {"41", {"get_signature", "", nullptr, Op::nothing, 0, nullptr}},
};

// The open flags as strace prints them.
string flag_names(int flags) {
    const char *access = (flags & O_ACCMODE) == O_RDWR     ? "O_RDWR"
                         : (flags & O_ACCMODE) == O_WRONLY ? "O_WRONLY"
                                                           : "O_RDONLY";
    return string(access) + "|O_CLOEXEC";
}

struct AuditCase {
    const char *panel;  // the panel whose backend serves the call
    FieldCall io;
    Fault fault;
};

std::vector<AuditCase> audit_cases() {
    std::vector<PanelCall> rows;
    for (const FieldCall &io : kivts_fields::kFieldCalls) {
        rows.push_back({io.panel(), io});
    }
    rows.insert(rows.end(), std::begin(kMoreCalls), std::end(kMoreCalls));
    std::vector<AuditCase> cases;
    for (const auto &[panel, io] : rows) {
        std::vector<Fault> faults = {Fault::none};
        switch (io.op) {
            case Op::write:
                faults.insert(faults.end(),
                              {Fault::missing, Fault::directory, Fault::failed_write});
                if (io.transfer_size() > 1) {
                    faults.push_back(Fault::short_write);
                }
                break;
            case Op::read:
                faults.insert(faults.end(), {Fault::missing, Fault::directory, Fault::failed_read});
                break;
            case Op::length:
                faults.insert(faults.end(), {Fault::missing, Fault::failed_seek});
                break;
            case Op::nothing:
                break;
        }
        for (Fault f : faults) {
            cases.push_back({panel, io, f});
        }
    }
    return cases;
}

const Calls kProbe = {"open touchpanel_devices O_RDWR|O_CLOEXEC", "read 32", "close"};

// The calls the field must make on its own file.
Calls field_calls(const AuditCase &c) {
    const FieldCall &io = c.io;
    Calls calls;
    if (io.op == Op::nothing) {
        return calls;
    }
    const string open = string("open ") + io.node_name() + " " + flag_names(io.flags());
    const string transfer =
        (io.op == Op::write ? "write " : "read ") + std::to_string(io.transfer_size());
    switch (c.fault) {
        case Fault::missing:
            calls.push_back(open + " ENOENT");
            return calls;
        case Fault::directory:
            // A directory opens read-only; the read then fails.
            if ((io.flags() & O_ACCMODE) != O_RDONLY) {
                calls.push_back(open + " EISDIR");
                return calls;
            }
            calls.insert(calls.end(), {open, transfer + " EISDIR", "close"});
            return calls;
        case Fault::failed_write:
        case Fault::failed_read:
            calls.insert(calls.end(), {open, transfer + " EIO", "close"});
            return calls;
        case Fault::failed_seek:
            calls.insert(calls.end(), {open, "lseek 0 SEEK_SET ESPIPE", "close"});
            return calls;
        case Fault::none:
        case Fault::short_write:
            break;
    }
    if (io.op == Op::length) {
        calls.insert(calls.end(), {open, "lseek 0 SEEK_SET", "lseek 0 SEEK_END", "close"});
    } else {
        calls.insert(calls.end(), {open, transfer, "close"});
    }
    return calls;
}

// The calls on files under /sys/touchscreen in strace's output, one line
// each: "open NODE FLAGS [ERROR]", "read N [ERROR]", "lseek OFF WHENCE", "close";
// with `results`, a read's, write's or seek's result too ("read 32 = 3").
Calls driver_calls(const string &trace, bool results = false) {
    static const std::regex open_re(
        R"re(open(?:at)?\((?:AT_FDCWD, )?"/sys/touchscreen/([^"]*)", ([A-Z_|]+)(?:, \d+)?\)\s+= (-?\d+)(?: ([A-Z]+))?)re");
    static const std::regex fd_re(R"re((\w+)\((\d+)(.*)\)\s+= (-?\d+)(?: ([A-Z]+))?)re");
    std::map<string, bool> driver_fds;
    Calls calls;
    std::istringstream in(trace);
    string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, open_re)) {
            string call = "open " + m[1].str() + " " + m[2].str();
            if (m[4].matched) {
                call += " " + m[4].str();
            } else {
                driver_fds[m[3].str()] = true;
            }
            calls.push_back(call);
            continue;
        }
        if (!std::regex_search(line, m, fd_re) || !driver_fds[m[2].str()]) {
            continue;
        }
        const string name = m[1].str();
        const string rest = m[3].str();
        string call = name;
        if (name == "read" || name == "write") {
            call += " " + rest.substr(rest.rfind(", ") + 2);
        } else if (name == "lseek") {
            string args = rest.substr(2);
            call += " " + args.substr(0, args.find(',')) + " " + args.substr(args.find(", ") + 2);
        } else if (name == "close") {
            driver_fds[m[2].str()] = false;
        }
        if (m[5].matched) {
            call += " " + m[5].str();
        } else if (results && name != "close") {
            call += " = " + m[4].str();
        }
        calls.push_back(call);
    }
    return calls;
}

// The device open's probe, then the field's own calls. The probe reads the
// identity file too, so a fault there shows in both. Before a gesture field
// the tool asks the module's get_touchpanel_id which backend the open chose.
Calls expected_calls(const AuditCase &c) {
    const bool identity = c.io.node == &driver_node(node_id::touchpanel_devices);
    Calls calls = identity ? field_calls(c) : kProbe;
    if (tsctl::find_field(c.io.field)->slot >= 0) {
        calls.insert(calls.end(), kProbe.begin(), kProbe.end());
    }
    Calls own = field_calls(c);
    calls.insert(calls.end(), own.begin(), own.end());
    // An identity read that failed with an error number is looked at once
    // more, read-only and not waiting: whether the driver replied that number.
    if (identity && c.fault == Fault::missing) {
        calls.push_back("open touchpanel_devices O_RDONLY|O_NONBLOCK|O_CLOEXEC ENOENT");
    } else if (identity && c.fault == Fault::directory) {
        calls.insert(calls.end(), {"open touchpanel_devices O_RDONLY|O_NONBLOCK|O_CLOEXEC",
                                   "read 32 EISDIR", "close"});
    }
    return calls;
}

string shell_quote(const string &s) {
    string q = "'";
    for (char c : s) {
        q += c == '\'' ? string("'\\''") : string(1, c);
    }
    return q + "'";
}

int run(const string &command) {
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using kivts_shared::read_file;

// The simulated driver's state for `panel` in the folder `tree`, made as
// `--sim PANEL --sim-dir TREE` makes it.
bool make_tree(const string &panel, const string &tree) {
    string error;
    bool usage = false;
    return tsctl::sim_driver::make(panel, tree, &error, &usage) != nullptr;
}

// What statfs says of a FUSE mount.
constexpr long kFuseMagic = 0x65735546;

// Runs `script` with sh where /sys/touchscreen is the simulated driver's
// filesystem: in a child with a mount namespace of its own, a tmpfs on /sys
// and the filesystem mounted on /sys/touchscreen by the driver the child
// serves. The driver is the panel's model, its state and faults kept in
// `tree`, or with `replay` the tree as it is (a folder or a FIFO in a
// file's place), as `--replay TREE` serves it. sh's exit status; 125 when
// the driver could not be served (why on stderr).
int run_on_driver(const string &panel, const string &tree, bool replay, const string &script) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/sys", "tmpfs", 0, nullptr) != 0 ||
            mkdir("/sys/touchscreen", 0755) != 0) {
            perror("syscall audit: a tmpfs on /sys in a mount namespace");
            _exit(125);
        }
        string error;
        bool usage = false;
        std::unique_ptr<tsctl::sim_driver> driver;
        tsctl::replay_plan plan;
        if (!replay) {
            driver = tsctl::sim_driver::make(panel, tree, &error, &usage);
        } else if (tsctl::replay_read(tree, &plan, &error)) {
            driver = tsctl::sim_driver::replay(plan.files, plan.user);
        }
        struct statfs fs;
        if (driver == nullptr || !driver->mount("/sys/touchscreen", true, &error) ||
            statfs("/sys/touchscreen", &fs) != 0 || fs.f_type != kFuseMagic) {
            fprintf(stderr, "syscall audit: cannot serve the driver: %s\n", error.c_str());
            _exit(125);
        }
        const pid_t sh = fork();
        if (sh == 0) {
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (sh > 0 && waitpid(sh, &status, 0) < 0 && errno == EINTR) {
        }
        driver->stop();
        _exit(sh > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// tsctl with the built module against /sys, under strace: the calls on
// driver files go to `trace`.
string traced_tsctl(const string &trace, const string &limit, const string &words) {
    return "exec strace -f -qq -o " + shell_quote(trace) +
           " -e trace=open,openat,read,write,lseek,close " + limit + shell_quote(TSCTL_PATH) +
           " --module " + shell_quote(MODULE_PATH) + " " + words;
}

// Why the audit cannot run here, or "" when it can.
string audit_unavailable() {
    if (const char *why = getenv("KIVTS_NO_CHILD_PROCESSES")) {
        return string("tsctl is not run as a process here: ") + why;
    }
    if (geteuid() != 0) {
        return "needs root for a private mount namespace";
    }
    if (run("command -v strace >/dev/null 2>&1") != 0) {
        return "strace is not installed";
    }
    if (const string why = tsctl::sim_driver_unavailable(); !why.empty()) {
        return why;
    }
    if (run("unshare -m --propagation private sh -c 'mount -t tmpfs none /sys' 2>/dev/null") != 0) {
        return "mounting a tmpfs on /sys in a private mount namespace is not permitted here";
    }
    return "";
}

// A folder of its own, where the audit can run at all.
class AuditFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        static const string why = audit_unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << "syscall audit skipped: " << why;
        }
        char templ[] = "/tmp/kivts-audit-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        if (!dir_.empty()) {
            kivts_shared::remove_tree(dir_);
        }
    }
    // The driver's faults, a line an attribute, as --sim-dir's faults file.
    void faults(const string &tree, const string &text) {
        std::ofstream(tree + "/faults", std::ios::trunc) << text;
    }
    string dir_;
};

class SyscallAudit : public AuditFolder, public ::testing::WithParamInterface<AuditCase> {};

// Every open on the success path succeeds: the filesystem refuses, root
// included, an open for writing of an attribute without a store and one for
// reading of an attribute without a show, as sysfs does (a tmpfs lets root
// open anything). Every text attribute is 4096 bytes long: the reads are
// still one each, of the field's size.
TEST_P(SyscallAudit, MakesExactlyTheDocumentedCalls) {
    const AuditCase &c = GetParam();
    const string tree = dir_ + "/tree";
    ASSERT_TRUE(make_tree(c.panel, tree));
    const string node = c.io.node ? c.io.node_name() : "";
    const string file = tree + "/sys/touchscreen/" + node;
    string setup, limit;
    bool replay = false;
    switch (c.fault) {
        case Fault::missing:
            ASSERT_EQ(unlink(file.c_str()), 0);
            break;
        case Fault::directory:
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
            replay = true;
            break;
        case Fault::failed_write:
            faults(tree, node + " store EIO\n");
            break;
        case Fault::failed_read:
            faults(tree, node + " show EIO\n");
            break;
        case Fault::failed_seek:
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
            replay = true;
            // Held open for writing, so that the module's read-only open returns.
            setup = "exec 3<>/sys/touchscreen/" + node + "; ";
            break;
        case Fault::short_write:
            // The kernel cuts a write to the file-size limit, FUSE's too.
            limit = "prlimit --fsize=1:1 ";
            setup = "trap '' XFSZ; ";
            break;
        case Fault::none:
            break;
    }
    string args = c.io.tsctl_args;
    if (args == "DATA") {
        args = shell_quote(dir_ + "/data");
        std::ofstream(dir_ + "/data") << "01234567";
    }
    // --force and -y where the field takes them: the module's own calls,
    // what it coerces and what changes gestures, go through unasked.
    const tsctl::field &f = *tsctl::find_field(c.io.field);
    const string unasked = string(tsctl::takes_number(f) ? "--force " : "") +
                           (tsctl::changes_gestures(f) ? "-y " : "");
    const string trace = dir_ + "/trace";
    EXPECT_NE(
        run_on_driver(c.panel, tree, replay,
                      setup + traced_tsctl(trace, limit,
                                           unasked + c.io.field + " " + args + " >/dev/null 2>&1")),
        125);
    EXPECT_EQ(driver_calls(read_file(trace)), expected_calls(c));
}

string case_name(const ::testing::TestParamInfo<AuditCase> &info) {
    const AuditCase &c = info.param;
    string args;
    for (char ch : string(c.io.tsctl_args)) {
        if (isalnum(static_cast<unsigned char>(ch))) {
            args += ch;
        }
    }
    return string("panel") + c.panel + "_" + c.io.field + "_" + args.substr(0, 8) + "_" +
           fault_name(c.fault);
}

INSTANTIATE_TEST_SUITE_P(EveryField, SyscallAudit, ::testing::ValuesIn(audit_cases()), case_name);

// The gesture points' length is the attribute's size as the kernel gives
// it: a binary attribute's own (48 on the simulated panel), or the page's
// for one served as a text attribute, which doctor warns of; no show is
// asked either way. A reader's one read of a text attribute returns its
// reply, however long the file says it is.
TEST_F(AuditFolder, LengthsAreTheAttributesSizesAndReadsTheirReplies) {
    struct Row {
        const char *field;
        const char *faults;
        Calls calls;
        const char *out;
    };
    const Row rows[] = {
        {"get_gesture_points_length",
         "",
         {"open guest/gesture_point O_RDONLY|O_CLOEXEC", "lseek 0 SEEK_SET = 0",
          "lseek 0 SEEK_END = 48", "close"},
         "48\n"},
        {"get_gesture_points_length",
         "guest/gesture_point text\n",
         {"open guest/gesture_point O_RDONLY|O_CLOEXEC", "lseek 0 SEEK_SET = 0",
          "lseek 0 SEEK_END = 4096", "close"},
         "4096\n"},
        {"get_threshold",
         "",
         {"open guest/threshold O_RDONLY|O_CLOEXEC", "read 4 = 3", "close"},
         "50\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(string(row.field) + " " + row.faults);
        const string tree = dir_ + "/tree";
        kivts_shared::remove_tree(tree);
        ASSERT_TRUE(make_tree("23", tree));
        faults(tree, row.faults);
        const string trace = dir_ + "/trace", out = dir_ + "/out";
        ASSERT_EQ(
            run_on_driver(
                "23", tree, false,
                traced_tsctl(trace, "", string(row.field) + " >" + shell_quote(out) + " 2>&1")),
            0);
        EXPECT_EQ(read_file(out), row.out);
        Calls calls = driver_calls(read_file(trace), true);
        // After the device open's probe and the tool's look at the backend.
        ASSERT_GE(calls.size(), 2 * kProbe.size());
        EXPECT_EQ(Calls(calls.begin() + 2 * static_cast<long>(kProbe.size()), calls.end()),
                  row.calls);
    }
}

// A show that fails in the driver: doctor says so, and what failed.
TEST_F(AuditFolder, DoctorSeesAReadThatFails) {
    const string tree = dir_ + "/tree";
    ASSERT_TRUE(make_tree("23", tree));
    faults(tree, "guest/score show EIO\n");
    const string out = dir_ + "/out";
    EXPECT_EQ(
        run_on_driver("23", tree, false,
                      "exec " + shell_quote(TSCTL_PATH) + " --module " + shell_quote(MODULE_PATH) +
                          " doctor >" + shell_quote(out) + " 2>&1"),
        1);
    const string report = read_file(out);
    EXPECT_NE(report.find("PROBLEM: reading it failed: Input/output error (get_score)"),
              string::npos)
        << report;
    EXPECT_NE(report.find("; 1 problem; "), string::npos) << report;
}

// doctor and capture look: every driver file they open is opened read-only,
// nothing is written to one, and doctor --no-read reads only the identity
// file, which tells whose files to look at.
TEST_F(AuditFolder, DoctorAndCaptureNeverWriteToTheDriver) {
    for (const char *panel : {"23", "28", "41"}) {
        SCOPED_TRACE(panel);
        const string tree = dir_ + "/tree" + panel;
        ASSERT_TRUE(make_tree(panel, tree));
        for (const string &verb :
             {string("doctor"), string("doctor --no-read"), "capture " + dir_ + "/cap" + panel}) {
            SCOPED_TRACE(verb);
            const string trace = dir_ + "/trace";
            EXPECT_NE(run_on_driver(panel, tree, false,
                                    traced_tsctl(trace, "", verb + " >/dev/null 2>&1")),
                      125);
            const Calls calls = driver_calls(read_file(trace));
            const Calls probe(kProbe.begin(), kProbe.end());
            ASSERT_GE(calls.size(), probe.size());
            EXPECT_EQ(Calls(calls.begin(), calls.begin() + probe.size()), probe);
            size_t opens = 0;
            for (size_t i = probe.size(); i < calls.size(); i++) {
                EXPECT_EQ(calls[i].rfind("write", 0), string::npos) << calls[i];
                if (calls[i].rfind("open ", 0) == 0) {
                    opens++;
                    EXPECT_NE(calls[i].find(" O_RDONLY|"), string::npos) << calls[i];
                }
            }
            if (verb == "doctor --no-read") {
                EXPECT_EQ(opens, 1u);
            } else {
                EXPECT_GE(opens, 3u);
            }
        }
    }
}

}  // namespace
