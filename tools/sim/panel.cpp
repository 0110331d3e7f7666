// SPDX-License-Identifier: Apache-2.0
#include "tools/sim/panel.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include <linux/input.h>

#include "shared/text.h"
#include "tools/device/signature.h"
#include "tools/sim/tree.h"

namespace tsctl {
namespace {

constexpr char kSimInputName[] = "kiv-touchscreen";
constexpr int kScreenWidth = 1080;
constexpr int kScreenHeight = 2400;
constexpr int kSlots = 10;
constexpr int kStepPixels = 24;       // one code of the signature
constexpr int64_t kFrameUsec = 8000;  // a report every 8 ms, as a 120 Hz panel
// The keys and axes the device reports, besides SYN_REPORT.
const std::vector<unsigned> kKeys = {KEY_POWER, KEY_WAKEUP, BTN_TOUCH};
const std::vector<unsigned> kAxes = {ABS_MT_SLOT, ABS_MT_TOUCH_MAJOR, ABS_MT_POSITION_X,
                                     ABS_MT_POSITION_Y, ABS_MT_TRACKING_ID};

std::string hex_of(const void *data, size_t size) {
    std::string out;
    char byte[3];
    for (size_t i = 0; i < size; i++) {
        snprintf(byte, sizeof(byte), "%02X", static_cast<const unsigned char *>(data)[i]);
        out += byte;
    }
    return out;
}

// A bit set of `bytes` bytes with the given bits on, as the kernel fills it.
std::string bits(size_t bytes, const std::vector<unsigned> &on) {
    std::vector<unsigned char> set(bytes);
    for (unsigned bit : on) {
        set[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
    }
    return std::to_string(bytes) + " " + hex_of(set.data(), set.size());
}

// A text ioctl's answer: the buffer libevdev passes (255 bytes), the length
// with its NUL the result.
std::string text_answer(const std::string &text) {
    std::vector<unsigned char> buffer(255);
    std::copy(text.begin(), text.end(), buffer.begin());
    return std::to_string(text.size() + 1) + " " + hex_of(buffer.data(), buffer.size());
}

std::string abs_answer(int code, int minimum, int maximum) {
    const input_absinfo info = {0, minimum, maximum, 0, 0, 0};
    return "EVIOCGABS(" + std::to_string(code) + ") 0 " + hex_of(&info, sizeof(info)) + "\n";
}

// Each slot's value of one multi-touch axis: the code, then a value a slot.
std::string slots_answer(int code, int value) {
    std::vector<int32_t> values(kSlots + 1, value);
    values[0] = code;
    return "EVIOCGMTSLOTS(0) 0 " + hex_of(values.data(), values.size() * sizeof(int32_t)) + "\n";
}

void frame(std::vector<input_record> *out, int64_t usec,
           std::initializer_list<std::pair<uint16_t, int32_t>> abs, int touch = -1) {
    for (const auto &[code, value] : abs) {
        out->push_back({usec, EV_ABS, code, value});
    }
    if (touch >= 0) {
        out->push_back({usec, EV_KEY, BTN_TOUCH, touch});
    }
    out->push_back({usec, EV_SYN, SYN_REPORT, 0});
}

}  // namespace

std::string sim_input_description() {
    return std::string(
               "P: /devices/platform/kiv-ts/input/input2/event2\n"
               "N: input/event2\n"
               "E: DEVNAME=/dev/input/event2\n"
               "E: MAJOR=13\n"
               "E: MINOR=66\n"
               "E: SUBSYSTEM=input\n"
               "A: dev=13:66\n"
               "\n"
               "P: /devices/platform/kiv-ts/input/input2\n"
               "E: NAME=\"") +
           kSimInputName +
           "\"\n"
           "E: SUBSYSTEM=input\n"
           "E: ID_INPUT=1\n"
           "E: ID_INPUT_TOUCHSCREEN=1\n"
           "A: name=" +
           kSimInputName +
           "\n"
           "A: properties=2\n";
}

std::string sim_input_ioctls() {
    const uint16_t id[4] = {BUS_I2C, 0x06cb, 0x0023, 1};
    const int version = EV_VERSION;
    std::string r;
    r += "EVIOCGVERSION 0 " + hex_of(&version, sizeof(version)) + "\n";
    r += "EVIOCGID 0 " + hex_of(id, sizeof(id)) + "\n";
    r += "EVIOCGNAME(0) " + text_answer(kSimInputName) + "\n";
    r += "EVIOCGPHYS(0) " + text_answer("kiv-ts/input0") + "\n";
    r += "EVIOCGPROP(0) " + bits(8, {INPUT_PROP_DIRECT}) + "\n";
    r += "EVIOCGBIT(0) " + bits(8, {EV_SYN, EV_KEY, EV_ABS}) + "\n";
    r += "EVIOCGBIT(1) " + bits(96, kKeys) + "\n";
    r += "EVIOCGBIT(3) " + bits(8, kAxes) + "\n";
    for (int type : {EV_REL, EV_MSC, EV_SW, EV_LED, EV_SND}) {
        r += "EVIOCGBIT(" + std::to_string(type) + ") " + bits(8, {}) + "\n";
    }
    r += "EVIOCGBIT(21) " + bits(16, {}) + "\n";  // EV_FF
    r += abs_answer(ABS_MT_SLOT, 0, kSlots - 1);
    r += abs_answer(ABS_MT_TOUCH_MAJOR, 0, 255);
    r += abs_answer(ABS_MT_POSITION_X, 0, kScreenWidth - 1);
    r += abs_answer(ABS_MT_POSITION_Y, 0, kScreenHeight - 1);
    r += abs_answer(ABS_MT_TRACKING_ID, 0, 65535);
    r += "EVIOCGKEY(0) " + bits(96, {}) + "\n";
    r += "EVIOCGLED(0) " + bits(8, {}) + "\n";
    r += "EVIOCGSW(0) " + bits(8, {}) + "\n";
    r += slots_answer(ABS_MT_TOUCH_MAJOR, 0);
    r += slots_answer(ABS_MT_POSITION_X, 0);
    r += slots_answer(ABS_MT_POSITION_Y, 0);
    r += slots_answer(ABS_MT_TRACKING_ID, -1);
    return r;
}

bool sim_input_reports(uint16_t type, uint16_t code) {
    const auto in = [code](const std::vector<unsigned> &set) {
        return std::find(set.begin(), set.end(), code) != set.end();
    };
    return (type == EV_SYN && code == SYN_REPORT) || (type == EV_KEY && in(kKeys)) ||
           (type == EV_ABS && in(kAxes));
}

std::vector<input_record> sim_drawn_gesture() {
    // The signature's path, screen y growing downward, started so that it
    // stays on the screen.
    const std::vector<point> path = signature_path(sim_drawn_signature());
    double low_x = 0, low_y = 0;
    for (const point &p : path) {
        low_x = fmin(low_x, p.x);
        low_y = fmin(low_y, -p.y);
    }
    const int x0 = kScreenWidth / 4 - static_cast<int>(low_x * kStepPixels);
    const int y0 = kScreenHeight / 3 - static_cast<int>(low_y * kStepPixels);
    std::vector<input_record> events;
    int64_t at = 0;
    frame(&events, at,
          {{ABS_MT_SLOT, 0},
           {ABS_MT_TRACKING_ID, 1},
           {ABS_MT_POSITION_X, x0},
           {ABS_MT_POSITION_Y, y0},
           {ABS_MT_TOUCH_MAJOR, 8}},
          1);
    for (size_t i = 1; i < path.size(); i++) {
        at += kFrameUsec;
        frame(&events, at,
              {{ABS_MT_POSITION_X, x0 + static_cast<int>(lround(path[i].x * kStepPixels))},
               {ABS_MT_POSITION_Y, y0 - static_cast<int>(lround(path[i].y * kStepPixels))}});
    }
    frame(&events, at + kFrameUsec, {{ABS_MT_TRACKING_ID, -1}}, 0);
    return events;
}

std::vector<input_record> sim_wake_key(int64_t usec) {
    return {{usec, EV_KEY, KEY_WAKEUP, 1},
            {usec, EV_SYN, SYN_REPORT, 0},
            {usec, EV_KEY, KEY_WAKEUP, 0},
            {usec, EV_SYN, SYN_REPORT, 0}};
}

int64_t last_touch_up(const std::vector<input_record> &events) {
    for (auto ev = events.rbegin(); ev != events.rend(); ++ev) {
        if ((ev->type == EV_KEY && ev->code == BTN_TOUCH && ev->value == 0) ||
            (ev->type == EV_ABS && ev->code == ABS_MT_TRACKING_ID && ev->value == -1)) {
            return ev->usec;
        }
    }
    return events.empty() ? 0 : events.back().usec;
}

std::vector<controller_file> sim_controller_files(const std::string &panel) {
    using kivts::node_family;
    using kivts::node_id;
    const kivts::backend_desc *backend = sim_backend(panel);
    switch (backend != nullptr ? backend->family : node_family::common) {
        case node_family::guest_engine:
            return {{node_id::guest_detection, "0x00"},
                    {node_id::guest_index, "0\n"},
                    {node_id::guest_score, "0\n"},
                    {node_id::guest_signature,
                     kivts_shared::hex_list(std::vector<uint8_t>(sim_drawn_signature().size())) +
                         "\n"}};
        case node_family::template_engine:
            return {{node_id::guest_template_detection, "0\n"},
                    {node_id::guest_detection_index, "0\n"},
                    {node_id::guest_detection_score, "0x00\n"}};
        case node_family::gtp_engine:
        case node_family::common:
            return {};
    }
    return {};
}

}  // namespace tsctl
