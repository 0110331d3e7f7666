// SPDX-License-Identifier: Apache-2.0
// A gesture played on the simulated panel: the input device umockdev
// emulates, the events it replays on the host's monotonic clock, and the
// guest files the simulated controller rewrites once it has recognised the
// gesture, as a real controller would, before it sends the wake key.
#ifndef KIVTS_TOOLS_SIM_PLAY_H
#define KIVTS_TOOLS_SIM_PLAY_H

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/nodes.h"
#include "tools/input/input.h"

namespace tsctl {

// The program that emulates the input device and replays the events.
constexpr char kInputEmulator[] = "umockdev-run";

// The re-run ends its timeline at this monotonic time (microseconds), once
// the played events and the controller's updates are over.
constexpr char kPlayEndVar[] = "TSCTL_PLAY_END_USEC";

struct play_plan {
    std::vector<std::string> emulator;  // umockdev-run and its options, up to "--"
    struct update {
        int64_t usec;  // monotonic
        kivts::node_id node;
        std::string content;
    };
    std::vector<update> before;  // the controller's files before a gesture (usec unused)
    std::vector<update> updates;
    int64_t end_usec = 0;
};

// The events (the recording, or when it is empty a drawn gesture with the
// wake key), the device's files in root/input, and the panel's controller
// files as they are before a gesture (for the caller to set). False with
// `error` set.
bool prepare_play(const std::string &root, const std::string &panel,
                  const std::vector<input_record> &recording, play_plan *out, std::string *error);

// How the controller sets one of its files.
using controller_set = std::function<void(kivts::node_id node, const std::string &content)>;

// Sets the controller's files on time while `child` runs; returns once
// they are set, the child has ended, or `stop` is set.
void play_updates(const play_plan &plan, pid_t child, const volatile sig_atomic_t *stop,
                  const controller_set &set);

// The monotonic clock in microseconds.
int64_t monotonic_usec();

}  // namespace tsctl

#endif
