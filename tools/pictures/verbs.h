// SPDX-License-Identifier: Apache-2.0
// show and match: signatures drawn and scored.
#ifndef KIVTS_TOOLS_PICTURES_VERBS_H
#define KIVTS_TOOLS_PICTURES_VERBS_H

#include "tools/cli/options.h"
#include "tools/device/module.h"
#include "tools/plan/plan.h"

namespace tsctl {

int run_show(const options &opt, const run_plan &p);
int run_match(const options &opt, const run_plan &p, loaded_module &m);
// Every pair of a folder's signatures scored: which score to accept.
int run_tune(const options &opt, const run_plan &p, loaded_module &m);

}  // namespace tsctl

#endif
