// SPDX-License-Identifier: Apache-2.0
// tsctl's verbs in one table: the name, the arguments, the options each
// takes, the help, whether the run opens a device, how the arguments are
// checked and what runs. Dispatch, the check of the command line, the help
// and the tests of the man page and the completion read it.
#ifndef KIVTS_TOOLS_TSCTL_VERB_TABLE_H
#define KIVTS_TOOLS_TSCTL_VERB_TABLE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "tools/cli/options.h"
#include "tools/device/log.h"
#include "tools/device/module.h"
#include "tools/plan/plan.h"

namespace tsctl {

// What a verb's run gets once the module is loaded (and the device open).
struct run_context {
    const options &opt;
    const run_plan &p;
    const std::string &sim_root;  // the simulated or replayed tree; empty on a device
    const std::vector<log_line> &open_log;
    loaded_module &m;
};

struct verb_row {
    verb what;
    const char *name;  // null for a call: the word is a field's name
    const char *args;  // as the usage shows them
    const char *help;  // lines of the usage's description
    option_set takes;  // beside kRunOptions; any other option is a usage error
    bool needs_device;
    // Checks the verb's arguments into the plan; kExitOk or the usage error's status.
    int (*plan_args)(const options &opt, const std::vector<std::string> &rest, run_plan *p);
    int (*run)(const run_context &c);
};

extern const verb_row kVerbs[];
extern const size_t kVerbCount;

// The verb the run's first word names; the call for any other word.
const verb_row &verb_named(const std::string &word);

// Checks the whole command line against the verb's row, then the verb's own
// arguments, reads raw input; kExitOk or the usage error's status.
int make_plan(const options &opt, run_plan *p);

// The verbs that take the option, as the help and the man page name them at
// the start of its description: "match, show", "demo, FIELD", "every verb
// but demo"; empty for an option of every run.
std::string verbs_taking(option_id o);

// The help text, with the verbs and the options from the tables.
std::string usage_text();

}  // namespace tsctl

#endif
