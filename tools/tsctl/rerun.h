// SPDX-License-Identifier: Apache-2.0
// Runs tsctl again under umockdev's preload, so that the module's opens of
// /sys reach a simulated or replayed driver tree and never the real one.
#ifndef KIVTS_TOOLS_TSCTL_RERUN_H
#define KIVTS_TOOLS_TSCTL_RERUN_H

#include <string>

#include "tools/cli/options.h"
#include "tools/plan/plan.h"

namespace tsctl {

constexpr char kPreload[] = "libumockdev-preload.so.0";

// Whether this process is the re-run its parent started; the caller's own
// environment cannot make it one.
bool rerun_child();

// Builds the tree (--sim) or copies it (--replay), runs this very command
// again under the preload, removes a temporary tree, and returns the
// re-run's exit status.
int run_rerun(char **argv, const options &opt, const run_plan &p);

// In the re-run: makes /sys the tree the parent made where the input
// emulator has a tree of its own (linking the driver's files into it), then
// checks that /sys really is that tree; false when it is not. `root` is the
// tree's folder.
bool join_parent_tree(std::string *root);

}  // namespace tsctl

#endif
