// SPDX-License-Identifier: Apache-2.0
// tsctl: drives the touch-screen module the way the platform does: loads it,
// opens one device, calls one field (or runs one verb) and prints the answer.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "tools/tsctl_log.h"
#include "tools/tsctl_module.h"
#include "tools/tsctl_options.h"
#include "tools/tsctl_rerun.h"
#include "tools/tsctl_verbs.h"

namespace tsctl {
namespace {

int run_tool(int argc, char **argv) {
    options opt;
    std::string error;
    if (!parse_options(argc, argv, &opt, &error)) {
        return usage_error(error);
    }
    if (opt.help) {
        fputs(kUsage, stdout);
        return kExitOk;
    }
    if (opt.version) {
        printf("tsctl %s\n", KIVTS_VERSION);
        return kExitOk;
    }
    plan p;
    if (int rc = make_plan(opt, &p); rc != kExitOk) {
        return rc;
    }

    std::string sim_root;
    if (!opt.sim.empty() || !opt.replay.empty()) {
        if (!rerun_child()) {
            return run_rerun(argv, opt, p);
        }
        if (!rerun_active(&sim_root)) {
            fprintf(stderr, "tsctl: --%s needs umockdev's %s (Debian package umockdev)\n",
                    opt.sim.empty() ? "replay" : "sim", kPreload);
            return kExitModule;
        }
    }

    start_log_capture(opt.verbose);
    loaded m;
    if (int rc = load_module(opt, &m); rc != kExitOk) {
        return rc;
    }
    if (p.what == verb::match) {
        return run_match(opt, p, m);
    }
    if (int rc = open_device(&m); rc != kExitOk) {
        return rc;
    }
    const std::vector<log_line> open_log = take_log();
    switch (p.what) {
        case verb::list:
            return run_list(opt, m);
        case verb::status:
            return run_status(opt, m);
        case verb::demo:
            return run_demo(sim_root, open_log, m);
        case verb::doctor:
            return run_doctor(opt, sim_root, m);
        case verb::capture:
            return run_capture(opt, p, sim_root, m);
        case verb::watch:
            return run_watch(opt, p, m);
        default:
            return run_call(opt, p, m);
    }
}

}  // namespace
}  // namespace tsctl

// Whatever a run printed must reach its reader: a failed write of standard
// output is an error of its own.
int main(int argc, char **argv) {
    int rc = tsctl::run_tool(argc, argv);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "tsctl: cannot write standard output: %s\n", strerror(errno));
        return tsctl::kExitOutput;
    }
    return rc;
}
