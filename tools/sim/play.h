// SPDX-License-Identifier: Apache-2.0
// A gesture played on the simulated panel: the input device umockdev
// emulates, the events it replays on the host's monotonic clock, and the
// guest files the simulated controller rewrites once it has recognised the
// gesture, as a real controller would, before it sends the wake key.
#ifndef KIVTS_TOOLS_SIM_PLAY_H
#define KIVTS_TOOLS_SIM_PLAY_H

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/nodes.h"
#include "tools/input/input.h"

namespace tsctl {

// The program that emulates the input device and replays the events.
constexpr char kInputEmulator[] = "umockdev-run";

// What the re-run is told of the played timeline (play_marks, as text).
constexpr char kPlayVar[] = "TSCTL_PLAY";

// The played timeline's marks the re-run acts on. The controller sets its
// recognition files at `recognised_usec` once the re-run has read the frame
// of the touch up (stamped `lifted_usec`), and before the re-run shows any
// event stamped at or after `recognised_usec`: the recognition always comes
// after the touch up and before the wake key, however late the events
// arrive. The timeline ends with the end marker, stamped `end_usec`, not at
// a time.
struct play_marks {
    int64_t lifted_usec = 0;
    int64_t recognised_usec = 0;
    int64_t end_usec = 0;
    std::string root;  // where the re-run asks for the recognition
};

std::string play_marks_text(const play_marks &marks);
bool parse_play_marks(const char *text, play_marks *out);

// The last played event: no code a touch screen sends, not printed.
bool is_play_end(uint16_t type, uint16_t code, int32_t value);

// The events umockdev-run replays, for a run planned at `now_usec`: a first
// event that starts the emulator's clock, the gesture (the recording, or
// when it is empty a drawn one with the wake key) a second later, the end
// marker last.
std::vector<input_record> played_events(const std::vector<input_record> &recording,
                                        int64_t now_usec, play_marks *marks);

// umockdev-run makes a script of the events, one a line, and skips the
// blanks before a line's bytes: an event stamped in a second whose lowest
// byte is a space (0x20) loses that byte, and everything after it is read
// one byte off (libevdev then fails with EINVAL). So no event is stamped
// in such a second. The first event, which only starts the clock, moves to
// the end of the second before; the others move later as one, past that
// second, and a recording too long for that pauses before each such second.
void avoid_blank_seconds(std::vector<input_record> *events);

// A record played back: its events moved onto this host's clock as a
// played gesture is (a first event that starts the emulator's clock, the
// end marker last), and the times of its files' changes, `changes`, moved
// with them, so that both keep their recorded distances: the first of
// either comes a second after `now_usec`, the end marker half a second after
// the last. The marks have no recognition (-1): no simulated controller
// plays, the files change at their times.
std::vector<input_record> replayed_events(const std::vector<input_record> &recording,
                                          std::vector<int64_t> *changes, int64_t now_usec,
                                          play_marks *marks);

struct play_plan {
    std::vector<std::string> emulator;  // umockdev-run and its options, up to "--"
    struct update {
        kivts::node_id node;
        std::string content;
    };
    std::vector<update> before;   // the controller's files before a gesture
    std::vector<update> updates;  // and once it has recognised it
    play_marks marks;
};

// The events, the device's files in root/input, and the panel's controller
// files as they are before a gesture (for the caller to set). False with
// `error` set.
bool prepare_play(const std::string &root, const std::string &panel,
                  const std::vector<input_record> &recording, play_plan *out, std::string *error);

// How the controller sets one of its files.
using controller_set = std::function<void(kivts::node_id node, const std::string &content)>;

// A file's reply that changes at a time of the monotonic clock.
struct timed_change {
    int64_t usec;
    kivts::node_id node;
    std::string content;
};

// The events of a record and the emulated device's files in root/input;
// `changes` (in the order of their times) are moved onto the events'
// clock, as replayed_events moves them. False with `error` set.
bool prepare_replay(const std::string &root, const std::vector<input_record> &recording,
                    std::vector<timed_change> *changes, play_plan *out, std::string *error);

// Sets each file at its time, until the re-run `child` has ended or `stop`
// is set.
void serve_changes(const std::vector<timed_change> &changes, pid_t child,
                   const volatile sig_atomic_t *stop, const controller_set &set);

// The re-run asks for the recognition through one FIFO in the root and is
// told it is done through another: the ends that process holds.
struct play_channel {
    int ask = -1;
    int done = -1;
    void close_both();
};

// In the parent: both FIFOs made in `root` and held open. False with
// `error` set.
bool make_play_channel(const std::string &root, play_channel *out, std::string *error);

// Sets the controller's files when the re-run `child` asks; returns once
// it has ended or `stop` is set.
void serve_recognition(const play_plan &plan, const play_channel &channel, pid_t child,
                       const volatile sig_atomic_t *stop, const controller_set &set);

// In the re-run: asks for the recognition and waits (at most 10 s) until
// it is done. False when no answer came.
bool ask_recognition(const std::string &root);

// The monotonic clock in microseconds.
int64_t monotonic_usec();

}  // namespace tsctl

#endif
