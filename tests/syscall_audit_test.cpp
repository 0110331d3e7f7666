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

enum class Op { write, read, length, nothing };

// One field as the driver sees it: the file, the open flags, and the one
// transfer of `size` bytes.
struct FieldIo {
    const char *panel;
    const char *field;
    const char *args;
    const char *node;   // under /sys/touchscreen; null for Op::nothing
    const char *flags;  // as strace prints them
    Op op;
    int size;
};

constexpr const char *kRW = "O_RDWR|O_CLOEXEC";
constexpr const char *kRO = "O_RDONLY|O_CLOEXEC";
constexpr const char *kWO = "O_WRONLY|O_CLOEXEC";
constexpr const char *kPair =
    "0505050505050505050505050505050505050505050505050505050505 "
    "0505050505050505050505050505050505050505080808080808080808";

const FieldIo kFieldIo[] = {
    {"23", "dclick_enable", "1", "dclick_proximity_switch", kRW, Op::write, 1},
    {"23", "lcd_state_set", "1", "dclick_lcd_state", kRW, Op::write, 1},
    {"23", "dclick_simulate_switch", "0", "dclick_simulate_switch", kRW, Op::write, 1},
    {"23", "gloves_mode_switch", "1", "gloves_mode_switch", kRW, Op::write, 1},
    {"23", "calling_switch", "1", "ts_is_calling", kRW, Op::write, 1},
    {"23", "dclick_switch", "1", "dclick_switch", kRW, Op::write, 1},
    {"23", "swipe_wakeup_switch", "1", "swipe_switch", kRW, Op::write, 1},
    {"23", "gesture_sign_switch", "17", "gesture_sign_switch", kRW, Op::write, 2},
    {"23", "gesture_sign_switch", "32", "gesture_sign_switch", kRW, Op::write, 1},
    {"23", "gesture_letter_switch", "5", "gesture_letter_switch", kRW, Op::write, 2},
    {"23", "gesture_switch", "3", "gesture_switch", kRW, Op::write, 10},
    {"23", "gesture_switch_export", "256", "gesture_switch_export", kRW, Op::write, 10},
    {"23", "interrupt_enable", "", "interrupt_enable", kRW, Op::write, 1},
    {"23", "sensor_rx_tx", "", "sensor_rx_tx", kRW, Op::read, 4},
    {"23", "get_touchpanel_id", "", "touchpanel_devices", kRW, Op::read, 32},
    {"23", "set_threshold", "50", "guest/threshold", kWO, Op::write, 3},
    {"23", "set_index", "3", "guest/index", kWO, Op::write, 2},
    {"23", "set_signature", "'01 ab'", "guest/signature", kWO, Op::write, 6},
    {"23", "set_gesture_enable", "1", "guest/gesture_enable", kWO, Op::write, 2},
    {"23", "set_enrol", "1", "guest/enrol", kWO, Op::write, 2},
    {"23", "set_enable", "0", "guest/enable", kWO, Op::write, 2},
    {"23", "set_mode", "3", "guest/mode", kWO, Op::write, 2},
    {"23", "get_attn", "", "guest/attn", kRO, Op::read, 4},
    {"23", "get_threshold", "", "guest/threshold", kRO, Op::read, 4},
    {"23", "get_score", "", "guest/score", kRO, Op::read, 4},
    {"23", "get_index", "", "guest/index", kRO, Op::read, 4},
    {"23", "get_detection", "", "guest/detection", kRO, Op::read, 4},
    {"23", "get_max_sig_length", "", "guest/max_sig_length", kRO, Op::read, 4},
    {"23", "get_max_num_of_sigs", "", "guest/max_num_of_sigs", kRO, Op::read, 4},
    {"23", "get_gesture_enable", "", "guest/gesture_enable", kRO, Op::read, 4},
    {"23", "get_signature", "", "guest/signature", kRO, Op::read, 128},
    {"23", "get_coordinates", "", "guest/coordinates", kRO, Op::read, 8},
    {"23", "get_gesture_points", "16", "guest/gesture_point", kRO, Op::read, 16},
    {"23", "get_gesture_points_length", "", "guest/gesture_point", kRO, Op::length, 0},
    {"28", "set_engine_enable", "1", "guest/engine_enable", kWO, Op::write, 2},
    {"28", "set_detection_enable", "1", "guest/detection_enable", kWO, Op::write, 2},
    {"28", "set_registration_enable", "1", "guest/registration_enable", kWO, Op::write, 2},
    {"28", "set_registration_begin", "0", "guest/registration_begin", kWO, Op::write, 2},
    {"28", "set_template_index", "5", "guest/template_index", kWO, Op::write, 2},
    {"28", "set_template_valid", "1", "guest/template_valid", kWO, Op::write, 2},
    {"28", "clear_template", "", "guest/template_clear", kWO, Op::write, 2},
    {"28", "get_detection_index", "", "guest/detection_index", kRO, Op::read, 4},
    {"28", "get_detection_score", "", "guest/detection_score", kRO, Op::read, 5},
    {"28", "get_registration_status", "", "guest/registration_status", kRO, Op::read, 5},
    {"28", "get_template_size", "", "guest/template_size", kRO, Op::read, 5},
    {"28", "get_template_max_index", "", "guest/template_max_index", kRO, Op::read, 4},
    {"28", "get_template_detection", "", "guest/template_detection", kRO, Op::read, 5},
    {"28", "get_template_valid", "", "guest/template_valid", kRO, Op::read, 4},
    {"28", "get_trace_size", "", "guest/trace_size", kRO, Op::read, 5},
    {"28", "read_trace_data", "8", "guest/trace_data", kRO, Op::read, 8},
    {"28", "read_template_data", "8", "guest/template_data", kRO, Op::read, 8},
    {"28", "write_template_data", "DATA", "guest/template_data", kWO, Op::write, 8},
    {"41", "get_gesture_enable", "", "user_defined_gesture_enable", kRO, Op::read, 4},
    // Refused before any open, empty slots, and the match score touch nothing.
    {"23", "set_threshold", "1000000", nullptr, nullptr, Op::nothing, 0},
    {"28", "set_template_index", "10", nullptr, nullptr, Op::nothing, 0},
    {"28", "get_attn", "", nullptr, nullptr, Op::nothing, 0},
    {"23", "set_engine_enable", "1", nullptr, nullptr, Op::nothing, 0},
    {"41", "get_signature", "", nullptr, nullptr, Op::nothing, 0},
    {"23", "get_match_score", kPair, nullptr, nullptr, Op::nothing, 0},
};

