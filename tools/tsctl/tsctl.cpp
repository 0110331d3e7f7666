// SPDX-License-Identifier: Apache-2.0
// tsctl: drives the touch-screen module the way the platform does: loads it,
// opens one device, calls one field (or runs one verb) and prints the answer.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>

#include "tools/cli/message.h"
#include "tools/cli/options.h"
#include "tools/device/log.h"
#include "tools/device/module.h"
#include "tools/tsctl/rerun.h"
#include "tools/tsctl/verb_table.h"

namespace tsctl {
namespace {

// Whatever a run printed must reach its reader: a failed write of standard
// output is an error of its own.
int flushed(int rc) {
    if (fflush(stdout) != 0 || ferror(stdout)) {
        say("cannot write standard output: %s", strerror(errno));
        return kExitOutput;
    }
    return rc;
}

// The verb against the driver at /sys: `sim_root` is the simulated or
// replayed tree's folder, empty for the real driver; `served`, when given,
// returns once the driver answers there, and is called before the verb
// first looks at it (the module is loaded meanwhile).
int run_verb(const options &opt, const run_plan &p, const std::string &sim_root,
             const std::function<void()> &served = nullptr) {
    const verb_row &v = verb_named(opt.words[0]);
    loaded_module m;
    std::vector<log_line> open_log;
    if (!p.needs_module()) {
        if (served) {
            served();
        }
        return v.run({opt, p, sim_root, open_log, m});
    }
    start_log_capture(opt.verbose);
    const int loaded = load_module(opt.module, opt.verbose, &m);
    if (served) {
        served();
    }
    if (loaded != kExitOk) {
        return loaded;
    }
    if (v.needs_device) {
        // status marks what did not answer: here the identity, read by the
        // open's probe.
        static_assert(kCallTimeoutSeconds == 5, "the line below says 5 s");
        const bool status_lines = p.what == verb::status && !opt.json;
        set_timeout_tail(status_lines ? "panel identity             (did not answer within 5 s)\n"
                                      : nullptr);
        const int rc = open_device(&m);
        set_timeout_tail(nullptr);
        if (rc != kExitOk) {
            return rc;
        }
        open_log = take_log();
    }
    return v.run({opt, p, sim_root, open_log, m});
}

// A standard descriptor the caller closed is held by /dev/null, opened the
// other way round (input for writing, output and error for reading): a use
// of it still fails as that of a closed one does (EBADF), and no file this
// process opens later takes its number, where the answer or a message
// would go into it (the serving process's socket, a capture's file, a
// driver's attribute). False when /dev/null cannot be opened.
bool hold_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        const int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held < 0) {
            return false;
        }
        if (held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
    return true;
}

// The descriptors a --sim or --replay run holds at once, with room to
// spare: a played run's input emulator, which inherits the limit, needs
// about 20. A lower limit is raised (root raises the hard one too); where
// it cannot be, such a run is refused before anything is made, since one
// that ran out midway would leave its trees and hidden folders behind.
constexpr rlim_t kDescriptorsNeeded = 64;

bool enough_descriptors(rlim_t *limit) {
    struct rlimit now = {};
    if (getrlimit(RLIMIT_NOFILE, &now) != 0 || now.rlim_cur >= kDescriptorsNeeded) {
        return true;
    }
    struct rlimit raised = {kDescriptorsNeeded,
                            now.rlim_max > kDescriptorsNeeded ? now.rlim_max : kDescriptorsNeeded};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        return true;
    }
    raised.rlim_cur = now.rlim_max;
    raised.rlim_max = now.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        raised.rlim_cur = now.rlim_cur;
    }
    *limit = raised.rlim_cur;
    return raised.rlim_cur >= kDescriptorsNeeded;
}

int run_tool(int argc, char **argv) {
    options opt;
    std::string error;
    if (!parse_options(argc, argv, &opt, &error)) {
        return usage_error(error);
    }
    if (opt.help) {
        fputs(usage_text().c_str(), stdout);
        return kExitOk;
    }
    if (opt.version) {
        printf("tsctl %s\n", KIVTS_VERSION);
        return kExitOk;
    }
    run_plan p;
    if (int rc = make_plan(opt, &p); rc != kExitOk) {
        return rc;
    }

    if (!opt.sim.empty() || !opt.replay.empty()) {
        if (rlim_t limit = 0; !enough_descriptors(&limit)) {
            say("--%s needs %u open descriptors, and this process may have %llu (ulimit -n)",
                opt.sim.empty() ? "replay" : "sim", static_cast<unsigned>(kDescriptorsNeeded),
                static_cast<unsigned long long>(limit));
            return kExitModule;
        }
        if (!rerun_child()) {
            return run_rerun(argv, opt, p,
                             [&](const std::string &root, const std::function<void()> &served) {
                                 return flushed(run_verb(opt, p, root, served));
                             });
        }
        std::string sim_root;
        if (!join_parent_tree(&sim_root)) {
            say("--%s needs umockdev's %s (Debian package umockdev)",
                opt.sim.empty() ? "replay" : "sim", kPreload);
            return kExitModule;
        }
        return run_verb(opt, p, sim_root);
    }
    return run_verb(opt, p, "");
}

}  // namespace
}  // namespace tsctl

int main(int argc, char **argv) {
    if (!tsctl::hold_standard_descriptors()) {
        return tsctl::kExitModule;
    }
    // An ignored SIGCHLD, inherited from the caller, has the kernel reap
    // every child at once: the wait for the verb's child would find none,
    // and the run would end with 0 whatever the verb returned.
    signal(SIGCHLD, SIG_DFL);
    return tsctl::flushed(tsctl::run_tool(argc, argv));
}
