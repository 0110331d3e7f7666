// SPDX-License-Identifier: Apache-2.0
// Runs a verb with /sys shown as a simulated or replayed driver tree (bound
// there in a mount namespace of the run's own, or under umockdev's
// preload), so that the module's opens reach it and never the real driver.
#ifndef KIVTS_TOOLS_TSCTL_RERUN_H
#define KIVTS_TOOLS_TSCTL_RERUN_H

#include <functional>
#include <string>

#include "tools/cli/options.h"
#include "tools/plan/plan.h"

namespace tsctl {

constexpr char kPreload[] = "libumockdev-preload.so.0";

// Whether this process is the re-run its parent started; the caller's own
// environment cannot make it one.
bool rerun_child();

// Runs the verb against the tree (the simulated or replayed driver's
// folder, `sim_root`) and returns the process's exit status, standard
// output flushed; `served` is called before the verb first looks at /sys,
// and returns once the driver answers there.
using verb_runner =
    std::function<int(const std::string &sim_root, const std::function<void()> &served)>;

// Builds the tree (--sim) or copies it (--replay) and serves it, runs the
// verb in a child (as root and playing no input, with `run_here`; else this
// very command again under the preload), removes a temporary tree, and
// returns the child's exit status.
int run_rerun(char **argv, const options &opt, const run_plan &p, const verb_runner &run_here);

// In the re-run: makes /sys the tree the parent made where the input
// emulator has a tree of its own (linking the driver's files into it), then
// checks that /sys really is that tree; false when it is not. `root` is the
// tree's folder.
bool join_parent_tree(std::string *root);

}  // namespace tsctl

#endif
