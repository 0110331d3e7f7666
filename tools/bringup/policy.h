// SPDX-License-Identifier: Apache-2.0
// A binary SELinux policy, as the kernel loads it, asked whether a context
// may open a file of a label: libsepol's own computation of access.
#ifndef KIVTS_TOOLS_BRINGUP_POLICY_H
#define KIVTS_TOOLS_BRINGUP_POLICY_H

#include <stddef.h>

#include <string>
#include <vector>

namespace tsctl {

// The largest policy read: a phone's is a few MiB.
constexpr size_t kPolicyMax = 64 << 20;

// The kernel's policy on a device.
constexpr char kLoadedPolicy[] = "/sys/fs/selinux/policy";

// The generic type of sysfs files no genfscon line labels.
constexpr char kGenericSysfsType[] = "sysfs";

// A binary policy's bytes from a file, within kPolicyMax; false, with
// `error`, when it cannot be read. `dir` is a folder's handle the path is
// relative to (AT_FDCWD for none); no link is followed when `no_follow`.
bool read_policy_file(int dir, const std::string &path, bool no_follow, std::string *bytes,
                      std::string *error);

// The one policy of this process (libsepol's services keep one).
bool load_policy(const std::string &bytes, std::string *error);

struct access_decision {
    bool allowed = false;
    std::string source, target, tclass;  // the types and the class
    std::vector<std::string> missing;    // the permissions it lacks
    std::string error;                   // a context the policy does not know
    // "allow system_server sysfs:file { write }"
    std::string rule() const;
};

// Whether `source` (a process's context) may use a `tclass` object of
// `target` (a file's label) for each of `perms`, by the loaded policy.
access_decision check_access(const std::string &source, const std::string &target,
                             const char *tclass, const std::vector<const char *> &perms);

// The type of a context: its third field ("sysfs" of "u:object_r:sysfs:s0").
std::string context_type(const std::string &context);

}  // namespace tsctl

#endif
