// SPDX-License-Identifier: Apache-2.0
// Bring-up: every attribute file checked, or read once into a tree.
#ifndef KIVTS_TOOLS_BRINGUP_BRINGUP_H
#define KIVTS_TOOLS_BRINGUP_BRINGUP_H

#include <string>

#include "tools/cli/options.h"
#include "tools/device/module.h"
#include "tools/plan/plan.h"

namespace tsctl {

// `root` is where the driver's tree is: empty on a device, the simulated
// or replayed tree's folder otherwise.
int run_doctor(const options &opt, const std::string &root, loaded_module &m);
int run_capture(const options &opt, const run_plan &p, const std::string &root, loaded_module &m);
// Two captures, or a capture and the driver under `root` ("-"), file by file.
int run_diff(const options &opt, const run_plan &p, const std::string &root);

}  // namespace tsctl

#endif
