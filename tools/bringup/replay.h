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
#include "tools/input/input.h"

namespace tsctl {

// A watched file's bytes as a record saw them change.
struct recorded_change {
    int64_t usec;  // on the record's monotonic clock
    kivts::node_id node;
    std::string reply;
};

struct replay_plan {
    capturing_user user;                      // who took it, from its manifest
    std::vector<served_file> files;           // the files the module knows, as recorded
    std::vector<std::string> not_reproduced;  // one item each, for the user
    // A record (tsctl record's folder): its start capture is served, its
    // input events played, and its watched files changed at their times.
    bool record = false;
    int64_t started_usec = 0, ended_usec = 0;
    std::vector<input_record> events;
    std::vector<recorded_change> changes;  // in the order of their times
};

// Reads the capture in `capture`: its manifest if it has one (each file
// present, missing, unreadable with its error, a FIFO or a folder, with its
// mode, owner and label), else the tree as it is (a hand-made one). Only the
// attribute files the module knows are taken; below `capture` no link is
// followed (a link in the tree is a file whose reads fail with EIO), and
// every file is read within a bound. False, with `error`, when the capture
// cannot be read at all.
//
// A record is read as a whole, all of it untrusted: its manifest, its
// start capture as above, its events as --play reads a recording, and its
// replies, each line a known attribute file of the start capture with
// bytes of its size, timed within the record and never before the line
// above it. False, with `error` naming the file and line, for anything
// else.
bool replay_read(const std::string &capture, replay_plan *plan, std::string *error);

// What doctor judges a replay by: the service the capture recorded (false
// in `*service_known` where none), and its copy of the device's policy
// (empty where it holds none). False, with `error`, for a manifest or a
// policy that cannot be read.
struct recorded_judge {
    bool service_known = false;
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string context;
    std::string policy;  // the policy's bytes
};
bool replay_judge(const std::string &capture, recorded_judge *out, std::string *error);

}  // namespace tsctl

#endif
