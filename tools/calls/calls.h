// SPDX-License-Identifier: Apache-2.0
// The verbs that call the open device: one field, the field list, every
// reader, and the enrol-and-match walk-through.
#ifndef KIVTS_TOOLS_CALLS_CALLS_H
#define KIVTS_TOOLS_CALLS_CALLS_H

#include <string>
#include <vector>

#include "tools/cli/options.h"
#include "tools/device/log.h"
#include "tools/device/module.h"
#include "tools/plan/plan.h"

namespace tsctl {

int run_call(const options &opt, const run_plan &p, loaded_module &m);
int run_list(const options &opt, loaded_module &m);
int run_status(const options &opt, loaded_module &m);
int run_demo(const std::string &sim_root, const std::vector<log_line> &open_log, loaded_module &m);

}  // namespace tsctl

#endif
