// SPDX-License-Identifier: Apache-2.0
// Who doctor judges the files for: this process, or the service that loads
// the module, with its ids and its SELinux context, and the kernel's check
// of a file's mode bits for that caller.
#ifndef KIVTS_TOOLS_BRINGUP_CALLER_H
#define KIVTS_TOOLS_BRINGUP_CALLER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace tsctl {

// The service doctor judges as on a device unless told otherwise.
constexpr char kServiceName[] = "system_server";

struct caller {
    bool self = true;  // this process, as faccessat sees it
    std::string name;  // "system_server", or the ids as given
    std::string from;  // where its ids came from: "/proc/1234", "the capture", "--as"
    uid_t uid = 0;     // the ids the kernel checks a file's mode with
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary
    std::string context;        // SELinux; empty: unknown
};

// --as's value: "self", a service's name, or uid[:gid[,gid...]][@context]
// (with no gid, the uid's own: a service's group is its user's). A name is
// left for find_service; false, with `error`, for anything else.
bool parse_caller(const std::string &text, caller *c, bool *is_name, std::string *error);

// The running process of that name, from /proc: its fs ids, groups and
// context. False, with `error`, when none runs or it cannot be read.
bool find_service(const std::string &name, caller *c, std::string *error);

// "uid 1000, gid 1000, groups 1065, 3009, u:r:system_server:s0".
std::string caller_text(const caller &c);

// The kernel's check of the mode bits for `need` (R_OK, W_OK or both):
// the owner's bits for its owner, else the group's for its group or one
// of the caller's groups, else the others'; root opens any file.
struct dac_judgement {
    bool allowed = false;
    std::string cause;  // which bits decided, and why those
};
dac_judgement judge_dac(const caller &c, mode_t mode, uid_t owner, gid_t group, int need);

}  // namespace tsctl

#endif
