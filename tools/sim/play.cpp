// SPDX-License-Identifier: Apache-2.0
#include "tools/sim/play.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "shared/files.h"
#include "tools/cli/message.h"
#include "tools/input/input.h"
#include "tools/sim/panel.h"
#include "tools/sim/tree.h"

namespace tsctl {
namespace {

// Time for the re-run to start and read its first answers before the first
// touch, so that the timeline begins before the gesture does.
constexpr int64_t kLeadUsec = 1000000;
// The controller's files change this long after the touch is lifted, and the
// wake key follows them.
constexpr int64_t kRecogniseUsec = 150000;
constexpr int64_t kWakeKeyUsec = 400000;
// The timeline goes on this long after the last event or update.
constexpr int64_t kTailUsec = 500000;

}  // namespace

int64_t monotonic_usec() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace {

constexpr int64_t kSecond = 1000000;
// The end marker's value ("ts").
constexpr int32_t kEndValue = 0x7473;
constexpr char kAskFifo[] = ".tsctl-play-ask";
constexpr char kDoneFifo[] = ".tsctl-play-done";
constexpr int kAnswerMs = 10000;

}  // namespace

std::string play_marks_text(const play_marks &marks) {
    return std::to_string(marks.lifted_usec) + " " + std::to_string(marks.recognised_usec) + " " +
           std::to_string(marks.end_usec) + " " + marks.root;
}

bool parse_play_marks(const char *text, play_marks *out) {
    long long lifted = 0, recognised = 0, end = 0;
    int root = 0;
    if (text == nullptr ||
        sscanf(text, "%lld %lld %lld %n", &lifted, &recognised, &end, &root) != 3 || root == 0 ||
        text[root] == '\0') {
        return false;
    }
    *out = {lifted, recognised, end, text + root};
    return true;
}

bool is_play_end(uint16_t type, uint16_t code, int32_t value) {
    return type == EV_SYN && code == SYN_CONFIG && value == kEndValue;
}

namespace {

bool blank_second(int64_t usec) {
    return ((usec / kSecond) & 0xff) == ' ';
}

}  // namespace

void avoid_blank_seconds(std::vector<input_record> *events) {
    const auto blank = blank_second;
    if (events->empty()) {
        return;
    }
    if (input_record &clock = events->front(); blank(clock.usec)) {
        clock.usec -= clock.usec % kSecond + 1;
    }
    if (events->size() < 2) {
        return;
    }
    const int64_t first = (*events)[1].usec, span = events->back().usec - first;
    for (size_t i = 1; i < events->size() && span < 255 * kSecond; i++) {
        if (blank((*events)[i].usec)) {
            const int64_t shift = ((*events)[i].usec / kSecond + 1) * kSecond - first;
            for (size_t j = 1; j < events->size(); j++) {
                (*events)[j].usec += shift;
            }
            return;
        }
    }
    int64_t shift = 0;
    for (size_t i = 1; i < events->size(); i++) {
        input_record &ev = (*events)[i];
        ev.usec += shift;
        if (blank(ev.usec)) {
            const int64_t pause = kSecond - ev.usec % kSecond;
            ev.usec += pause;
            shift += pause;
        }
    }
}

std::vector<input_record> played_events(const std::vector<input_record> &recording,
                                        int64_t now_usec, play_marks *marks) {
    std::vector<input_record> gesture = recording;
    const bool drawn = gesture.empty();
    if (drawn) {
        gesture = sim_drawn_gesture();
    }
    const int64_t start = now_usec + kLeadUsec;
    const int64_t first = gesture.front().usec;
    for (input_record &ev : gesture) {
        ev.usec += start - first;
    }
    const int64_t lifted = last_touch_up(gesture);
    if (drawn) {
        for (const input_record &ev : sim_wake_key(lifted + kWakeKeyUsec)) {
            gesture.push_back(ev);
        }
    }
    // umockdev replays the first event at once and the others after their
    // gaps: a first event of a code the device does not report, which
    // libevdev drops, starts the clock now.
    std::vector<input_record> events = {{now_usec, EV_MSC, MSC_SCAN, 0}};
    events.insert(events.end(), gesture.begin(), gesture.end());
    const int64_t end = std::max(events.back().usec, lifted + kRecogniseUsec) + kTailUsec;
    events.push_back({end, EV_SYN, SYN_CONFIG, kEndValue});
    avoid_blank_seconds(&events);
    marks->lifted_usec =
        last_touch_up(std::vector<input_record>(events.begin() + 1, events.end() - 1));
    marks->recognised_usec = marks->lifted_usec + kRecogniseUsec;
    marks->end_usec = events.back().usec;
    return events;
}

namespace {

// The events of a recording the simulated device reports; those it does not
// would never reach a reader: left out, and said so, a line for each kind.
std::vector<input_record> reported_events(const std::vector<input_record> &recording,
                                          const char *whose) {
    std::vector<input_record> reported;
    struct left_out {
        uint16_t type, code;
        size_t count;
        int64_t first_usec;
    };
    std::vector<left_out> unplayed;
    for (const input_record &ev : recording) {
        if (sim_input_reports(ev.type, ev.code)) {
            reported.push_back(ev);
            continue;
        }
        auto it = std::find_if(unplayed.begin(), unplayed.end(), [&](const left_out &o) {
            return o.type == ev.type && o.code == ev.code;
        });
        if (it == unplayed.end()) {
            unplayed.push_back({ev.type, ev.code, 1, ev.usec});
        } else {
            it->count++;
        }
    }
    for (const left_out &o : unplayed) {
        say_warning(
            "%s: %zu %s %s event%s (from %lld.%06lld s) not played: the simulated touch "
            "screen does not report them",
            whose, o.count, type_name(o.type).c_str(), code_name(o.type, o.code).c_str(),
            o.count == 1 ? "" : "s", static_cast<long long>(o.first_usec / kSecond),
            static_cast<long long>(o.first_usec % kSecond));
    }
    return reported;
}

}  // namespace

namespace {

// The events with one of a code the device does not report (dropped, as
// the first one is) in every gap longer than a second: the emulator's
// player sleeps until its next event, and only then sees that the re-run
// under it has ended (stopped, or failed early), and ends itself.
std::vector<input_record> with_wakeups(const std::vector<input_record> &events) {
    std::vector<input_record> out;
    for (const input_record &ev : events) {
        while (!out.empty() && ev.usec - out.back().usec > kSecond) {
            int64_t at = out.back().usec + kSecond / 2;
            if (blank_second(at)) {
                at = (at / kSecond + 1) * kSecond;
            }
            if (at >= ev.usec) {
                break;
            }
            out.push_back({at, EV_MSC, MSC_SCAN, 0});
        }
        out.push_back(ev);
    }
    return out;
}

// The emulated device's files in root/input, and the emulator's command.
bool write_emulated_input(const std::string &root, const std::vector<input_record> &planned,
                          play_plan *out, std::string *error) {
    const std::vector<input_record> events = with_wakeups(planned);
    const std::string folder = root + "/input/";
    const std::string description = folder + "touch.umockdev";
    const std::string ioctls = folder + "touch.ioctl";
    const std::string played = folder + "played.events";
    if (!kivts_shared::write_file(description, sim_input_description(), error) ||
        !kivts_shared::write_file(ioctls, sim_input_ioctls(), error) ||
        !kivts_shared::write_file(played, evemu_text(events, events.front().usec), error)) {
        return false;
    }
    out->emulator = {kInputEmulator,
                     "-d",
                     description,
                     "-i",
                     std::string(kSimInputNode) + "=" + ioctls,
                     "-e",
                     std::string(kSimInputNode) + "=" + played,
                     "--"};
    return true;
}

}  // namespace

bool prepare_play(const std::string &root, const std::string &panel,
                  const std::vector<input_record> &recording, play_plan *out, std::string *error) {
    const std::vector<input_record> reported = reported_events(recording, "--play");
    if (!recording.empty() && reported.empty()) {
        *error = "--play: the recording holds no event the simulated touch screen reports";
        return false;
    }
    const std::vector<input_record> events = played_events(reported, monotonic_usec(), &out->marks);
    out->marks.root = root;
    for (const controller_file &file : sim_controller_files(panel)) {
        out->before.push_back({file.node, file.before});
        out->updates.push_back({file.node, sim_content(file.node, panel)});
    }
    return write_emulated_input(root, events, out, error);
}

std::vector<input_record> replayed_events(const std::vector<input_record> &recording,
                                          std::vector<int64_t> *changes, int64_t now_usec,
                                          play_marks *marks) {
    int64_t first = INT64_MAX, last = INT64_MIN;
    if (!recording.empty()) {
        first = recording.front().usec;
        last = recording.back().usec;
    }
    if (!changes->empty()) {
        first = std::min(first, changes->front());
        last = std::max(last, changes->back());
    }
    if (first == INT64_MAX) {
        first = last = now_usec;
    }
    // One zero for both: the first of them a second from now, as a drawn
    // gesture starts.
    const int64_t shift = now_usec + kLeadUsec - first;
    std::vector<input_record> events = {{now_usec, EV_MSC, MSC_SCAN, 0}};
    for (const input_record &ev : recording) {
        events.push_back({ev.usec + shift, ev.type, ev.code, ev.value});
    }
    events.push_back({last + shift + kTailUsec, EV_SYN, SYN_CONFIG, kEndValue});
    const std::vector<input_record> planned = events;
    avoid_blank_seconds(&events);
    // A change moves as far as the last event before it was moved (the first
    // event, or the end marker, for one before every event).
    size_t carrier = 1;
    for (int64_t &c : *changes) {
        c += shift;
        while (carrier + 2 < planned.size() && planned[carrier + 1].usec <= c) {
            carrier++;
        }
        c += events[carrier].usec - planned[carrier].usec;
    }
    marks->lifted_usec = -1;
    marks->recognised_usec = -1;  // no simulated controller
    marks->end_usec = events.back().usec;
    return events;
}

bool prepare_replay(const std::string &root, const std::vector<input_record> &recording,
                    std::vector<timed_change> *changes, play_plan *out, std::string *error) {
    const std::vector<input_record> reported = reported_events(recording, "--replay");
    std::vector<int64_t> times;
    for (const timed_change &c : *changes) {
        times.push_back(c.usec);
    }
    const std::vector<input_record> events =
        replayed_events(reported, &times, monotonic_usec(), &out->marks);
    for (size_t i = 0; i < changes->size(); i++) {
        (*changes)[i].usec = times[i];
    }
    out->marks.root = root;
    return write_emulated_input(root, events, out, error);
}

void serve_changes(const std::vector<timed_change> &changes, pid_t child,
                   const volatile sig_atomic_t *stop, const controller_set &set) {
    size_t next = 0;
    for (;;) {
        siginfo_t ended = {};
        if (*stop != 0 ||
            waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0) {
            return;
        }
        const int64_t now = monotonic_usec();
        if (next < changes.size() && changes[next].usec <= now) {
            set(changes[next].node, changes[next].content);
            next++;
            continue;
        }
        // Until the next change, and at least every 100 ms to see the re-run
        // ended; a signal ends the sleep early.
        int64_t until = now + 100000;
        if (next < changes.size()) {
            until = std::min(until, changes[next].usec);
        }
        const timespec at = {static_cast<time_t>(until / kSecond),
                             static_cast<long>(until % kSecond) * 1000};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
}

void play_channel::close_both() {
    for (int *fd : {&ask, &done}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

bool make_play_channel(const std::string &root, play_channel *out, std::string *error) {
    const int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Held read and write, so that neither end waits for the other to open.
    const bool made =
        dir >= 0 && mkfifoat(dir, kAskFifo, 0600) == 0 && mkfifoat(dir, kDoneFifo, 0600) == 0 &&
        (out->ask = openat(dir, kAskFifo, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) >= 0 &&
        (out->done = openat(dir, kDoneFifo, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) >= 0;
    if (!made) {
        *error = "cannot make the played gesture's FIFOs in " + root + ": " + strerror(errno);
        out->close_both();
    }
    if (dir >= 0) {
        close(dir);
    }
    return made;
}

void serve_recognition(const play_plan &plan, const play_channel &channel, pid_t child,
                       const volatile sig_atomic_t *stop, const controller_set &set) {
    for (;;) {
        // Looked at, not reaped: the caller's wait takes its status.
        siginfo_t ended = {};
        if (*stop != 0 ||
            waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0) {
            return;
        }
        pollfd asked = {channel.ask, POLLIN, 0};
        char byte;
        if (poll(&asked, 1, 100) != 1 || read(channel.ask, &byte, 1) != 1) {
            continue;
        }
        for (const play_plan::update &u : plan.updates) {
            set(u.node, u.content);
        }
        if (write(channel.done, "d", 1) != 1) {
            say_warning("cannot tell the re-run the gesture was recognised: %s", strerror(errno));
        }
    }
}

bool ask_recognition(const std::string &root) {
    const int ask =
        open((root + "/" + kAskFifo).c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    const int done =
        open((root + "/" + kDoneFifo).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    pollfd answer = {done, POLLIN, 0};
    char byte;
    const bool answered = ask >= 0 && done >= 0 && write(ask, "r", 1) == 1 &&
                          poll(&answer, 1, kAnswerMs) == 1 && read(done, &byte, 1) == 1;
    for (int fd : {ask, done}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return answered;
}

}  // namespace tsctl
