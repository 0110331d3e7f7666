// SPDX-License-Identifier: Apache-2.0
// watch: one reader called again and again, a line each time its answer
// changes, e.g. get_detection while someone draws a gesture.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/log.h"
#include "tools/timeline/timeline.h"

namespace tsctl {
namespace {

volatile sig_atomic_t stopped = 0;

void stop_watching(int signal_number) {
    stopped = signal_number;
}

// Local time to the millisecond, with its offset from UTC, as ISO 8601
// writes it: "2026-12-22T21:30:01.123+01:00".
std::string timestamp() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char text[48];
    size_t n = strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8] = {};
    strftime(zone, sizeof(zone), "%z", &local);  // "+0100"
    snprintf(text + n, sizeof(text) - n, ".%03ld%.3s:%.2s", now.tv_nsec / 1000000, zone, zone + 3);
    return text;
}

void sleep_ms(int ms) {
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (!stopped && nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

int run_watch(const options &opt, const plan &p, loaded &m) {
    const field &f = *p.target;
    const selection opened = selection_for(f, m);
    if (!is_provided(f, opened, m)) {
        return kExitNotProvided;
    }
    struct sigaction stop = {};
    stop.sa_handler = stop_watching;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    std::string last;
    take_log();  // the identity read that told the backend is no call's
    bool first = true;
    bool any_succeeded = false;
    for (long calls = 0; !stopped && (p.count == 0 || calls < p.count); calls++) {
        if (calls > 0) {
            sleep_ms(p.interval_ms);
            if (stopped) {
                break;
            }
        }
        const call_result r = invoke(f, m.device, p.args);
        const bool failed = is_failure(f, r.value);
        any_succeeded = any_succeeded || !failed;
        std::vector<log_line> call_log = take_log();  // kept per call only
        const std::string answer = answer_text(r);
        if (!first && answer == last) {
            continue;
        }
        first = false;
        last = answer;
        if (failed && !log_shown()) {
            for (const log_line &l : call_log) {
                fprintf(stderr, "%s\n", brief(l).c_str());
            }
        }
        if (opt.json) {
            json_writer j;
            const bool raw = reads_raw(f);
            j.open().field("time", timestamp()).field("field", f.name);
            j.call_answer(r.value, failed, r.has_data && !raw ? &r.data : nullptr,
                          r.has_data && raw ? &r.data : nullptr);
            printf("%s\n", j.close().text().c_str());
        } else {
            printf("%s %s%s\n", timestamp().c_str(), answer.c_str(), failed ? "  (failed)" : "");
        }
        // Each change reaches a pipe as it happens.
        if (fflush(stdout) != 0) {
            say("cannot write standard output: %s", strerror(errno));
            return kExitOutput;
        }
    }
    // One rule, with or without --sim: stopped by a signal, watch ends by
    // that signal (130 for Ctrl-C in a shell); after --count calls, 0, or 1
    // when every call failed.
    if (stopped != 0) {
        fflush(stdout);
        signal(stopped, SIG_DFL);
        raise(stopped);
    }
    return any_succeeded ? kExitOk : kExitFailed;
}

}  // namespace tsctl
