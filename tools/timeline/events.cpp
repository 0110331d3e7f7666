// SPDX-License-Identifier: Apache-2.0
// events: the touch screen's input events as they come, and beside them,
// on the same monotonic clock, a line whenever a watched reader's answer
// changes: enabling a gesture class, drawing, and seeing the wake key next
// to get_detection changing is one command.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <libevdev/libevdev.h>

#include "gesture/backends.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/log.h"
#include "tools/input/input.h"
#include "tools/sim/play.h"
#include "tools/timeline/timeline.h"

namespace tsctl {
namespace {

// The kernel's magic number of sysfs, whose attributes a driver may notify.
constexpr long kSysfsMagic = 0x62656572;
// The simulated driver's filesystem, which notifies as sysfs does.
constexpr long kFuseMagic = 0x65735546;

volatile sig_atomic_t stopped = 0;

void stop_events(int signal_number) {
    stopped = signal_number;
}

// A reader beside the events: called every interval, and at once when the
// driver notifies a change of its attribute.
struct watched_reader {
    const field *f = nullptr;
    std::string path;
    int notify_fd = -1;  // the attribute opened for POLLPRI; -1: polled only
    std::string last;
    bool first = true;
};

std::string stamp(int64_t usec) {
    char text[32];
    snprintf(text, sizeof(text), "[%6lld.%06lld]", static_cast<long long>(usec / 1000000),
             static_cast<long long>(usec % 1000000));
    return text;
}

bool flush_out() {
    if (fflush(stdout) != 0) {
        say("cannot write standard output: %s", strerror(errno));
        return false;
    }
    return true;
}

void print_event(const options &opt, const input_event &ev) {
    const int64_t usec = static_cast<int64_t>(ev.input_event_sec) * 1000000 + ev.input_event_usec;
    const std::string type = type_name(ev.type), code = code_name(ev.type, ev.code);
    if (opt.json) {
        json_writer j;
        j.open().key("time").seconds(usec).field("type", type).field("code", code);
        printf("%s\n", j.field("value", ev.value).close().text().c_str());
    } else if (ev.type == EV_SYN) {
        printf("%s %s\n", stamp(usec).c_str(), code.c_str());
    } else {
        printf("%s %-7s %-22s %d\n", stamp(usec).c_str(), type.c_str(), code.c_str(), ev.value);
    }
}

// Calls the reader; prints a line when its answer is new.
void call_reader(const options &opt, watched_reader *w, const char *seen, loaded &m) {
    const int64_t at = monotonic_usec();
    const call_result r = invoke(*w->f, m.device, call_args());
    const std::vector<log_line> call_log = take_log();
    const bool failed = is_failure(*w->f, r.value);
    const std::string answer = answer_text(r);
    if (!w->first && answer == w->last) {
        return;
    }
    w->last = answer;
    w->first = false;
    if (failed && !log_shown()) {
        for (const log_line &l : call_log) {
            fprintf(stderr, "%s\n", brief(l).c_str());
        }
    }
    if (opt.json) {
        json_writer j;
        j.open().key("time").seconds(at).field("field", w->f->name);
        const bool raw = reads_raw(*w->f);
        j.call_answer(r.value, failed, r.has_data && !raw ? &r.data : nullptr,
                      r.has_data && raw ? &r.data : nullptr);
        printf("%s\n", j.field("seen", seen).close().text().c_str());
    } else {
        printf("%s %s = %s  (%s%s)\n", stamp(at).c_str(), w->f->name, answer.c_str(), seen,
               failed ? ", failed" : "");
    }
}

// The attribute a reader reads, with the selected backend's file where two
// backends read different ones.
std::string reader_path(const field &f, const selection &opened) {
    const kivts::driver_node_desc *node = f.nodes[0];
    const kivts::backend_desc *backend = kivts::backend_named(opened.backend);
    for (const kivts::driver_node_desc *candidate : f.nodes) {
        if (candidate != nullptr && backend != nullptr &&
            candidate->family != kivts::node_family::common && backend->uses(*candidate)) {
            node = candidate;
        }
    }
    return node != nullptr ? node->path : "";
}

// Opens a sysfs attribute for the driver's change notification and says
// how the reader is followed.
void arm_notification(watched_reader *w, int interval_ms) {
    struct statfs fs;
    const int fd = open(w->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char discard[4096];
    if (fd >= 0 && fstatfs(fd, &fs) == 0 && (fs.f_type == kSysfsMagic || fs.f_type == kFuseMagic) &&
        read(fd, discard, sizeof(discard)) >= 0) {
        w->notify_fd = fd;
        say("%s: %s polled every %d ms, and read at once when the driver notifies "
            "a change (POLLPRI)",
            w->f->name, w->path.c_str(), interval_ms);
        return;
    }
    const std::string why = fd < 0 ? std::string("cannot open it: ") + strerror(errno)
                                   : "not a sysfs attribute: no change notification";
    if (fd >= 0) {
        close(fd);
    }
    say("%s: %s polled every %d ms (%s)", w->f->name, w->path.c_str(), interval_ms, why.c_str());
}

// Reads what the device has; false when it is gone. SYN_DROPPED (events
// lost to a full buffer) is printed, and the state synced as libevdev does.
bool drain(const options &opt, touch_input &in, long *events, long count) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        if (count > 0 && *events >= count) {
            return true;
        }
        input_event ev;
        const int rc = libevdev_next_event(in.dev, flags, &ev);
        if (rc == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                flags = LIBEVDEV_READ_FLAG_NORMAL;
                continue;
            }
            return true;
        }
        if (rc < 0) {
            say("cannot read %s: %s", in.path.c_str(), strerror(-rc));
            return false;
        }
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            flags = LIBEVDEV_READ_FLAG_SYNC;
        }
        print_event(opt, ev);
        ++*events;
    }
}

}  // namespace

