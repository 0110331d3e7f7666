// SPDX-License-Identifier: Apache-2.0
#include "tools/timeline/loop.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "tools/cli/message.h"
#include "tools/cli/stop.h"
#include "tools/sim/play.h"

namespace tsctl {
namespace {

bool flush_output() {
    if (fflush(stdout) != 0) {
        say("cannot write standard output: %s", strerror(errno));
        return false;
    }
    return true;
}

int follow(const run_plan &p, loaded_module &m, std::vector<followed_reader> &readers,
           loop_verb &verb, int64_t end_usec, const stop_signals &stop) {
    std::vector<pollfd> fds;
    int64_t next_call = monotonic_usec();
    while (stop.caught() == 0 && !verb.done(readers)) {
        if (end_usec != 0 && monotonic_usec() >= end_usec) {
            break;
        }
        if (!readers.empty() && monotonic_usec() >= next_call) {
            for (followed_reader &r : readers) {
                const char *seen = r.calls() == 0 ? "first" : "polled";
                const bool changed = r.call(m);
                verb.called(r);
                if (changed) {
                    verb.changed(r, seen);
                }
            }
            // The interval runs from the end of the calls: a slow call
            // never leaves the loop without a wait for the input.
            next_call = monotonic_usec() + p.interval_ms * 1000LL;
            if (!flush_output()) {
                return kExitOutput;
            }
            continue;
        }
        fds.clear();
        fds.push_back({verb.input_fd(), POLLIN, 0});  // -1: ignored
        for (const followed_reader &r : readers) {
            fds.push_back({r.notify_fd(), POLLPRI, 0});
        }
        // Until the next calls or the end of a played gesture, whichever is
        // first; without either, until an event comes.
        int64_t deadline = readers.empty() ? INT64_MAX : next_call;
        if (end_usec != 0) {
            deadline = std::min(deadline, end_usec);
        }
        // A stop that comes from here on ends the wait: it is held until the
        // wait lets it in, so the wait cannot start after it came and go on
        // until an event that may never come.
        stop.hold();
        const int timeout = poll_timeout_ms(monotonic_usec(), deadline);
        if (timeout == 0 || stop.caught() != 0) {
            // The deadline passed meanwhile (no poll that returns at once),
            // or the loop is to end.
            stop.release();
            continue;
        }
        const timespec wait = {timeout / 1000, (timeout % 1000) * 1000000L};
        const int n = ppoll(fds.data(), fds.size(), timeout < 0 ? nullptr : &wait, stop.unheld());
        const int failure = errno;
        stop.release();
        if (n < 0 && failure != EINTR) {
            say("cannot wait for events: %s", strerror(failure));
            return kExitFailed;
        }
        if (n <= 0) {
            continue;
        }
        if (fds[0].revents != 0 && !verb.input_ready(fds[0].revents, readers, m)) {
            return kExitFailed;
        }
        for (size_t i = 0; i < readers.size(); i++) {
            if ((fds[i + 1].revents & (POLLPRI | POLLERR)) != 0) {
                readers[i].rearm();
                const bool changed = readers[i].call(m);
                verb.called(readers[i]);
                if (changed) {
                    verb.changed(readers[i], "notified");
                }
            }
        }
        if (!flush_output()) {
            return kExitOutput;
        }
    }
    return kExitOk;
}

}  // namespace

followed_reader::~followed_reader() {
    if (notify_fd_ >= 0) {
        close(notify_fd_);
    }
}

followed_reader::followed_reader(followed_reader &&other) noexcept
    : f_(other.f_),
      last_(std::move(other.last_)),
      called_at_(other.called_at_),
      calls_(other.calls_),
      notify_fd_(other.notify_fd_) {
    other.notify_fd_ = -1;
}

bool followed_reader::call(loaded_module &m) {
    called_at_ = monotonic_usec();
    reading got = call_field(*f_, m.device, call_args());
    const bool first = calls_++ == 0;
    if (!first && got.text() == last_.text()) {
        return false;
    }
    last_ = std::move(got);
    show_failure_log(last_);
    return true;
}

void followed_reader::notify_by(int fd) {
    if (notify_fd_ >= 0) {
        close(notify_fd_);
    }
    notify_fd_ = fd;
}

void followed_reader::rearm() {
    char discard[4096];
    if (lseek(notify_fd_, 0, SEEK_SET) < 0 || read(notify_fd_, discard, sizeof(discard)) < 0) {
        notify_by(-1);
    }
}

int run_reader_loop(const run_plan &p, loaded_module &m, std::vector<followed_reader> readers,
                    loop_verb &verb, int64_t end_usec) {
    stop_signals stop;
    const int status = follow(p, m, readers, verb, end_usec, stop);
    readers.clear();  // the notifications closed before a signal ends the process
    return stop.end(status);
}

int run_reader_loop(const run_plan &p, loaded_module &m, std::vector<followed_reader> readers,
                    loop_verb &verb, int64_t end_usec, const stop_signals &stop) {
    const int status = follow(p, m, readers, verb, end_usec, stop);
    readers.clear();
    return status;
}

int poll_timeout_ms(int64_t now_usec, int64_t deadline_usec) {
    if (deadline_usec == INT64_MAX) {
        return -1;
    }
    if (deadline_usec <= now_usec) {
        return 0;
    }
    const int64_t ms = (deadline_usec - now_usec + 999) / 1000;
    return static_cast<int>(std::min<int64_t>(ms, INT32_MAX));
}

}  // namespace tsctl
