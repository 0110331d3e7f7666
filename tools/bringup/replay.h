// SPDX-License-Identifier: Apache-2.0
// --replay: what a capture recorded, read as untrusted input, for the
// simulated driver to serve as the phone answered; nothing of it becomes a
// file on this host, and a plain word on what cannot be reproduced.
#ifndef KIVTS_TOOLS_BRINGUP_REPLAY_H
#define KIVTS_TOOLS_BRINGUP_REPLAY_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/device/recorded.h"

namespace tsctl {

struct replay_plan {
    capturing_user user;                      // who took it, from its manifest
    std::vector<served_file> files;           // the files the module knows, as recorded
    std::vector<std::string> not_reproduced;  // one item each, for the user
};

// Reads the capture in `capture`: its manifest if it has one (each file
// present, missing, unreadable with its error, a FIFO or a folder, with its
// mode, owner and label), else the tree as it is (a hand-made one). Only the
// attribute files the module knows are taken; below `capture` no link is
// followed (a link in the tree is a file whose reads fail with EIO), and
// every file is read within a bound. False, with `error`, when the capture
// cannot be read at all.
bool replay_read(const std::string &capture, replay_plan *plan, std::string *error);

}  // namespace tsctl

#endif
