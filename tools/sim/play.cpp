// SPDX-License-Identifier: Apache-2.0
#include "tools/sim/play.h"

#include <errno.h>
#include <linux/input.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>

#include "shared/files.h"
#include "tools/cli/message.h"
#include "tools/input/input.h"
#include "tools/sim/panel.h"
#include "tools/sim/tree.h"

namespace tsctl {
namespace {

// Time for the re-run to start and read its first answers before the first
// touch, so that the timeline begins before the gesture does.
constexpr int64_t kLeadUsec = 1000000;
// The controller's files change this long after the touch is lifted, and the
// wake key follows them.
constexpr int64_t kRecogniseUsec = 150000;
constexpr int64_t kWakeKeyUsec = 400000;
// The timeline goes on this long after the last event or update.
constexpr int64_t kTailUsec = 500000;

}  // namespace

int64_t monotonic_usec() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool prepare_play(const std::string &root, const std::string &panel,
                  const std::vector<input_record> &recording, play_plan *out, std::string *error) {
    std::vector<input_record> gesture = recording;
    const bool drawn = gesture.empty();
    if (drawn) {
        gesture = sim_drawn_gesture();
    }
    const int64_t start = monotonic_usec() + kLeadUsec;
    const int64_t first = gesture.front().usec;
    for (input_record &ev : gesture) {
        ev.usec += start - first;
    }
    const int64_t lifted = last_touch_up(gesture);
    const int64_t recognised = lifted + kRecogniseUsec;
    if (drawn) {
        for (const input_record &ev : sim_wake_key(lifted + kWakeKeyUsec)) {
            gesture.push_back(ev);
        }
    }
    // umockdev replays the first event at once and the others after their
    // gaps: a first event of a code the device does not report, which
    // libevdev drops, starts the clock now.
    std::vector<input_record> events = {{start - kLeadUsec, EV_MSC, MSC_SCAN, 0}};
    events.insert(events.end(), gesture.begin(), gesture.end());

    for (const controller_file &file : sim_controller_files(panel)) {
        out->before.push_back({0, file.node, file.before});
        out->updates.push_back({recognised, file.node, sim_content(file.node, panel)});
    }
    const std::string folder = root + "/input/";
    const std::string description = folder + "touch.umockdev";
    const std::string ioctls = folder + "touch.ioctl";
    const std::string played = folder + "played.events";
    if (!kivts_shared::write_file(description, sim_input_description(), error) ||
        !kivts_shared::write_file(ioctls, sim_input_ioctls(), error) ||
        !kivts_shared::write_file(played, evemu_text(events, events.front().usec), error)) {
        return false;
    }
    out->emulator = {kInputEmulator,
                     "-d",
                     description,
                     "-i",
                     std::string(kSimInputNode) + "=" + ioctls,
                     "-e",
                     std::string(kSimInputNode) + "=" + played,
                     "--"};
    out->end_usec = std::max(events.back().usec, recognised) + kTailUsec;
    return true;
}

void play_updates(const play_plan &plan, pid_t child, const volatile sig_atomic_t *stop,
                  const controller_set &set) {
    for (const play_plan::update &u : plan.updates) {
        const struct timespec due = {static_cast<time_t>(u.usec / 1000000),
                                     static_cast<long>(u.usec % 1000000) * 1000};
        while (*stop == 0 &&
               clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        // Looked at, not reaped: the caller's wait takes its status.
        siginfo_t ended = {};
        if (*stop != 0 ||
            waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0) {
            return;
        }
        set(u.node, u.content);
    }
}

}  // namespace tsctl
