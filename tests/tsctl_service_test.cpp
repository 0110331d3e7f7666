// SPDX-License-Identifier: Apache-2.0
// doctor judging each open as the service makes it: its ids and groups
// against the files' modes and owners, sysfs's rule on top, and its SELinux
// context against a policy, on captures whose owners, modes and labels are
// those of a board's faults.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "shared/files.h"
#include "tests/tsctl_runner.h"
#include "tools/cli/output.h"
#include "tools/device/nodes.h"

namespace {

using namespace tsctl_test;
using kivts_shared::read_file;
using tsctl::json;

// A capture of a simulated panel 23, its manifest edited file by file.
class AsService : public Tsctl {
  protected:
    void SetUp() override {
        Tsctl::SetUp();
        if (IsSkipped()) {
            return;
        }
        cap_ = dir_ + "/cap";
        Outcome r = run({"--sim", "23", "capture", cap_});
        ASSERT_EQ(r.status, 0) << r.err;
        manifest_ = json::parse(read_file(cap_ + "/manifest.json"));
    }
    // Each present file's object, edited; the capture as taken by root.
    void stamp(const std::function<void(json &)> &edit) {
        json m = manifest_;
        m["uid"] = 0;
        m["gid"] = 0;
        for (json &f : m["files"]) {
            if (f["state"] == "present") {
                edit(f);
            }
        }
        std::ofstream(cap_ + "/manifest.json", std::ios::binary | std::ios::trunc)
            << m.dump() << "\n";
    }
    Outcome doctor(Args args) {
        args.insert(args.begin(), {"--replay", cap_, "doctor"});
        return run(args, "", {{"COLUMNS", "80"}});
    }
    json manifest_;
    string cap_;
};

// The kernel's rule for the caller's ids, root's override for root only,
// and sysfs's on top: guest/threshold is read and written.
TEST_F(AsService, ModesAndOwnersJudgedForTheCallersIds) {
    struct Case {
        const char *what;
        unsigned owner, group;
        const char *mode;
        const char *as;
        const char *verdict;  // in guest/threshold's line; empty: ready
    } cases[] = {
        {"the .rc applied", 1000, 1000, "0660", "1000:1000,1065", ""},
        {"the .rc not applied", 0, 0, "0644", "1000:1000,1065",
         "PROBLEM: uid 1000 is not its owner 0 nor in its group 0; mode 0644 gives others r--: "
         "the module's opens need read, write"},
        {"the .rc not applied, as root", 0, 0, "0644", "0", ""},
        {"a supplementary group", 0, 1065, "0660", "1000:1000,1065", ""},
        {"not in the group", 0, 1065, "0660", "1000:1000",
         "PROBLEM: uid 1000 is not its owner 0 nor in its group 1065; mode 0660 gives others "
         "---"},
        {"the group's bits, not the others'", 0, 1000, "0606", "1000",
         "PROBLEM: gid 1000 is its group; mode 0606 gives its group ---"},
        {"the owner's bits, not the group's", 1000, 1000, "0460", "1000",
         "PROBLEM: uid 1000 owns it; mode 0460 gives its owner r--"},
        {"no write bit, as root", 1000, 1000, "0444", "0",
         "PROBLEM: no write bit: sysfs refuses every open for writing, root's included"},
        {"no write bit, as the owner", 1000, 1000, "0444", "1000",
         "PROBLEM: no write bit: sysfs refuses every open for writing, root's included; uid "
         "1000 owns it; mode 0444 gives its owner r--"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        stamp([&](json &f) {
            f["owner"] = c.owner;
            f["group"] = c.group;
            f["mode"] = c.mode;
        });
        Outcome r = doctor({"--as", c.as});
        const string row = row_of(r.out, "guest/threshold");
        EXPECT_EQ(r.status, c.verdict[0] == '\0' ? 0 : 1) << r.out << r.err;
        EXPECT_NE(row.find(c.verdict[0] == '\0' ? " ready " : c.verdict), string::npos) << r.out;
        EXPECT_NE(r.out.find("judged as " + string(c.as) + ": uid "), string::npos) << r.out;
    }
}

// --as self keeps this process's view: as root, the owner-only fault is
// ready; the judgements are in the JSON, each with its cause.
TEST_F(AsService, SelfAndTheJudgementsInJson) {
    stamp([](json &f) {
        f["owner"] = 0;
        f["group"] = 0;
        f["mode"] = "0644";
    });
    if (geteuid() == 0) {
        Outcome self = doctor({"--as", "self"});
        EXPECT_EQ(self.status, 0) << self.out;
        EXPECT_EQ(self.out, doctor({}).out);
    }
    Outcome r = doctor({"--json", "--as", "1000:1000,1065@u:r:system_server:s0"});
    EXPECT_EQ(r.status, 1);
    const json j = json::parse(r.out);
    EXPECT_EQ(j["as"], json::parse(R"({"self":false,"name":"1000:1000,1065@u:r:system_server:s0",
        "from":"--as","uid":1000,"gid":1000,"groups":[1065],"context":"u:r:system_server:s0"})"));
    for (const json &f : j["files"]) {
        if (f["file"] != "guest/threshold") {
            continue;
        }
        EXPECT_EQ(f["may_open"], false);
        EXPECT_EQ(f["sysfs"]["allowed"], true);
        EXPECT_EQ(
            f["dac"],
            json::parse(
                R"({"allowed":false,"cause":"uid 1000 is not its owner 0 nor in its group 0; mode 0644 gives others r--: the module's opens need read, write"})"));
        EXPECT_EQ(f["problem"], f["dac"]["cause"]);
    }
}

// A capture's policy is read as untrusted input: a link in its place, or
// bytes that are no policy, end doctor with exit 3 before anything is judged.
TEST_F(AsService, ACapturesPolicyThatCannotBeReadIsRefused) {
    json m = manifest_;
    m["policy"] = true;
    m["service"] = {{"name", "system_server"},
                    {"uid", 1000},
                    {"gid", 1000},
                    {"groups", json::array()},
                    {"context", "u:r:system_server:s0"}};
    std::ofstream(cap_ + "/manifest.json", std::ios::binary | std::ios::trunc) << m.dump() << "\n";
    ASSERT_EQ(symlink("/etc/passwd", (cap_ + "/sepolicy").c_str()), 0);
    Outcome link = doctor({});
    EXPECT_EQ(link.status, 3);
    EXPECT_NE(link.err.find("cannot read sepolicy: it is a link"), string::npos) << link.err;
    EXPECT_EQ(link.out, "");
    ASSERT_EQ(unlink((cap_ + "/sepolicy").c_str()), 0);
    std::ofstream(cap_ + "/sepolicy") << "not a policy";
    Outcome junk = doctor({});
    EXPECT_EQ(junk.status, 3);
    EXPECT_NE(junk.err.find("its sepolicy: not a binary SELinux policy"), string::npos) << junk.err;
    // Without the policy the recorded service is judged by its ids alone.
    m["policy"] = false;
    std::ofstream(cap_ + "/manifest.json", std::ios::binary | std::ios::trunc) << m.dump() << "\n";
    Outcome ids = doctor({});
    EXPECT_NE(unwrapped(ids.out).find("judged as system_server (the capture): uid 1000, gid 1000, "
                                      "u:r:system_server:s0"),
              string::npos)
        << ids.out;
    EXPECT_NE(unwrapped(ids.out).find("SELinux not judged: no policy"), string::npos) << ids.out;
}

TEST_F(AsService, ACallerThatCannotBeJudgedIsAUsageError) {
    struct Case {
        const char *as;
        const char *message;
    } cases[] = {
        {"system_server", "--as system_server: no service runs on a simulated driver"},
        {"1000:", "--as 1000:: a group is a number"},
        {"4294967295", "takes self, system_server or uid[:gid[,gid...]][@context]"},
        {"1000@system_server", "a context is user:role:type:level"},
        {"root", "takes self, system_server or uid[:gid[,gid...]][@context]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.as);
        Outcome r = run({"--sim", "23", "doctor", "--as", c.as});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(run({"--sim", "23", "status", "--as", "1000"}).status, 2);
}

// The project's device policy compiled on the platform's model, and a copy
// with one edit (a line's text replaced; empty: none) compiled beside it.
class Labelled : public AsService {
  protected:
    void SetUp() override {
        AsService::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (system("command -v checkpolicy >/dev/null && command -v m4 >/dev/null") != 0) {
            GTEST_SKIP() << "needs checkpolicy and m4 to compile the device policy";
        }
    }
    // The policy of device/sepolicy with `from` replaced by `to` in `file`,
    // its genfs_contexts returned.
    string compile(const string &name, const string &file, const string &from, const string &to) {
        const string source = string(TOOLS_SOURCE_DIR) + "/..";
        const string copy = dir_ + "/" + name;
        string error;
        EXPECT_TRUE(kivts_shared::copy_tree(source + "/device/sepolicy", copy, &error)) << error;
        if (!file.empty()) {
            string text = read_file(copy + "/" + file);
            const size_t at = text.find(from);
            EXPECT_NE(at, string::npos) << from;
            while (text.find(from) != string::npos) {
                text.replace(text.find(from), from.size(), to);
            }
            std::ofstream(copy + "/" + file, std::ios::binary | std::ios::trunc) << text;
        }
        policy_ = dir_ + "/" + name + ".policy";
        EXPECT_EQ(
            system((source + "/scripts/check-sepolicy --compile " + copy + " " + policy_).c_str()),
            0);
        return read_file(copy + "/genfs_contexts");
    }
    // Each file's label as the kernel gives it from genfs_contexts: the
    // longest genfscon path that is a prefix of its path below the sysfs
    // root, else the generic sysfs.
    static string label_of(const string &genfs, const string &file) {
        const string path = "/touchscreen/" + file;
        std::istringstream lines(genfs);
        string label = "u:object_r:sysfs:s0";
        size_t best = 0;
        for (string line; std::getline(lines, line);) {
            std::istringstream words(line);
            string keyword, fs, prefix, context;
            if (words >> keyword >> fs >> prefix >> context && keyword == "genfscon" &&
                path.compare(0, prefix.size(), prefix) == 0 && prefix.size() > best) {
                best = prefix.size();
                label = context;
            }
        }
        return label;
    }
    string policy_;
};

constexpr char kService[] = "1000:1000,1065@u:r:system_server:s0";

// Each fault of a board's bring-up, on a capture labelled as the kernel
// labels the files by that policy's genfs_contexts, with the .rc's owners
// and modes: the service's verdict names the cause; this process, as root,
// finds the SELinux-only and owner-only faults ready.
TEST_F(Labelled, EachFaultIsNamedAsTheServiceSeesIt) {
    struct Case {
        const char *what;
        const char *file, *from, *to;  // the policy's edit
        const char *owner_mode;        // every file's, "1000:1000 0660" as the .rc sets
        const char *node;              // the file whose verdict is looked at
        const char *verdict;           // empty: ready
        bool self_ready;               // --as self, as root
        bool root_ready;               // judged as root in the service's domain
    } cases[] = {
        {"the device policy", "", "", "", "1000:1000 0660", "guest/threshold", "", true, true},
        {"no genfscon line", "genfs_contexts",
         "genfscon sysfs /touchscreen u:", "# u:", "1000:1000 0660", "guest/threshold",
         "PROBLEM: labelled sysfs, the generic type, which the platform forbids to every "
         "system process: no genfscon line in genfs_contexts gives it a type of its own",
         true, false},
        {"genfscon paths with /sys", "genfs_contexts", "genfscon sysfs /touchscreen",
         "genfscon sysfs /sys/touchscreen", "1000:1000 0660", "guest/attn",
         "PROBLEM: labelled sysfs, the generic type", true, false},
        {"a read-only service rule", "system_server.te",
         "sysfs_touchscreen:file { open read write }", "sysfs_touchscreen:file { open read }",
         "1000:1000 0660", "guest/threshold",
         "PROBLEM: SELinux denies system_server { write } on sysfs_touchscreen:file; the rule "
         "that would grant it: allow system_server sysfs_touchscreen:file { write }",
         true, false},
        {"the .rc's chown and chmod not applied", "", "", "", "0:0 0644", "guest/threshold",
         "PROBLEM: uid 1000 is not its owner 0 nor in its group 0; mode 0644 gives others r--",
         true, true},
        {"a file without a write bit", "", "", "", "1000:1000 0440", "guest/threshold",
         "PROBLEM: no write bit: sysfs refuses every open for writing, root's included", false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const string genfs = compile("policy", c.file, c.from, c.to);
        unsigned owner = 0, group = 0;
        char mode[8] = {};
        ASSERT_EQ(sscanf(c.owner_mode, "%u:%u %7s", &owner, &group, mode), 3);
        stamp([&](json &f) {
            f["owner"] = owner;
            f["group"] = group;
            f["mode"] = mode;
            f["label"] = label_of(genfs, f["file"]);
        });
        Outcome r = doctor({"--as", kService, "--policy", policy_});
        EXPECT_EQ(r.status, c.verdict[0] == '\0' ? 0 : 1) << r.out << r.err;
        const string row = row_of(r.out, c.node);
        EXPECT_NE(row.find(c.verdict[0] == '\0' ? " ready " : c.verdict), string::npos) << r.out;
        EXPECT_NE(r.out.find("SELinux judged by the policy " + policy_), string::npos);
        // The text fits 80 columns.
        std::istringstream lines(r.out);
        for (string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << line;
        }
        Outcome root = doctor({"--as", "0:0@u:r:system_server:s0", "--policy", policy_});
        EXPECT_EQ(root.status, c.root_ready ? 0 : 1) << root.out;
        if (geteuid() == 0) {
            Outcome self = doctor({"--as", "self", "--policy", policy_});
            EXPECT_EQ(self.status, c.self_ready ? 0 : 1) << self.out;
        }
    }
}

// The JSON names the source and target types, the class, the missing
// permissions and the rule that would grant them.
TEST_F(Labelled, TheJsonGivesTheRuleThatWouldGrantIt) {
    const string genfs =
        compile("readonly", "system_server.te", "sysfs_touchscreen:file { open read write }",
                "sysfs_touchscreen:file { open read }");
    stamp([&](json &f) {
        f["owner"] = 1000;
        f["group"] = 1000;
        f["mode"] = "0660";
        f["label"] = label_of(genfs, f["file"]);
    });
    Outcome r = doctor({"--json", "--as", kService, "--policy", policy_});
    EXPECT_EQ(r.status, 1);
    const json j = json::parse(r.out);
    EXPECT_EQ(j["policy"]["judged"], true);
    size_t seen = 0;
    for (const json &f : j["files"]) {
        if (f["file"] == "guest/threshold") {
            seen++;
            EXPECT_EQ(f["dac"]["allowed"], true);
            EXPECT_EQ(f["selinux"]["allowed"], false);
            EXPECT_EQ(f["selinux"]["source"], "system_server");
            EXPECT_EQ(f["selinux"]["target"], "sysfs_touchscreen");
            EXPECT_EQ(f["selinux"]["class"], "file");
            EXPECT_EQ(f["selinux"]["missing"], json::parse(R"(["write"])"));
            EXPECT_EQ(f["selinux"]["rule"], "allow system_server sysfs_touchscreen:file { write }");
        } else if (f["file"] == "guest/attn") {
            seen++;
            EXPECT_EQ(f["selinux"]["allowed"], true);
            EXPECT_EQ(f["selinux"]["rule"], nullptr);
        }
    }
    EXPECT_EQ(seen, 2u);
    // Not a policy: exit 3, naming the file.
    std::ofstream(dir_ + "/junk") << "not a policy";
    Outcome junk = doctor({"--as", kService, "--policy", dir_ + "/junk"});
    EXPECT_EQ(junk.status, 3);
    EXPECT_NE(junk.err.find("--policy " + dir_ + "/junk: not a binary SELinux policy"),
              string::npos)
        << junk.err;
}

// A phone as a private namespace shows it: /sys a tmpfs holding the driver's
// files with the .rc's owners and modes and the labels the device policy's
// genfs_contexts gives them (its service rule cut to read only), the
// compiled policy at /sys/fs/selinux/policy, and a process named
// system_server running as 1000:1000 with group 1065. The capture taken
// there records the service and holds the policy, and its replay on this
// host gives the verdicts doctor gave there.
TEST_F(Labelled, ACaptureHoldsThePolicyAndTheServiceAndReplaysTheVerdicts) {
    if (geteuid() != 0 || system("unshare -m -p -f true 2>/dev/null") != 0 ||
        getenv("KIVTS_UNDER_EMULATION") != nullptr) {
        GTEST_SKIP() << "needs root, private mount and PID namespaces and a native build";
    }
    const string genfs =
        compile("readonly", "system_server.te", "sysfs_touchscreen:file { open read write }",
                "sysfs_touchscreen:file { open read }");
    ASSERT_EQ(sim("23", {"get_touchpanel_id"}).status, 0);
    const string service = dir_ + "/system_server", phone = dir_ + "/phone";
    string error;
    ASSERT_TRUE(kivts_shared::copy_tree("/bin/sleep", service, &error)) << error;
    ASSERT_EQ(chmod(service.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);  // for the service's user to run it
    ASSERT_EQ(mkdir(phone.c_str(), 0755), 0);
    const string tool = string(TSCTL_PATH);
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(10);
        }
        const pid_t first = fork();  // the namespace's first process
        if (first == 0) {
            if (mount("proc", "/proc", "proc", 0, nullptr) != 0 ||
                mount("none", "/sys", "tmpfs", 0, nullptr) != 0 ||
                !kivts_shared::copy_tree(tree_ + "/sys/touchscreen", "/sys/touchscreen", nullptr) ||
                !kivts_shared::write_file("/sys/fs/selinux/policy", read_file(policy_), nullptr)) {
                _exit(11);
            }
            for (size_t i = 0; i < tsctl::kNodeCount; i++) {
                const string name = tsctl::kNodes[i].name(), path = "/sys/touchscreen/" + name;
                const string label = label_of(genfs, name);
                const bool root_owned = name == "guest/score";
                if (access(path.c_str(), F_OK) != 0) {
                    continue;
                }
                if (setxattr(path.c_str(), "security.selinux", label.c_str(), label.size(), 0) !=
                        0 ||
                    chown(path.c_str(), root_owned ? 0 : 1000, root_owned ? 0 : 1000) != 0 ||
                    chmod(path.c_str(), root_owned ? 0600 : 0660) != 0) {
                    _exit(12);
                }
            }
            const pid_t server = fork();
            if (server == 0) {
                const gid_t groups[] = {1065};
                if (setgroups(1, groups) != 0 || setresgid(1000, 1000, 1000) != 0 ||
                    setresuid(1000, 1000, 1000) != 0) {
                    _exit(13);
                }
                execl(service.c_str(), "system_server", "60", nullptr);
                _exit(14);
            }
            // Until it runs under its name (bounded: it is exec'ing).
            const string comm = "/proc/" + std::to_string(server) + "/comm";
            for (int i = 0; i < 500 && read_file(comm) != "system_server\n"; i++) {
                usleep(10000);
            }
            const string run_tool = tool + " ";
            const int status = system((run_tool + "capture " + phone + "/cap >/dev/null 2>" +
                                       phone + "/capture_err && { " + run_tool + "doctor >" +
                                       phone + "/doctor 2>&1; " + run_tool + "doctor --as " +
                                       kService + " >" + phone + "/doctor_as 2>&1; true; }")
                                          .c_str());
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
            _exit(status == 0 ? 0 : 15);
        }
        int status = 0;
        waitpid(first, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 16);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << read_file(phone + "/capture_err");
    const json manifest = json::parse(read_file(phone + "/cap/manifest.json"));
    EXPECT_EQ(manifest["policy"], true);
    EXPECT_EQ(manifest["service"]["name"], "system_server");
    EXPECT_EQ(manifest["service"]["uid"], 1000);
    EXPECT_EQ(manifest["service"]["gid"], 1000);
    EXPECT_EQ(manifest["service"]["groups"], json::parse("[1065]"));
    EXPECT_EQ(read_file(phone + "/cap/sepolicy"), read_file(policy_));

    // There, judged as the running service by default; here, as the one recorded.
    const string there = read_file(phone + "/doctor");
    EXPECT_NE(there.find("judged as system_server (/proc/"), string::npos) << there;
    Outcome here = run({"--replay", phone + "/cap", "doctor"});
    EXPECT_EQ(here.status, 1);
    EXPECT_NE(here.out.find("judged as system_server (the capture): uid 1000, gid 1000, groups"),
              string::npos)
        << here.out;
    EXPECT_NE(row_of(here.out, "guest/score").find("PROBLEM: uid 1000 is not its owner 0"),
              string::npos)
        << here.out;

    // With the context, SELinux judged by the device's policy there and by
    // the capture's copy here: the same verdicts.
    auto verdicts = [](const string &out) {
        string kept;
        std::istringstream lines(out);
        for (string line; std::getline(lines, line);) {
            if (line.rfind("SELinux judged by", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    const string there_as = read_file(phone + "/doctor_as");
    EXPECT_NE(there_as.find("SELinux judged by the policy /sys/fs/selinux/policy"), string::npos)
        << there_as;
    Outcome here_as = run({"--replay", phone + "/cap", "doctor", "--as", kService});
    EXPECT_NE(here_as.out.find("SELinux judged by the policy the capture holds"), string::npos)
        << here_as.out;
    EXPECT_NE(row_of(here_as.out, "guest/threshold")
                  .find("PROBLEM: SELinux denies system_server { write } on sysfs_touchscreen"),
              string::npos)
        << here_as.out;
    EXPECT_EQ(verdicts(here_as.out), verdicts(there_as));
}

}  // namespace
