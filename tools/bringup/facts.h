// SPDX-License-Identifier: Apache-2.0
// What one attribute file looks like to this process, found without writing:
// for doctor's verdicts and capture's manifest.
#ifndef KIVTS_TOOLS_BRINGUP_FACTS_H
#define KIVTS_TOOLS_BRINGUP_FACTS_H

#include <sys/types.h>

#include <string>

#include "tools/cli/output.h"
#include "tools/device/nodes.h"

namespace tsctl {

enum class file_state { present, missing, not_a_file, unreadable };

struct file_facts {
    file_state state = file_state::missing;
    int stat_error = 0;  // errno of a failed lstat other than ENOENT
    mode_t mode = 0;     // permission bits
    mode_t type = 0;     // S_IFREG, S_IFDIR, S_IFIFO ...
    uid_t owner = 0;
    gid_t group = 0;
    off_t size = 0;          // as stat tells it: sysfs gives a text attribute 4096
    std::string label;       // security.selinux; empty where there is none
    bool may_open = false;   // with the module's own access, by faccessat
    bool access_ok = false;  // faccessat's own answer, before sysfs's rule
    // No write (read) bit where the module writes (reads): sysfs refuses
    // that open to every caller, root included. "write" or "read", or null.
    const char *no_bit = nullptr;
    int open_error = 0;
    bool was_read = false;
    int read_error = 0;
    std::string reply;  // what one read gave
    // The read took read_max bytes of a larger file: the reply is its start.
    bool cut() const {
        return was_read && static_cast<off_t>(reply.size()) < size && reply.size() >= cut_at;
    }
    size_t cut_at = 0;  // the read_max of the read
};

// `path` is the file as this process reaches it. A read, when asked for,
// is one open(O_RDONLY) and one read of at most `read_max` bytes.
file_facts file_facts_of(const std::string &path, const node_row &row, bool read, size_t read_max);

const char *state_text(file_state state);

// "directory", "fifo" or "other", for a file that is not a regular one.
const char *kind_text(mode_t type);

// "0644".
std::string mode_text(mode_t mode);

// The facts doctor and capture both give of a file that exists: mode, owner,
// group and label.
void json_file_facts(const file_facts &facts, json *object);

}  // namespace tsctl

#endif