struct AuditCase {
    FieldIo io;
    Fault fault;
};

std::vector<AuditCase> audit_cases() {
    std::vector<AuditCase> cases;
    for (const FieldIo &io : kFieldIo) {
        std::vector<Fault> faults = {Fault::none};
        switch (io.op) {
            case Op::write:
                faults.insert(faults.end(), {Fault::missing, Fault::directory, Fault::full});
                if (io.size > 1) {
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
            cases.push_back({io, f});
        }
    }
    return cases;
}

const Calls kProbe = {"open touchpanel_devices O_RDWR|O_CLOEXEC", "read 32", "close"};

// The calls the field must make on its own file.
Calls field_calls(const AuditCase &c) {
    const FieldIo &io = c.io;
    Calls calls;
    if (io.op == Op::nothing) {
        return calls;
    }
    const string open = string("open ") + io.node + " " + io.flags;
    const string transfer = (io.op == Op::write ? "write " : "read ") + std::to_string(io.size);
    switch (c.fault) {
        case Fault::missing:
            calls.push_back(open + " ENOENT");
            return calls;
        case Fault::directory:
            // A directory opens read-only; the read then fails.
            if (io.flags != kRO) {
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
// identity file too, so a fault there shows in both.
Calls expected_calls(const AuditCase &c) {
    const bool identity = c.io.node && string(c.io.node) == "touchpanel_devices";
    Calls calls = identity ? field_calls(c) : kProbe;
    Calls own = field_calls(c);
    calls.insert(calls.end(), own.begin(), own.end());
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

string read_file(const string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Why the audit cannot run here, or "" when it can.
string audit_unavailable() {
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

class SyscallAudit : public ::testing::TestWithParam<AuditCase> {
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
            run("rm -rf " + shell_quote(dir_));
        }
    }
    string dir_;
};

TEST_P(SyscallAudit, MakesExactlyTheDocumentedCalls) {
    const AuditCase &c = GetParam();
    const string tree = dir_ + "/tree";
    // The simulator's own tree for the panel, made under its preload.
    ASSERT_EQ(run(shell_quote(TSCTL_PATH) + " --sim " + c.io.panel + " --sim-dir " +
                  shell_quote(tree) + " get_touchpanel_id >/dev/null 2>&1"),
              0);
    const string file = c.io.node ? tree + "/sys/touchscreen/" + c.io.node : "";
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
            setup = "exec 3<>/sys/touchscreen/" + string(c.io.node) + "; ";
            break;
        case Fault::short_write:
            limit = "prlimit --fsize=1:1 ";
            setup = "trap '' XFSZ; ";
            break;
        case Fault::none:
            break;
    }
    string args = c.io.args;
    if (args == "DATA") {
        args = shell_quote(dir_ + "/data");
        std::ofstream(dir_ + "/data") << "01234567";
    }
    const string trace = dir_ + "/trace";
    const string script = "mount -t tmpfs none /sys && cp -a " + shell_quote(tree + "/sys/.") +
                          " /sys/ && " + setup + "exec strace -f -qq -o " + shell_quote(trace) +
                          " -e trace=open,openat,read,write,lseek,close " + limit +
                          shell_quote(TSCTL_PATH) + " --module " + shell_quote(MODULE_PATH) + " " +
                          c.io.field + " " + args + " >/dev/null 2>&1";
    run("unshare -m --propagation private sh -c " + shell_quote(script));
    EXPECT_EQ(driver_calls(read_file(trace)), expected_calls(c));
}

string case_name(const ::testing::TestParamInfo<AuditCase> &info) {
    const AuditCase &c = info.param;
    string args;
    for (char ch : string(c.io.args)) {
        if (isalnum(static_cast<unsigned char>(ch))) {
            args += ch;
        }
    }
    return string("panel") + c.io.panel + "_" + c.io.field + "_" + args.substr(0, 8) + "_" +
           fault_name(c.fault);
}

INSTANTIATE_TEST_SUITE_P(EveryField, SyscallAudit, ::testing::ValuesIn(audit_cases()), case_name);

}  // namespace
