// SPDX-License-Identifier: Apache-2.0
// Readers followed in time: one reader called until stopped, and the input
// events with the watched readers' changes beside them.
#ifndef KIVTS_TOOLS_TIMELINE_TIMELINE_H
#define KIVTS_TOOLS_TIMELINE_TIMELINE_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "tools/cli/options.h"
#include "tools/cli/stop.h"
#include "tools/device/module.h"
#include "tools/plan/plan.h"

namespace tsctl {

int run_watch(const options &opt, const run_plan &p, loaded_module &m);

// The module is loaded only for the watched readers.
int run_events(const options &opt, const run_plan &p, loaded_module &m);

// Where the lines of events go: its events, as text or JSON, the watched
// readers' changes, and (null: not kept) the bytes the watched readers'
// attribute files answered, a JSON line each time a file's bytes change.
struct event_sinks {
    FILE *events;
    bool events_json;
    FILE *readers;
    bool readers_json;
    FILE *replies;
};

struct followed_counts {
    long events = 0, changes = 0;
    long replies = 0, replies_dropped = 0;
    std::string input;  // the device and what it reports
    bool played_to_end = false;
};

// The loop of events: the touch screen's events and the watched readers'
// changes, until --count, `end_usec` on the monotonic clock (0: never), the
// end of a played gesture, or a signal. With `stop`, a signal ends the loop
// and not the process; `counts` (may be null) gets what was seen.
int follow_touch_input(const options &opt, const run_plan &p, loaded_module &m,
                       const event_sinks &to, const stop_signals *stop, int64_t end_usec,
                       followed_counts *counts);

// record: a capture, the events and the readers' changes, a capture.
int run_record(const options &opt, const run_plan &p, const std::string &root, loaded_module &m);

}  // namespace tsctl

#endif
