// SPDX-License-Identifier: Apache-2.0
// events: the touch screen's input events as they come, and beside them,
// on the same monotonic clock, a line whenever a watched reader's answer
// changes: enabling a gesture class, drawing, and seeing the wake key next
// to get_detection changing is one command.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <libevdev/libevdev.h>

#include <algorithm>

#include "gesture/backends.h"
#include "shared/handles.h"
#include "shared/text.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/fields.h"
#include "tools/device/log.h"
#include "tools/device/recorded.h"
#include "tools/input/input.h"
#include "tools/sim/play.h"
#include "tools/timeline/loop.h"
#include "tools/timeline/timeline.h"

namespace tsctl {
namespace {

// The kernel's magic number of sysfs, whose attributes a driver may notify.
constexpr long kSysfsMagic = 0x62656572;
// The simulated driver's filesystem, which notifies as sysfs does.
constexpr long kFuseMagic = 0x65735546;

std::string stamp(int64_t usec) {
    char text[32];
    snprintf(text, sizeof(text), "[%6lld.%06lld]", static_cast<long long>(usec / 1000000),
             static_cast<long long>(usec % 1000000));
    return text;
}

void print_event(FILE *out, bool as_json, const input_event &ev) {
    const int64_t usec = static_cast<int64_t>(ev.input_event_sec) * 1000000 + ev.input_event_usec;
    const std::string type = type_name(ev.type), code = code_name(ev.type, ev.code);
    if (as_json) {
        const json rest = {{"type", type}, {"code", code}, {"value", ev.value}};
        fprintf(out, "%s\n", json_line_at(usec, rest).c_str());
    } else if (ev.type == EV_SYN) {
        fprintf(out, "%s %s\n", stamp(usec).c_str(), code.c_str());
    } else {
        fprintf(out, "%s %-7s %-22s %d\n", stamp(usec).c_str(), type.c_str(), code.c_str(),
                ev.value);
    }
}

// The attribute a reader reads, with the selected backend's file where two
// backends read different ones; null for none.
const kivts::driver_node_desc *reader_node(const field &f, const selection &opened) {
    const kivts::driver_node_desc *node = f.nodes[0];
    const kivts::backend_desc *backend = kivts::backend_named(opened.backend);
    for (const kivts::driver_node_desc *candidate : f.nodes) {
        if (candidate != nullptr && backend != nullptr &&
            candidate->family != kivts::node_family::common && backend->uses(*candidate)) {
            node = candidate;
        }
    }
    return node;
}

// A watched reader's attribute file, whose bytes a record keeps each time
// they change.
struct watched_file {
    const field *f;
    const kivts::driver_node_desc *node;
    std::string last;
    bool read = false;  // `last` holds a reply
};

// Opens a sysfs attribute for the driver's change notification and says
// how the reader is followed.
void arm_notification(followed_reader *r, const std::string &path, int interval_ms) {
    struct statfs fs;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char discard[4096];
    if (fd >= 0 && fstatfs(fd, &fs) == 0 && (fs.f_type == kSysfsMagic || fs.f_type == kFuseMagic) &&
        read(fd, discard, sizeof(discard)) >= 0) {
        r->notify_by(fd);
        say("%s: %s polled every %d ms, and read at once when the driver notifies "
            "a change (POLLPRI)",
            r->f().name, path.c_str(), interval_ms);
        return;
    }
    const std::string why = fd < 0 ? std::string("cannot open it: ") + strerror(errno)
                                   : "not a sysfs attribute: no change notification";
    if (fd >= 0) {
        close(fd);
    }
    say("%s: %s polled every %d ms (%s)", r->f().name, path.c_str(), interval_ms, why.c_str());
}

// The events as they come, and a line for each new answer of a reader.
class event_lines : public loop_verb {
  public:
    // `play`: the marks of a gesture the simulated panel plays; null for a
    // device's own events.
    event_lines(const event_sinks &to, const run_plan &p, touch_input &in, const play_marks *play,
                std::vector<watched_file> files)
        : to_(to), p_(p), in_(in), play_(play), files_(std::move(files)) {}

