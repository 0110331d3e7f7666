// SPDX-License-Identifier: Apache-2.0
// The touch-screen driver's attribute files as the module uses them, in one
// list: the path, the family of files it belongs to, the module's open flags, how it converts
// the reply and how many bytes its one read takes. The switches and the
// backends open files from here; the tool, the simulator, the tests and the
// init file's check read the same list.
#ifndef KIVTS_DRIVER_NODES_H
#define KIVTS_DRIVER_NODES_H

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>

#include "driver/limits.h"

namespace kivts {

#define KIVTS_DRIVER_DIR "/sys/touchscreen"

// Who has a file: every panel (the identity, the switches, the sensor), or
// the panels of one gesture engine. A backend uses the common files and
// those of one engine's family; several backends may share a family.
enum class node_family : uint8_t { common, guest_engine, template_engine, gtp_engine };

// How the module converts a reply (driver/reply.h has one function each).
enum class reply_kind : uint8_t {
    none,          // only written
    decimal,       // "%d"
    prefixed_hex,  // "0x" and two hexadecimal digits
    base0,         // strtol in base 0: decimal, 0x hexadecimal, 0 octal
    digit,         // the first byte, a digit
    hex_list,      // hexadecimal bytes separated by spaces
    raw,           // any bytes, as many as the caller asks for
};

constexpr int kNeverOpened = -1;

// id, name under the driver's folder, family, the module's open flags to read
// and to write (kNeverOpened: never read, or never written), reply kind,
// bytes the module's one read takes (0: the caller's size, or never read).
#define KIVTS_DRIVER_NODES(X)                                                                      \
    X(touchpanel_devices, "touchpanel_devices", common, O_RDWR, kNeverOpened, decimal,             \
      kIdentityReplyMax)                                                                           \
    X(dclick_proximity_switch, "dclick_proximity_switch", common, kNeverOpened, O_RDWR, none, 0)   \
    X(dclick_lcd_state, "dclick_lcd_state", common, kNeverOpened, O_RDWR, none, 0)                 \
    X(dclick_simulate_switch, "dclick_simulate_switch", common, kNeverOpened, O_RDWR, none, 0)     \
    X(gloves_mode_switch, "gloves_mode_switch", common, kNeverOpened, O_RDWR, none, 0)             \
    X(ts_is_calling, "ts_is_calling", common, kNeverOpened, O_RDWR, none, 0)                       \
    X(dclick_switch, "dclick_switch", common, kNeverOpened, O_RDWR, none, 0)                       \
    X(swipe_switch, "swipe_switch", common, kNeverOpened, O_RDWR, none, 0)                         \
    X(interrupt_enable, "interrupt_enable", common, kNeverOpened, O_RDWR, none, 0)                 \
    X(gesture_sign_switch, "gesture_sign_switch", common, kNeverOpened, O_RDWR, none, 0)           \
    X(gesture_letter_switch, "gesture_letter_switch", common, kNeverOpened, O_RDWR, none, 0)       \
    X(gesture_switch, "gesture_switch", common, kNeverOpened, O_RDWR, none, 0)                     \
    X(gesture_switch_export, "gesture_switch_export", common, kNeverOpened, O_RDWR, none, 0)       \
    X(sensor_rx_tx, "sensor_rx_tx", common, O_RDWR, kNeverOpened, decimal, kShortReplyMax)         \
    X(guest_attn, "guest/attn", guest_engine, O_RDONLY, kNeverOpened, decimal, kShortReplyMax)     \
    X(guest_enable, "guest/enable", guest_engine, kNeverOpened, O_WRONLY, none, 0)                 \
    X(guest_enrol, "guest/enrol", guest_engine, kNeverOpened, O_WRONLY, none, 0)                   \
    X(guest_mode, "guest/mode", guest_engine, kNeverOpened, O_WRONLY, none, 0)                     \
    X(guest_threshold, "guest/threshold", guest_engine, O_RDONLY, O_WRONLY, decimal,               \
      kShortReplyMax)                                                                              \
    X(guest_score, "guest/score", guest_engine, O_RDONLY, kNeverOpened, decimal, kShortReplyMax)   \
    X(guest_index, "guest/index", guest_engine, O_RDONLY, O_WRONLY, decimal, kShortReplyMax)       \
    X(guest_signature, "guest/signature", guest_engine, O_RDONLY, O_WRONLY, hex_list,              \
      kSignatureTextSize)                                                                          \
    X(guest_detection, "guest/detection", guest_engine, O_RDONLY, kNeverOpened, prefixed_hex,      \
      kShortReplyMax)                                                                              \
    X(guest_max_sig_length, "guest/max_sig_length", guest_engine, O_RDONLY, kNeverOpened, decimal, \
      kShortReplyMax)                                                                              \
    X(guest_max_num_of_sigs, "guest/max_num_of_sigs", guest_engine, O_RDONLY, kNeverOpened,        \
      decimal, kShortReplyMax)                                                                     \
    X(guest_gesture_enable, "guest/gesture_enable", guest_engine, O_RDONLY, O_WRONLY, decimal,     \
      kShortReplyMax)                                                                              \
    X(guest_coordinates, "guest/coordinates", guest_engine, O_RDONLY, kNeverOpened, hex_list,      \
      kCoordinatesTextSize)                                                                        \
    X(guest_gesture_point, "guest/gesture_point", guest_engine, O_RDONLY, kNeverOpened, raw, 0)    \
    X(guest_engine_enable, "guest/engine_enable", template_engine, kNeverOpened, O_WRONLY, none,   \
      0)                                                                                           \
    X(guest_detection_enable, "guest/detection_enable", template_engine, kNeverOpened, O_WRONLY,   \
      none, 0)                                                                                     \
    X(guest_detection_index, "guest/detection_index", template_engine, O_RDONLY, kNeverOpened,     \
      digit, kShortReplyMax)                                                                       \
    X(guest_detection_score, "guest/detection_score", template_engine, O_RDONLY, kNeverOpened,     \
      base0, kBase0ReplyMax)                                                                       \
    X(guest_registration_enable, "guest/registration_enable", template_engine, kNeverOpened,       \
      O_WRONLY, none, 0)                                                                           \
    X(guest_registration_begin, "guest/registration_begin", template_engine, kNeverOpened,         \
      O_WRONLY, none, 0)                                                                           \
    X(guest_registration_status, "guest/registration_status", template_engine, O_RDONLY,           \
      kNeverOpened, base0, kBase0ReplyMax)                                                         \
    X(guest_template_size, "guest/template_size", template_engine, O_RDONLY, kNeverOpened, base0,  \
      kBase0ReplyMax)                                                                              \
    X(guest_template_max_index, "guest/template_max_index", template_engine, O_RDONLY,             \
      kNeverOpened, digit, kShortReplyMax)                                                         \
    X(guest_template_detection, "guest/template_detection", template_engine, O_RDONLY,             \
      kNeverOpened, base0, kBase0ReplyMax)                                                         \
    X(guest_template_index, "guest/template_index", template_engine, kNeverOpened, O_WRONLY, none, \
      0)                                                                                           \
    X(guest_template_valid, "guest/template_valid", template_engine, O_RDONLY, O_WRONLY, digit,    \
      kShortReplyMax)                                                                              \
    X(guest_template_clear, "guest/template_clear", template_engine, kNeverOpened, O_WRONLY, none, \
      0)                                                                                           \
    X(guest_template_data, "guest/template_data", template_engine, O_RDONLY, O_WRONLY, raw, 0)     \
    X(guest_trace_size, "guest/trace_size", template_engine, O_RDONLY, kNeverOpened, base0,        \
      kBase0ReplyMax)                                                                              \
    X(guest_trace_data, "guest/trace_data", template_engine, O_RDONLY, kNeverOpened, raw, 0)       \
    X(user_defined_gesture_enable, "user_defined_gesture_enable", gtp_engine, O_RDONLY,            \
      kNeverOpened, decimal, kShortReplyMax)

enum class node_id : uint8_t {
#define KIVTS_NODE_ID(id, ...) id,
    KIVTS_DRIVER_NODES(KIVTS_NODE_ID)
#undef KIVTS_NODE_ID
};

struct driver_node_desc {
    node_id id;
    const char *path;  // absolute: the driver's folder, "/", the name
    node_family family;
    int read_flags;   // besides O_CLOEXEC; kNeverOpened: never read
    int write_flags;  // besides O_CLOEXEC; kNeverOpened: never written
    reply_kind reply;
    size_t read_size;

