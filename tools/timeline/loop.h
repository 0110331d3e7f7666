// SPDX-License-Identifier: Apache-2.0
// The loop of the verbs that follow readers over time (watch, events
// --watch): each reader called every interval, the first time at once, and
// at once when the driver notifies a change of its attribute; a line each
// time an answer changes; input events between the calls; and an end by
// --count, by the end of a played gesture, or by a signal.
#ifndef KIVTS_TOOLS_TIMELINE_LOOP_H
#define KIVTS_TOOLS_TIMELINE_LOOP_H

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/cli/stop.h"
#include "tools/device/module.h"
#include "tools/device/reading.h"
#include "tools/plan/plan.h"

namespace tsctl {

class followed_reader {
  public:
    explicit followed_reader(const field &f) : f_(&f) {}
    ~followed_reader();
    followed_reader(followed_reader &&other) noexcept;
    followed_reader(const followed_reader &) = delete;
    followed_reader &operator=(const followed_reader &) = delete;
    followed_reader &operator=(followed_reader &&) = delete;

    const field &f() const { return *f_; }

    // Calls the reader; true when the answer is new (the first one is),
    // with the failed call's log lines shown.
    bool call(loaded_module &m);
    const reading &last() const { return last_; }
    int64_t called_at() const { return called_at_; }  // the monotonic clock's usec
    long calls() const { return calls_; }

    // The attribute, open for the driver's change notification (POLLPRI),
    // now owned by the reader; -1: polled only.
    void notify_by(int fd);
    int notify_fd() const { return notify_fd_; }
    // Reads the attribute again to rearm its notification; a failed read
    // ends the notification.
    void rearm();

  private:
    const field *f_;
    reading last_;
    int64_t called_at_ = 0;
    long calls_ = 0;
    int notify_fd_ = -1;
};

// What a verb does with what the loop sees.
class loop_verb {
  public:
    // A reader's new answer; `seen` is "first", "polled" or "notified".
    virtual void changed(const followed_reader &r, const char *seen) = 0;
    // A reader was called, its answer new or not (before changed()).
    virtual void called(const followed_reader &r) { (void)r; }
    // Whether --count is reached.
    virtual bool done(const std::vector<followed_reader> &readers) const = 0;
    // The input device's descriptor, waited on between the calls; -1: none.
    virtual int input_fd() const { return -1; }
    // Reads what the input device has; false when it is gone. The readers
    // are the loop's, for a verb that calls them between two events.
    virtual bool input_ready(short revents, std::vector<followed_reader> &readers,
                             loaded_module &m) {
        (void)revents;
        (void)readers;
        (void)m;
        return true;
    }

  protected:
    ~loop_verb() = default;
};

// Runs the loop until the verb is done, the monotonic clock reaches
// `end_usec` (0: never), or a signal stops it; standard output is flushed
// after each round, each change reaching a pipe as it happens. Stopped by a
// signal, the process ends by that signal (130 for Ctrl-C in a shell);
// otherwise kExitOk, kExitFailed when the input failed or kExitOutput when
// standard output cannot be written. The notifications are closed on every
// path.
int run_reader_loop(const run_plan &p, loaded_module &m, std::vector<followed_reader> readers,
                    loop_verb &verb, int64_t end_usec);
// The same loop for a verb that owns the stop: a signal ends the loop, not
// the process; `stop` then holds it.
int run_reader_loop(const run_plan &p, loaded_module &m, std::vector<followed_reader> readers,
                    loop_verb &verb, int64_t end_usec, const stop_signals &stop);

// The wait of poll(2) for a deadline on the monotonic clock: the time left
// in whole milliseconds, rounded up so that a wait never ends before the
// deadline; 0 once it has passed; -1, no end, for a deadline of INT64_MAX.
int poll_timeout_ms(int64_t now_usec, int64_t deadline_usec);

}  // namespace tsctl

#endif