    // The file's bytes, read after the reader's call and kept when they
    // changed, stamped with the call's time: a replay serves them from then.
    void called(const followed_reader &r) override {
        if (to_.replies == nullptr) {
            return;
        }
        for (watched_file &w : files_) {
            if (w.f != &r.f()) {
                continue;
            }
            std::string bytes, error;
            bool read = false;
            {
                // A driver's show may block this read as it may the call's.
                const timed_call timed(w.node->path, "its read blocks");
                read = kivts_shared::read_start_at(AT_FDCWD, w.node->path, kRecordedReplyMax, false,
                                                   &bytes, &error);
            }
            if (!read || (w.read && bytes == w.last)) {
                continue;
            }
            w.last = std::move(bytes);
            w.read = true;
            const std::vector<uint8_t> raw(w.last.begin(), w.last.end());
            std::string hex = kivts_shared::hex_list(raw);
            hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
            const json rest = {{"file", w.node->name()}, {"reply", hex}};
            const std::string line = json_line_at(r.called_at(), rest) + "\n";
            if (replies_ >= kRecordedRepliesMax ||
                replies_bytes_ + line.size() > kRecordedRepliesBytesMax) {
                replies_dropped_++;
                continue;
            }
            replies_++;
            replies_bytes_ += line.size();
            fputs(line.c_str(), to_.replies);
        }
    }

    void changed(const followed_reader &r, const char *seen) override {
        const reading &got = r.last();
        changes_++;
        if (to_.readers_json) {
            json rest = {{"field", r.f().name}};
            answer_json(&rest, r.f(), got);
            rest["seen"] = seen;
            fprintf(to_.readers, "%s\n", json_line_at(r.called_at(), rest).c_str());
        } else {
            fprintf(to_.readers, "%s %s = %s  (%s%s)\n", stamp(r.called_at()).c_str(), r.f().name,
                    got.text().c_str(), seen, got.failed ? ", failed" : "");
        }
    }
    bool done(const std::vector<followed_reader> &) const override {
        return ended_ || (p_.count != 0 && events_ >= p_.count);
    }
    int input_fd() const override { return in_.fd; }
    bool input_ready(short revents, std::vector<followed_reader> &readers,
                     loaded_module &m) override {
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (revents & POLLIN) == 0) {
            say("%s is gone", in_.path.c_str());
            return false;
        }
        return (revents & POLLIN) == 0 || drain(readers, m);
    }
    // Whether the played gesture's end marker came.
    bool ended() const { return ended_; }
    long events() const { return events_; }
    long changes() const { return changes_; }
    long replies() const { return replies_; }
    long replies_dropped() const { return replies_dropped_; }

  private:
    // Reads what the device has; false when it is gone. SYN_DROPPED (events
    // lost to a full buffer) is printed, and the state synced as libevdev
    // does.
    bool drain(std::vector<followed_reader> &readers, loaded_module &m) {
        unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
        while (!done(readers)) {
            input_event ev;
            const int rc = libevdev_next_event(in_.dev, flags, &ev);
            if (rc == -EAGAIN) {
                if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                    flags = LIBEVDEV_READ_FLAG_NORMAL;
                    continue;
                }
                return true;
            }
            if (rc < 0) {
                say("cannot read %s: %s", in_.path.c_str(), strerror(-rc));
                return false;
            }
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                flags = LIBEVDEV_READ_FLAG_SYNC;
            }
            if (play_ != nullptr && !play(ev, readers, m)) {
                continue;
            }
            print_event(to_.events, to_.events_json, ev);
            ++events_;
        }
        return true;
    }

    // A played gesture: the controller recognises it before the first event
    // stamped at or after its time (the wake key, or the end marker) is
    // shown, so that the order of the lines is the plan's however late the
    // emulator plays. The driver notifies the files it sets. False for the
    // end marker, which is not shown.
    bool play(const input_event &ev, std::vector<followed_reader> &readers, loaded_module &m) {
        const int64_t at = static_cast<int64_t>(ev.input_event_sec) * 1000000 + ev.input_event_usec;
        // A replayed record has no simulated controller: its files change
        // at their recorded times.
        if (!recognised_ && play_->recognised_usec >= 0 && at >= play_->recognised_usec) {
            recognised_ = true;
            if (!ask_recognition(play_->root)) {
                say_warning("the simulated controller did not answer: its files are unchanged");
            }
            for (followed_reader &r : readers) {
                const bool notified = r.notify_fd() >= 0;
                if (notified) {
                    r.rearm();
                }
                const bool changed_now = r.call(m);
                called(r);
                if (changed_now) {
                    changed(r, notified ? "notified" : "polled");
                }
            }
        }
        ended_ = is_play_end(ev.type, ev.code, ev.value);
        return !ended_;
    }

    const event_sinks &to_;
    const run_plan &p_;
    touch_input &in_;
    const play_marks *play_;
    std::vector<watched_file> files_;
    long events_ = 0, changes_ = 0, replies_ = 0, replies_dropped_ = 0;
    size_t replies_bytes_ = 0;
    bool recognised_ = false, ended_ = false;
};

