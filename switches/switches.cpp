// SPDX-License-Identifier: Apache-2.0
// The thirteen switch and sensor functions: one fixed attribute file each.
#include <stdint.h>

#include <touchscreen.h>
#include "driver/attr.h"
#include "driver/limits.h"
#include "driver/nodes.h"
#include "driver/reply.h"

namespace kivts {
namespace {

constexpr attr_messages kSwitchMessages = {"touchscreen", "Open %s failed\n", "Write %s failed\n"};
constexpr attr_messages kSensorMessages = {"touchscreen", "Open %s failed\n", "Read %s failed\n"};

enum switch_row {
    kDclickProximity,
    kDclickLcdState,
    kDclickSimulate,
    kGlovesMode,
    kCalling,
    kDclick,
    kSwipe,
    kInterrupt,
    kGestureSign,
    kGestureLetter,
    kGesture,
    kGestureExport,
    kSwitchRowCount,
};

// One row per attribute file. An on/off row (limit 0) sends "1" for exactly
// 1 and "0" for anything else: 2, -1 and 257 switch off. A gesture class row
// accepts 0..limit (unsigned, so never a negative value), sends the value
// shifted right by `shift` as decimal text padded with zero bytes to `length`
// bytes (0: the text alone), and the one byte "0" for anything else.
struct switch_row_spec {
    node_id node;
    uint32_t limit;
    unsigned shift;
    size_t length;
};

constexpr switch_row_spec kSwitchRows[kSwitchRowCount] = {
    {node_id::dclick_proximity_switch, 0, 0, 0},
    {node_id::dclick_lcd_state, 0, 0, 0},
    {node_id::dclick_simulate_switch, 0, 0, 0},
    {node_id::gloves_mode_switch, 0, 0, 0},
    {node_id::ts_is_calling, 0, 0, 0},
    {node_id::dclick_switch, 0, 0, 0},
    {node_id::swipe_switch, 0, 0, 0},
    {node_id::interrupt_enable, 0, 0, 0},
    {node_id::gesture_sign_switch, kSignClassMax, 0, 0},
    {node_id::gesture_letter_switch, kLetterClassMax, 0, 2},
    {node_id::gesture_switch, kGestureClassMax, 0, 10},
    {node_id::gesture_switch_export, kGestureExportMax, kGestureExportShift, 10},
};

constexpr bool rows_are_switch_files() {
    for (const switch_row_spec &row : kSwitchRows) {
        const driver_node_desc &n = driver_node(row.node);
        if (n.family != node_family::common || !n.written() || n.read()) {
            return false;
        }
    }
    return true;
}
static_assert(rows_are_switch_files(), "every row is a switch file of every panel");

int write_node(node_id node, const void *data, size_t len) {
    const driver_node_desc &n = driver_node(node);
    attr_result r = attr_write(n.path, n.write_flags, data, len, kSwitchMessages);
    return r.ok() ? 0 : -r.error;
}

template <switch_row kRow>
int write_switch(int value) {
    constexpr switch_row_spec row = kSwitchRows[kRow];
    if constexpr (row.limit == 0) {
        return write_node(row.node, value == 1 ? "1" : "0", 1);
    } else {
        const uint32_t accepted = static_cast<uint32_t>(value);
        if (accepted > row.limit) {
            return write_node(row.node, "0", 1);
        }
        char text[10] = {};
        const size_t len = format_decimal(static_cast<int>(accepted >> row.shift), text);
        return write_node(row.node, text, row.length != 0 ? row.length : len);
    }
}

}  // namespace
}  // namespace kivts

using namespace kivts;

extern "C" {

int touchscreen_dclick_enable(int on) {
    return write_switch<kDclickProximity>(on);
}
int touchscreen_lcd_state_set(int on) {
    return write_switch<kDclickLcdState>(on);
}
int touchscreen_dclick_simulate_switch(int on) {
    return write_switch<kDclickSimulate>(on);
}
int touchscreen_gloves_mode_switch(int on) {
    return write_switch<kGlovesMode>(on);
}
int touchscreen_calling_switch(int on) {
    return write_switch<kCalling>(on);
}
int touchscreen_dclick_switch(int on) {
    return write_switch<kDclick>(on);
}
int touchscreen_swipe_wakeup_switch(int on) {
    return write_switch<kSwipe>(on);
}
// There is deliberately no way to switch the interrupt off.
int touchscreen_interrupt_enable(void) {
    return write_switch<kInterrupt>(1);
}
int touchscreen_gesture_sign_switch(int value) {
    return write_switch<kGestureSign>(value);
}
int touchscreen_gesture_letter_switch(int value) {
    return write_switch<kGestureLetter>(value);
}
int touchscreen_gesture_switch(int value) {
    return write_switch<kGesture>(value);
}
int touchscreen_gesture_switch_export(int value) {
    return write_switch<kGestureExport>(value);
}

int touchscreen_sensor_rx_tx(void) {
    // An empty reply, or one with no number, reads as 0.
    constexpr driver_node_desc sensor = driver_node(node_id::sensor_rx_tx);
    int value = 0;
    attr_result r = attr_read_decimal(sensor.path, sensor.read_flags, 0, kSensorMessages, &value);
    return r.ok() ? value : -r.error;
}
}