int run_events(const options &opt, const plan &p, loaded &m) {
    touch_input in;
    std::string error;
    if (!open_touch_input(opt.input, &in, &error)) {
        say("%s", error.c_str());
        return kExitModule;
    }
    // The kernel stamps events with the monotonic clock the readers are
    // timed on; a device that takes no clock keeps its own times.
    const bool monotonic = libevdev_set_clock_id(in.dev, CLOCK_MONOTONIC) == 0;
    // A played gesture ends; a device's events go on until stopped.
    const char *end_text = getenv(kPlayEndVar);
    const int64_t end_usec = end_text != nullptr ? atoll(end_text) : 0;
    say("events of %s %s; times: %s", in.path.c_str(), describe_input(in).c_str(),
        monotonic       ? "the monotonic clock, in seconds"
        : end_usec != 0 ? "the monotonic clock, in seconds, as the simulated panel plays them"
                        : "the device's own (it takes no clock: an emulated device replays "
                          "the times it was given)");

    std::vector<watched_reader> readers;
    if (!p.watched.empty()) {
        const selection opened = opened_selection(m);
        for (const field *f : p.watched) {
            if (!is_provided(*f, selection_for(*f, m), m)) {
                return kExitNotProvided;
            }
            watched_reader w;
            w.f = f;
            w.path = reader_path(*f, opened);
            readers.push_back(w);
        }
        take_log();  // the identity read that told the backend is no call's
    }
    for (watched_reader &w : readers) {
        arm_notification(&w, p.interval_ms);
    }

    struct sigaction stop = {};
    stop.sa_handler = stop_events;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    long events = 0;
    int status = kExitOk;
    int64_t next_poll = monotonic_usec();
    while (!stopped && (p.count == 0 || events < p.count)) {
        const int64_t now = monotonic_usec();
        if (end_usec != 0 && now >= end_usec) {
            break;
        }
        if (!readers.empty() && now >= next_poll) {
            for (watched_reader &w : readers) {
                call_reader(opt, &w, w.first ? "first" : "polled", m);
            }
            next_poll = now + p.interval_ms * 1000LL;
            if (!flush_out()) {
                return kExitOutput;
            }
        }
        std::vector<pollfd> fds = {{in.fd, POLLIN, 0}};
        for (const watched_reader &w : readers) {
            fds.push_back({w.notify_fd, POLLPRI, 0});  // -1: ignored
        }
        // Until the next poll of the readers or the end of a played gesture,
        // whichever is first; without either, until an event comes.
        int64_t deadline = readers.empty() ? INT64_MAX : next_poll;
        if (end_usec != 0) {
            deadline = std::min(deadline, end_usec);
        }
        const int64_t left_ms =
            deadline == INT64_MAX ? -1 : std::max<int64_t>(0, (deadline - monotonic_usec()) / 1000);
        const int n =
            poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left_ms, INT32_MAX)));
        if (n < 0 && errno != EINTR) {
            say("cannot wait for events: %s", strerror(errno));
            return kExitFailed;
        }
        if (n <= 0) {
            continue;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
            (fds[0].revents & POLLIN) == 0) {
            say("%s is gone", in.path.c_str());
            status = kExitFailed;
            break;
        }
        if ((fds[0].revents & POLLIN) != 0 && !drain(opt, in, &events, p.count)) {
            status = kExitFailed;
            break;
        }
        for (size_t i = 0; i < readers.size(); i++) {
            if ((fds[i + 1].revents & (POLLPRI | POLLERR)) != 0) {
                // Read again to rearm the notification, then ask the module.
                char discard[4096];
                lseek(readers[i].notify_fd, 0, SEEK_SET);
                if (read(readers[i].notify_fd, discard, sizeof(discard)) < 0) {
                    close(readers[i].notify_fd);
                    readers[i].notify_fd = -1;
                }
                call_reader(opt, &readers[i], "notified", m);
            }
        }
        if (!flush_out()) {
            return kExitOutput;
        }
    }
    for (watched_reader &w : readers) {
        if (w.notify_fd >= 0) {
            close(w.notify_fd);
        }
    }
    if (stopped != 0) {
        fflush(stdout);
        signal(stopped, SIG_DFL);
        raise(stopped);
    }
    return status;
}

}  // namespace tsctl
