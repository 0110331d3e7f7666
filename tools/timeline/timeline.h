// SPDX-License-Identifier: Apache-2.0
// Readers followed in time: one reader called until stopped, and the input
// events with the watched readers' changes beside them.
#ifndef KIVTS_TOOLS_TIMELINE_TIMELINE_H
#define KIVTS_TOOLS_TIMELINE_TIMELINE_H

#include "tools/cli/options.h"
#include "tools/device/module.h"
#include "tools/plan/plan.h"

namespace tsctl {

int run_watch(const options &opt, const run_plan &p, loaded_module &m);

// The module is loaded only for the watched readers.
int run_events(const options &opt, const run_plan &p, loaded_module &m);

}  // namespace tsctl

#endif