// How long after its end a played gesture may still be coming.
constexpr int64_t kPlayLateUsec = 30000000;

}  // namespace

int run_events(const options &opt, const run_plan &p, loaded_module &m) {
    const event_sinks to = {stdout, opt.json, stdout, opt.json, nullptr};
    return follow_touch_input(opt, p, m, to, nullptr, 0, nullptr);
}

int follow_touch_input(const options &opt, const run_plan &p, loaded_module &m,
                       const event_sinks &to, const stop_signals *stop, int64_t end_usec,
                       followed_counts *counts) {
    touch_input in;
    std::string error;
    if (!open_touch_input(opt.input, &in, &error)) {
        say("%s", error.c_str());
        return kExitModule;
    }
    // The kernel stamps events with the monotonic clock the readers are
    // timed on; a device that takes no clock keeps its own times.
    const bool monotonic = libevdev_set_clock_id(in.dev, CLOCK_MONOTONIC) == 0;
    // A played gesture ends with its end marker; a device's events go on
    // until stopped.
    play_marks marks;
    const bool played = parse_play_marks(getenv(kPlayVar), &marks);
    say("events of %s %s; times: %s", in.path.c_str(), describe_input(in).c_str(),
        monotonic ? "the monotonic clock, in seconds"
        : played  ? "the monotonic clock, in seconds, as the simulated panel plays them"
                  : "the device's own (it takes no clock: an emulated device replays "
                    "the times it was given)");

    std::vector<followed_reader> readers;
    std::vector<watched_file> files;
    if (!p.watched.empty()) {
        const selection opened = opened_selection(m);
        for (const field *f : p.watched) {
            if (!is_provided(*f, selection_for(*f, m), m)) {
                return kExitNotProvided;
            }
            readers.emplace_back(*f);
        }
        // The lines of the identity read that found the backend are not a watched call's.
        take_log();
        for (followed_reader &r : readers) {
            const kivts::driver_node_desc *node = reader_node(r.f(), opened);
            arm_notification(&r, node != nullptr ? node->path : "", p.interval_ms);
            // Two readers of one file keep its bytes once.
            const bool kept = std::any_of(files.begin(), files.end(),
                                          [&](const watched_file &w) { return w.node == node; });
            if (node != nullptr && !kept) {
                files.push_back({&r.f(), node, "", false});
            }
        }
    }
    event_lines lines(to, p, in, played ? &marks : nullptr, std::move(files));
    if (played) {
        end_usec = end_usec != 0 ? std::min(end_usec, marks.end_usec + kPlayLateUsec)
                                 : marks.end_usec + kPlayLateUsec;
    }
    const int status = stop != nullptr
                           ? run_reader_loop(p, m, std::move(readers), lines, end_usec, *stop)
                           : run_reader_loop(p, m, std::move(readers), lines, end_usec);
    if (counts != nullptr) {
        counts->events = lines.events();
        counts->changes = lines.changes();
        counts->replies = lines.replies();
        counts->replies_dropped = lines.replies_dropped();
        counts->input = in.path + " " + describe_input(in);
        counts->played_to_end = lines.ended();
    }
    if (stop != nullptr && stop->caught() != 0) {
        return status;
    }
    if (played && status == kExitOk && !lines.ended() && p.count == 0) {
        say("the simulated panel stopped playing before its end");
        return kExitFailed;
    }
    return status;
}

}  // namespace tsctl
