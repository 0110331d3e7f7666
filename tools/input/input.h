// SPDX-License-Identifier: Apache-2.0
// The touch screen's input device, read through libevdev: found by what it
// can report, its events named as the kernel names them, and recordings of
// such events (getevent -lt text or evemu) read and written.
#ifndef KIVTS_TOOLS_INPUT_INPUT_H
#define KIVTS_TOOLS_INPUT_INPUT_H

#include <stdint.h>

#include <string>
#include <vector>

struct libevdev;

namespace tsctl {

// The folder the kernel's event devices are in.
constexpr char kInputFolder[] = "/dev/input";

struct touch_input {
    int fd = -1;
    libevdev *dev = nullptr;
    std::string path;
    touch_input() = default;
    touch_input(const touch_input &) = delete;
    touch_input &operator=(const touch_input &) = delete;
    ~touch_input();
};

// Whether the device reports direct touches with multi-touch positions, as
// a touch screen does (a touch pad reports no direct touches).
bool is_touch_screen(const libevdev *dev);

// Opens `path`, or with an empty path the first event device in kInputFolder
// that is a touch screen. False, with `error` saying what was looked at.
bool open_touch_input(const std::string &path, touch_input *out, std::string *error);

// "kiv-touchscreen": direct touch, 10 slots, x 0..1079, y 0..2399
std::string describe_input(const touch_input &in);

// One event of a recording or a device, its time in microseconds.
struct input_record {
    int64_t usec;
    uint16_t type;
    uint16_t code;
    int32_t value;
};

// The kernel's names: "EV_ABS", "ABS_MT_POSITION_X"; a code without a name
// as a hex number.
std::string type_name(uint16_t type);
std::string code_name(uint16_t type, uint16_t code);

// What a recording may hold: its events, their times (seconds since the
// device's clock began), how long it plays and how closely its events come
// (the input emulator plays 10,000 events a second whole on a loaded host,
// and loses a third of 40,000: half the rate it keeps up with).
constexpr size_t kRecordingEventsMax = 100000;
constexpr int64_t kRecordingTimeMax = 4294967295;  // s
constexpr int64_t kRecordingSpanMax = 600;         // s, first event to last
constexpr size_t kRecordingRateMax = 5000;         // events within one second

// A recording as `getevent -lt` prints it ("[  47683.467340] EV_ABS
// ABS_MT_POSITION_X 000001f4", with or without the device's path) or as an
// evemu .events file ("E: 0.100000 0003 0035 0512"); other lines are skipped.
// Where lines name their devices, only the touch screen's events are kept
// (the device of the first touch position), and `notes` gets a line for
// each other device's. False, with `error` naming the line, for an event
// line that does not read, a time out of range, or a recording past the
// limits above.
bool parse_recording(const std::string &text, std::vector<input_record> *out, std::string *error,
                     std::vector<std::string> *notes = nullptr);

// The events as an evemu .events file, moved in time so that the first one
// is at `start_usec`, the order and the gaps kept. The microseconds are
// written without leading zeros ("200.3674" is 200.003674 s), which evemu
// and umockdev both read as the same count.
std::string evemu_text(const std::vector<input_record> &events, int64_t start_usec);

}  // namespace tsctl

#endif
