// SPDX-License-Identifier: Apache-2.0
// watch: one reader called again and again, a line each time its answer
// changes, e.g. get_detection while someone draws a gesture.
#include <stdio.h>
#include <time.h>

#include "tools/cli/output.h"
#include "tools/device/fields.h"
#include "tools/device/log.h"
#include "tools/timeline/loop.h"
#include "tools/timeline/timeline.h"

namespace tsctl {
namespace {

// Local time to the millisecond, with its offset from UTC, as ISO 8601
// writes it: "2026-12-22T21:30:01.123+01:00".
std::string timestamp(const struct timespec &now) {
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char text[48];
    size_t n = strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8] = {};
    strftime(zone, sizeof(zone), "%z", &local);  // "+0100"
    snprintf(text + n, sizeof(text) - n, ".%03ld%.3s:%.2s", now.tv_nsec / 1000000, zone, zone + 3);
    return text;
}

class watch_lines : public loop_verb {
  public:
    watch_lines(const options &opt, const run_plan &p) : opt_(opt), p_(p) {}

    void changed(const followed_reader &r, const char *) override {
        const reading &got = r.last();
        any_succeeded_ = any_succeeded_ || !got.failed;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (opt_.json) {
            // "time" is a number of seconds, as events gives it; there of the
            // monotonic clock, here of the Epoch, with the local time beside.
            json rest = {{"local_time", timestamp(now)}, {"field", r.f().name}};
            answer_json(&rest, r.f(), got);
            const int64_t usec = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
            printf("%s\n", json_line_at(usec, rest).c_str());
        } else {
            printf("%s %s%s\n", timestamp(now).c_str(), got.text().c_str(),
                   got.failed ? "  (failed)" : "");
        }
    }
    bool done(const std::vector<followed_reader> &readers) const override {
        return p_.count != 0 && readers[0].calls() >= p_.count;
    }
    // A call that succeeded changed the answer or repeated one that did.
    bool any_succeeded() const { return any_succeeded_; }

  private:
    const options &opt_;
    const run_plan &p_;
    bool any_succeeded_ = false;
};

}  // namespace

// One rule, with or without --sim: stopped by a signal, watch ends by that
// signal; after --count calls, 0, or 1 when every call failed.
int run_watch(const options &opt, const run_plan &p, loaded_module &m) {
    const field &f = *p.target;
    if (!is_provided(f, selection_for(f, m), m)) {
        return kExitNotProvided;
    }
    // The lines of the identity read that found the backend are not a watched call's.
    take_log();
    // The time zone is read once, here, under the calls' limit, before the
    // first line's local time: a TZ naming a FIFO (or a file that blocks)
    // held that line, and a bounded watch, for ever.
    {
        const timed_call timed("the time zone's read", "TZ names a file that blocks (a FIFO?)");
        tzset();
    }
    std::vector<followed_reader> readers;
    readers.emplace_back(f);
    watch_lines lines(opt, p);
    const int status = run_reader_loop(p, m, std::move(readers), lines, 0);
    return status != kExitOk || lines.any_succeeded() ? status : kExitFailed;
}

}  // namespace tsctl
