// SPDX-License-Identifier: Apache-2.0
// The verbs of a run once the device is open.
#ifndef KIVTS_TOOLS_CALLS_CALLS_H
#define KIVTS_TOOLS_CALLS_CALLS_H

#include <string>
#include <vector>

#include "tools/cli/options.h"
#include "tools/device/log.h"
#include "tools/device/module.h"

namespace tsctl {

// What the open selected, for a gesture field (one more read of the
// identity); nothing for a direct field, which needs no backend.
selection selection_for(const field &f, const loaded &m);

// Whether the selected backend fills the field's slot; says so when not.
bool is_provided(const field &f, const selection &opened, const loaded &m);

int run_call(const options &opt, const plan &p, loaded &m);
int run_list(const options &opt, loaded &m);
int run_status(const options &opt, loaded &m);
int run_match(const options &opt, const plan &p, loaded &m);
int run_show(const options &opt, const plan &p);
int run_demo(const std::string &sim_root, const std::vector<log_line> &open_log, loaded &m);

// Bring-up: every attribute file checked, read once into a tree, or one
// reader called until stopped.
// `root` is where the driver's tree is: empty on a device, the simulated
// or replayed tree's folder otherwise.
int run_doctor(const options &opt, const std::string &root, loaded &m);
int run_capture(const options &opt, const plan &p, const std::string &root, loaded &m);
int run_watch(const options &opt, const plan &p, loaded &m);

// The input events, and beside them the watched readers' changes (the
// module is loaded only for those).
int run_events(const options &opt, const plan &p, loaded &m);

}  // namespace tsctl

#endif
