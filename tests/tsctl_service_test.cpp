// SPDX-License-Identifier: Apache-2.0
// doctor judging each open as the service makes it: its ids and groups
// against the files' modes and owners, sysfs's rule on top, and its SELinux
// context against a policy, on captures whose owners, modes and labels are
// those of a board's faults.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "shared/files.h"
#include "tests/tsctl_runner.h"
#include "tools/cli/output.h"

namespace {

using namespace tsctl_test;
using kivts_shared::read_file;
using tsctl::json;

// doctor's text with each indented line joined to the line above it.
string unwrapped(const string &out) {
    std::istringstream lines(out);
    string text;
    for (string line; std::getline(lines, line);) {
        if (!text.empty() && line.compare(0, 2, "  ") == 0) {
            text.back() = ' ';
            line.erase(0, line.find_first_not_of(' '));
        }
        text += line + "\n";
    }
    return text;
}

string row_of(const string &out, const string &file) {
    std::istringstream lines(unwrapped(out));
    for (string line; std::getline(lines, line);) {
        if (line.compare(0, file.size() + 1, file + " ") == 0) {
            return line;
        }
    }
    return "";
}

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

}  // namespace
