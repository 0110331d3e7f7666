// SPDX-License-Identifier: Apache-2.0
#include "tools/bringup/caller.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "shared/handles.h"
#include "shared/text.h"

namespace tsctl {
namespace {

// /proc's files are small: a status is under 2 KiB, a context under 256.
constexpr size_t kProcReadMax = 8192;

std::string read_proc(const std::string &path) {
    std::string content, error;
    return kivts_shared::read_prefix_at(AT_FDCWD, path, kProcReadMax, true, &content, &error)
               ? content
               : "";
}

// Whether a process is known to run in another PID namespace than this
// one (a container's, a test's): it is not the service of this system,
// whatever its name. Unknown (its namespace hidden from this user) is no.
bool in_another_pid_namespace(const std::string &pid) {
    struct stat ours, theirs;
    return stat("/proc/self/ns/pid", &ours) == 0 &&
           stat(("/proc/" + pid + "/ns/pid").c_str(), &theirs) == 0 &&
           (ours.st_dev != theirs.st_dev || ours.st_ino != theirs.st_ino);
}

// A decimal id of at most 10 digits that fits an id; false otherwise.
bool parse_id(const std::string &text, unsigned *id) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const unsigned long long value = std::stoull(text);
    if (value >= 0xffffffffULL) {  // (uid_t)-1 is no id
        return false;
    }
    *id = static_cast<unsigned>(value);
    return true;
}

// The numbers after "Key:\t" of a status line, separated by blanks.
std::vector<std::string> status_values(const std::string &status, const std::string &key) {
    std::vector<std::string> values;
    const std::string head = "\n" + key + ":";
    size_t at = ("\n" + status).find(head);
    if (at == std::string::npos) {
        return values;
    }
    at += head.size() - 1;
    const size_t end = std::min(status.find('\n', at), status.size());
    std::string word;
    for (size_t i = at; i <= end; i++) {
        const char c = i < end ? status[i] : ' ';
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                values.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return values;
}

std::string bits_text(unsigned bits) {
    return std::string(bits & 4 ? "r" : "-") + (bits & 2 ? "w" : "-") + (bits & 1 ? "x" : "-");
}

std::string need_text(int need) {
    return (need & R_OK) && (need & W_OK) ? "read, write" : (need & W_OK) ? "write" : "read";
}

}  // namespace

bool parse_caller(const std::string &text, caller *c, bool *is_name, std::string *error) {
    *c = caller();
    *is_name = false;
    if (text == "self") {
        return true;
    }
    c->self = false;
    c->name = text;
    c->from = "--as";
    if (text == kServiceName) {
        *is_name = true;
        return true;
    }
    const size_t at = text.find('@');
    const std::string ids = text.substr(0, at);
    if (at != std::string::npos) {
        c->context = text.substr(at + 1);
        if (c->context.empty() || c->context.size() > 255 ||
            std::count(c->context.begin(), c->context.end(), ':') < 3 ||
            c->context.find_first_of(" \t\n") != std::string::npos) {
            *error = "--as " + kivts_shared::printable(text) +
                     ": a context is user:role:type:level (u:r:system_server:s0)";
            return false;
        }
    }
    const size_t colon = ids.find(':');
    unsigned id = 0;
    if (!parse_id(ids.substr(0, colon), &id)) {
        *error = "--as " + kivts_shared::printable(text) + ": takes self, " + kServiceName +
                 " or uid[:gid[,gid...]][@context] (1000:1000,1065@u:r:system_server:s0)";
        return false;
    }
    c->uid = id;
    c->gid = id;
    if (colon != std::string::npos) {
        std::string rest = ids.substr(colon + 1) + ",";
        bool first = true;
        for (size_t from = 0, comma; (comma = rest.find(',', from)) != std::string::npos;
             from = comma + 1) {
            if (!parse_id(rest.substr(from, comma - from), &id)) {
                *error = "--as " + kivts_shared::printable(text) +
                         ": a group is a number (1000:1000,1065)";
                return false;
            }
            if (first) {
                c->gid = id;
            } else {
                c->groups.push_back(id);
            }
            first = false;
        }
    }
    return true;
}

bool find_service(const std::string &name, caller *c, std::string *error) {
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        *error = std::string("cannot read /proc: ") + strerror(errno);
        return false;
    }
    std::string pid;
    while (dirent *e = readdir(proc)) {
        unsigned n = 0;
        if (!parse_id(e->d_name, &n)) {
            continue;
        }
        std::string comm = read_proc(std::string("/proc/") + e->d_name + "/comm");
        if (!comm.empty() && comm.back() == '\n') {
            comm.pop_back();
        }
        if (comm == name && !in_another_pid_namespace(e->d_name)) {
            pid = e->d_name;
            break;
        }
    }
    closedir(proc);
    if (pid.empty()) {
        *error = name + " is not running";
        return false;
    }
    const std::string base = "/proc/" + pid;
    const std::string status = read_proc(base + "/status");
    const std::vector<std::string> uids = status_values(status, "Uid");
    const std::vector<std::string> gids = status_values(status, "Gid");
    unsigned uid = 0, gid = 0;
    // The fourth of each is the fs id, which the kernel checks modes with.
    if (uids.size() != 4 || gids.size() != 4 || !parse_id(uids[3], &uid) ||
        !parse_id(gids[3], &gid)) {
        *error = "cannot read the ids of " + name + " from " + base + "/status";
        return false;
    }
    c->self = false;
    c->name = name;
    c->from = base;
    c->uid = uid;
    c->gid = gid;
    c->groups.clear();
    for (const std::string &g : status_values(status, "Groups")) {
        unsigned id = 0;
        if (parse_id(g, &id)) {
            c->groups.push_back(id);
        }
    }
    std::string context = read_proc(base + "/attr/current");
    while (!context.empty() && (context.back() == '\0' || context.back() == '\n')) {
        context.pop_back();
    }
    c->context = context.size() < 256 ? context : "";
    return true;
}

