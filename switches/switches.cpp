// The thirteen switch and sensor functions: one fixed attribute file each.
#include <fcntl.h>
#include <stdint.h>

#include <touchscreen.h>
#include "module/attr.h"
#include "module/reply.h"

namespace kivts {
namespace {

constexpr attr_messages kSwitchMessages = {"touchscreen", "Open %s failed\n", "Write %s failed\n"};
constexpr attr_messages kSensorMessages = {"touchscreen", "Open %s failed\n", "Read %s failed\n"};

constexpr char kSensorPath[] = "/sys/touchscreen/sensor_rx_tx";

// A gesture class switch accepts 0..limit (unsigned, so never a negative
// value), sends the value shifted right by `shift` as decimal text, and pads
// the text with zero bytes to `length` bytes; a length of 0 sends the text alone.
struct gesture_class_row {
    const char *path;
    uint32_t limit;
    unsigned shift;
    size_t length;
};

constexpr gesture_class_row kGestureSign = {"/sys/touchscreen/gesture_sign_switch", 31, 0, 0};
constexpr gesture_class_row kGestureLetter = {"/sys/touchscreen/gesture_letter_switch", 31, 0, 2};
constexpr gesture_class_row kGesture = {"/sys/touchscreen/gesture_switch", 127, 0, 10};
constexpr gesture_class_row kGestureExport = {"/sys/touchscreen/gesture_switch_export", 2047, 8,
                                              10};

int write_node(const char *path, const void *data, size_t len) {
    attr_result r = attr_write(path, O_RDWR, data, len, kSwitchMessages);
    return r.ok() ? 0 : -r.error;
}

// Only exactly 1 switches on; 2, -1 or 257 switch off.
int write_on_off(const char *path, int on) {
    return write_node(path, on == 1 ? "1" : "0", 1);
}

int write_gesture_class(const gesture_class_row &row, int value) {
    uint32_t accepted = static_cast<uint32_t>(value);
    if (accepted > row.limit) {
        return write_node(row.path, "0", 1);
    }
    char text[10] = {};
    size_t len = format_decimal(static_cast<int>(accepted >> row.shift), text);
    return write_node(row.path, text, row.length != 0 ? row.length : len);
}

}  // namespace
}  // namespace kivts

using kivts::write_gesture_class;
using kivts::write_on_off;

extern "C" {

int touchscreen_dclick_enable(int on) {
    return write_on_off("/sys/touchscreen/dclick_proximity_switch", on);
}

int touchscreen_lcd_state_set(int on) {
    return write_on_off("/sys/touchscreen/dclick_lcd_state", on);
}

int touchscreen_dclick_simulate_switch(int on) {
    return write_on_off("/sys/touchscreen/dclick_simulate_switch", on);
}

int touchscreen_gloves_mode_switch(int on) {
    return write_on_off("/sys/touchscreen/gloves_mode_switch", on);
}

int touchscreen_calling_switch(int on) {
    return write_on_off("/sys/touchscreen/ts_is_calling", on);
}

int touchscreen_dclick_switch(int on) {
    return write_on_off("/sys/touchscreen/dclick_switch", on);
}

int touchscreen_swipe_wakeup_switch(int on) {
    return write_on_off("/sys/touchscreen/swipe_switch", on);
}

// There is deliberately no way to switch the interrupt off.
int touchscreen_interrupt_enable(void) {
    return write_on_off("/sys/touchscreen/interrupt_enable", 1);
}

int touchscreen_gesture_sign_switch(int value) {
    return write_gesture_class(kivts::kGestureSign, value);
}

int touchscreen_gesture_letter_switch(int value) {
    return write_gesture_class(kivts::kGestureLetter, value);
}

int touchscreen_gesture_switch(int value) {
    return write_gesture_class(kivts::kGesture, value);
}

int touchscreen_gesture_switch_export(int value) {
    return write_gesture_class(kivts::kGestureExport, value);
}

int touchscreen_sensor_rx_tx(void) {
    // An empty reply, or one with no number, reads as 0.
    int value = 0;
    kivts::attr_result r =
        kivts::attr_read_decimal(kivts::kSensorPath, O_RDWR, 0, kivts::kSensorMessages, &value);
    return r.ok() ? value : -r.error;
}
}
