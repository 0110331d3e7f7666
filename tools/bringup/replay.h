// SPDX-License-Identifier: Apache-2.0
// --replay: the captured tree made again what the phone showed, as far as
// this host can, and a plain word on what it cannot.
#ifndef KIVTS_TOOLS_BRINGUP_REPLAY_H
#define KIVTS_TOOLS_BRINGUP_REPLAY_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace tsctl {

struct replay_plan {
    bool as_user = false;  // the re-run drops to the capturing user
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<std::string> not_reproduced;  // one item each, for the user
};

// Applies the capture's manifest (if it has one) to the copy under `root`:
// missing files stay missing, a FIFO is a FIFO again, a read that failed
// with EIO fails again, modes always and owners as root. Running as root, a
// capture taken by another user is replayed as that user, so that the
// kernel refuses the same opens. False, with `error`, when it cannot.
bool replay_apply(const std::string &capture, const std::string &root, replay_plan *plan,
                  std::string *error);

// Drops the process to the plan's user; false with errno when that fails.
bool replay_become_user(const replay_plan &plan);

}  // namespace tsctl

#endif