    // The name under the driver's folder ("guest/enrol").
    constexpr const char *name() const { return path + sizeof(KIVTS_DRIVER_DIR); }
    constexpr bool read() const { return read_flags != kNeverOpened; }
    constexpr bool written() const { return write_flags != kNeverOpened; }
};

inline constexpr driver_node_desc kDriverNodes[] = {
#define KIVTS_NODE_ROW(id, name, family, read_flags, write_flags, reply, read_size) \
    {node_id::id,                                                                   \
     KIVTS_DRIVER_DIR "/" name,                                                     \
     node_family::family,                                                           \
     read_flags,                                                                    \
     write_flags,                                                                   \
     reply_kind::reply,                                                             \
     read_size},
    KIVTS_DRIVER_NODES(KIVTS_NODE_ROW)
#undef KIVTS_NODE_ROW
};

constexpr size_t kDriverNodeCount = sizeof(kDriverNodes) / sizeof(kDriverNodes[0]);

constexpr const driver_node_desc &driver_node(node_id id) {
    return kDriverNodes[static_cast<size_t>(id)];
}

// Every path of the driver fits the platform's path limit with its NUL.
constexpr size_t kAttrPathSize = 256;

constexpr bool driver_nodes_sound() {
    for (size_t i = 0; i < kDriverNodeCount; i++) {
        const driver_node_desc &n = kDriverNodes[i];
        size_t len = 0;
        while (n.path[len] != '\0') {
            len++;
        }
        const bool sized = n.reply == reply_kind::none || n.reply == reply_kind::raw
                               ? n.read_size == 0
                               : n.read_size > 0;
        if (static_cast<size_t>(n.id) != i || len >= kAttrPathSize || !sized ||
            (n.read() != (n.reply != reply_kind::none)) || (!n.read() && !n.written())) {
            return false;
        }
    }
    return true;
}
static_assert(kDriverNodeCount == 45, "the identity, 13 switch and sensor files, 31 backend files");
static_assert(driver_nodes_sound(),
              "rows in id order, paths that fit, a read size for each converted reply");

}  // namespace kivts

#endif