std::string caller_text(const caller &c) {
    std::string text = "uid " + std::to_string(c.uid) + ", gid " + std::to_string(c.gid);
    if (!c.groups.empty()) {
        text += ", groups ";
        for (size_t i = 0; i < c.groups.size(); i++) {
            if (i != 0) {
                text += ',';
            }
            text += std::to_string(c.groups[i]);
        }
    }
    return text + ", " +
           (c.context.empty() ? std::string("no SELinux context")
                              : kivts_shared::printable(c.context));
}

dac_judgement judge_dac(const caller &c, mode_t mode, uid_t owner, gid_t group, int need) {
    dac_judgement j;
    unsigned want = ((need & R_OK) ? 4u : 0u) | ((need & W_OK) ? 2u : 0u);
    if (c.uid == 0) {
        j.allowed = true;
        j.cause = "root opens it for " + need_text(need) + " whatever its mode";
        return j;
    }
    unsigned bits = 0;
    std::string whose;
    const std::string uid = "uid " + std::to_string(c.uid);
    const std::string mode_is = "mode " + std::string(1, '0') + std::to_string((mode >> 6) & 7) +
                                std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
    if (c.uid == owner) {
        bits = (mode >> 6) & 7;
        whose = uid + " owns it; " + mode_is + " gives its owner " + bits_text(bits);
    } else if (c.gid == group ||
               std::find(c.groups.begin(), c.groups.end(), group) != c.groups.end()) {
        bits = (mode >> 3) & 7;
        whose = (c.gid == group ? "gid " : "group ") + std::to_string(group) + " is its group; " +
                mode_is + " gives its group " + bits_text(bits);
    } else {
        bits = mode & 7;
        whose = uid + " is not its owner " + std::to_string(owner) + " nor in its group " +
                std::to_string(group) + "; " + mode_is + " gives others " + bits_text(bits);
    }
    j.allowed = (bits & want) == want;
    j.cause = j.allowed ? whose : whose + ": the module's opens need " + need_text(need);
    return j;
}

}  // namespace tsctl
