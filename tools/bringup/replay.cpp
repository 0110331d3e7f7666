// SPDX-License-Identifier: Apache-2.0
#include "tools/bringup/replay.h"

#include <errno.h>
#include <grp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "shared/files.h"

namespace tsctl {
namespace {

// The manifest is this tool's own JSON: flat objects, one per file.
std::string text_field(const std::string &object, const char *key) {
    const std::regex pattern(std::string("\"") + key + "\":\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(object, m, pattern) ? m[1].str() : "";
}

bool number_field(const std::string &object, const char *key, long *value) {
    const std::regex pattern(std::string("\"") + key + "\":(-?[0-9]+)");
    std::smatch m;
    if (!std::regex_search(object, m, pattern)) {
        return false;
    }
    *value = strtol(m[1].str().c_str(), nullptr, 10);
    return true;
}

void note(replay_plan *plan, const std::string &what) {
    for (const std::string &n : plan->not_reproduced) {
        if (n == what) {
            return;
        }
    }
    plan->not_reproduced.push_back(what);
}

}  // namespace

bool replay_apply(const std::string &capture, const std::string &root, replay_plan *plan,
                  std::string *error) {
    const std::string manifest = kivts_shared::read_file(capture + "/manifest.json");
    if (manifest.empty()) {
        return true;  // a tree made by hand: replayed as it is
    }
    const bool root_user = geteuid() == 0;
    long uid = 0, gid = 0;
    const size_t files = manifest.find("\"files\":[");
    const std::string head = manifest.substr(0, files);
    if (number_field(head, "uid", &uid) && number_field(head, "gid", &gid) &&
        uid != static_cast<long>(geteuid())) {
        if (root_user) {
            plan->as_user = true;
            plan->uid = static_cast<uid_t>(uid);
            plan->gid = static_cast<gid_t>(gid);
        } else {
            note(plan, "opens as uid " + std::to_string(uid) + " (replayed as uid " +
                           std::to_string(geteuid()) +
                           "; as root the replay runs as the capturing user)");
        }
    }
    const std::string base = root + "/sys/touchscreen/";
    const std::regex object("\\{\"file\":[^{}]*\\}");
    for (auto it = std::sregex_iterator(
             manifest.begin() + static_cast<long>(files == std::string::npos ? 0 : files),
             manifest.end(), object);
         it != std::sregex_iterator(); ++it) {
        const std::string o = it->str();
        const std::string name = text_field(o, "file");
        const std::string state = text_field(o, "state");
        // Names come from a file anyone may have edited: never a path out.
        if (name.empty() || name.find("..") != std::string::npos || name[0] == '/') {
            continue;
        }
        const std::string path = base + name;
        if (state == "missing") {
            kivts_shared::remove_tree(path);
            continue;
        }
        if (state == "not a file") {
            const std::string kind = text_field(o, "kind");
            if (kind == "fifo") {
                kivts_shared::remove_tree(path);
                if (mkfifo(path.c_str(), 0644) != 0) {
                    *error = "cannot make the FIFO " + path + ": " + strerror(errno);
                    return false;
                }
            } else if (kind != "directory" && !kind.empty()) {
                note(plan, name + " was a special file (" + kind + "); replayed as a folder");
            }
        }
        long err = 0;
        if (state == "unreadable" && number_field(o, "errno", &err) && err == EIO) {
            // A read at offset 0 of /proc/self/mem fails with EIO, as it did.
            kivts_shared::remove_tree(path);
            if (symlink("/proc/self/mem", path.c_str()) != 0) {
                *error = "cannot make " + path + " fail its reads: " + strerror(errno);
                return false;
            }
            continue;
        } else if (state == "unreadable" && err != EACCES && err != 0) {
            note(plan, name + ": a read that failed with " + text_field(o, "error"));
        } else if (state == "unreadable" && !plan->as_user) {
            note(plan, name + ": an open refused with " + text_field(o, "error"));
        }
        const std::string mode = text_field(o, "mode");
        if (!mode.empty() && state != "not a file" &&
            chmod(path.c_str(), static_cast<mode_t>(strtol(mode.c_str(), nullptr, 8))) != 0) {
            *error = "cannot set the mode of " + path + ": " + strerror(errno);
            return false;
        }
        long owner = 0, group = 0;
        if (number_field(o, "owner", &owner) && number_field(o, "group", &group)) {
            if (root_user) {
                if (lchown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) !=
                    0) {
                    *error = "cannot set the owner of " + path + ": " + strerror(errno);
                    return false;
                }
            } else if (owner != static_cast<long>(geteuid())) {
                note(plan, "owners (setting them needs root)");
            }
        }
        if (!text_field(o, "label").empty()) {
            note(plan, "SELinux labels (this host applies none)");
        }
    }
    if (plan->as_user) {
        // The capturing user must reach the tree's folders.
        for (const std::string &folder : {root, root + "/sys", base, base + "guest"}) {
            chmod(folder.c_str(), 0755);
        }
    }
    return true;
}

bool replay_become_user(const replay_plan &plan) {
    return setgroups(0, nullptr) == 0 && setgid(plan.gid) == 0 && setuid(plan.uid) == 0;
}

}  // namespace tsctl
