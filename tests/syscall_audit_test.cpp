// SPDX-License-Identifier: Apache-2.0
// Every device field's system calls on driver files, as the kernel sees them:
// tsctl calls the field against a tmpfs mounted on /sys in a private mount
// namespace, under strace. No preload: the real kernel answers every call.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shared/field_table.h"
#include "shared/files.h"
#include "tools/device/fields.h"

namespace {

using std::string;
using Calls = std::vector<string>;

enum class Fault { none, missing, directory, full, short_write, failed_read, failed_seek };

const char *fault_name(Fault f) {
    switch (f) {
        case Fault::none:
            return "ok";
        case Fault::missing:
            return "missing";
        case Fault::directory:
            return "directory";
        case Fault::full:
            return "full";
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
                faults.insert(faults.end(), {Fault::missing, Fault::directory, Fault::full});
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
        case Fault::full:
            calls.insert(calls.end(), {open, transfer + " ENOSPC", "close"});
            return calls;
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
// each: "open NODE FLAGS [ERROR]", "read N [ERROR]", "lseek OFF WHENCE", "close".
Calls driver_calls(const string &trace) {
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
    string dir_;
};

class SyscallAudit : public AuditFolder, public ::testing::WithParamInterface<AuditCase> {};

TEST_P(SyscallAudit, MakesExactlyTheDocumentedCalls) {
    const AuditCase &c = GetParam();
    const string tree = dir_ + "/tree";
    // The simulator's own tree for the panel, made under its preload.
    ASSERT_EQ(run(shell_quote(TSCTL_PATH) + " --sim " + c.panel + " --sim-dir " +
                  shell_quote(tree) + " get_touchpanel_id >/dev/null 2>&1"),
              0);
    const string file = c.io.node ? string(c.io.node->path).replace(0, 0, tree) : "";
    string setup, limit;
    switch (c.fault) {
        case Fault::missing:
            ASSERT_EQ(unlink(file.c_str()), 0);
            break;
        case Fault::directory:
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
            break;
        case Fault::full:
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(symlink("/dev/full", file.c_str()), 0);
            break;
        case Fault::failed_read:
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(symlink("/proc/self/mem", file.c_str()), 0);
            break;
        case Fault::failed_seek:
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
            // Held open for writing, so that the module's read-only open returns.
            setup = "exec 3<>/sys/touchscreen/" + string(c.io.node_name()) + "; ";
            break;
        case Fault::short_write:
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
    // --force and -y where the field takes them.
    const tsctl::field &f = *tsctl::find_field(c.io.field);
    const string unasked = string(tsctl::takes_number(f) ? " --force" : "") +
                           (tsctl::changes_gestures(f) ? " -y " : " ");
    const string trace = dir_ + "/trace";
    const string script = "mount -t tmpfs none /sys && cp -a " + shell_quote(tree + "/sys/.") +
                          " /sys/ && " + setup + "exec strace -f -qq -o " + shell_quote(trace) +
                          " -e trace=open,openat,read,write,lseek,close " + limit +
                          shell_quote(TSCTL_PATH) + " --module " + shell_quote(MODULE_PATH) +
                          // The module's own calls: what it coerces and
                          // what changes gestures go through unasked.
                          unasked + c.io.field + " " + args + " >/dev/null 2>&1";
    run("unshare -m --propagation private sh -c " + shell_quote(script));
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

// A file whose read fails in the kernel: doctor says so, and what failed.
TEST_F(AuditFolder, DoctorSeesAReadThatFails) {
    const string tree = dir_ + "/tree";
    ASSERT_EQ(run(shell_quote(TSCTL_PATH) + " --sim 23 --sim-dir " + shell_quote(tree) +
                  " get_touchpanel_id >/dev/null 2>&1"),
              0);
    const string score = tree + "/sys/touchscreen/guest/score";
    ASSERT_EQ(unlink(score.c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/mem", score.c_str()), 0);
    const string out = dir_ + "/out";
    const string script = "mount -t tmpfs none /sys && cp -a " + shell_quote(tree + "/sys/.") +
                          " /sys/ && exec " + shell_quote(TSCTL_PATH) + " --module " +
                          shell_quote(MODULE_PATH) + " doctor >" + shell_quote(out) + " 2>&1";
    EXPECT_EQ(run("unshare -m --propagation private sh -c " + shell_quote(script)), 1);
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
        ASSERT_EQ(run(shell_quote(TSCTL_PATH) + " --sim " + panel + " --sim-dir " +
                      shell_quote(tree) + " get_touchpanel_id >/dev/null 2>&1"),
                  0);
        for (const string &verb :
             {string("doctor"), string("doctor --no-read"), "capture " + dir_ + "/cap" + panel}) {
            SCOPED_TRACE(verb);
            const string trace = dir_ + "/trace";
            const string script =
                "mount -t tmpfs none /sys && cp -a " + shell_quote(tree + "/sys/.") +
                " /sys/ && exec strace -f -qq -o " + shell_quote(trace) +
                " -e trace=open,openat,read,write,lseek,close " + shell_quote(TSCTL_PATH) +
                " --module " + shell_quote(MODULE_PATH) + " " + verb + " >/dev/null 2>&1";
            run("unshare -m --propagation private sh -c " + shell_quote(script));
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
