#include "tools/tsctl_nodes.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <iterator>

#include "driver/limits.h"
#include "driver/reply.h"

namespace tsctl {
namespace {

constexpr int kNever = -1;
constexpr char kGuest[] = "syna_gesture_if";
constexpr char kTemplate[] = "syna3718_gesture_if";
constexpr char kGtp[] = "gtp_gesture_if";

using kivts::kBase0ReplyMax;
using kivts::kCoordinatesTextSize;
using kivts::kIdentityReplyMax;
using kivts::kShortReplyMax;
using kivts::kSignatureTextSize;

// A switch file: opened for reading and writing, only written.
#define SWITCH(node, field) \
    { node, nullptr, kNever, O_RDWR, reply_kind::none, 0, field }
#define WRITTEN(node, backend, field) \
    { node, backend, kNever, O_WRONLY, reply_kind::none, 0, field }
#define READ(node, backend, reply, capacity, field) \
    { node, backend, O_RDONLY, kNever, reply_kind::reply, capacity, field }
#define BOTH(node, backend, reply, capacity, fields) \
    { node, backend, O_RDONLY, O_WRONLY, reply_kind::reply, capacity, fields }

}  // namespace

const node_row kNodes[] = {
    {"touchpanel_devices", nullptr, O_RDWR, kNever, reply_kind::decimal, kIdentityReplyMax,
     "get_touchpanel_id, the open's probe"},
    SWITCH("dclick_proximity_switch", "dclick_enable"),
    SWITCH("dclick_lcd_state", "lcd_state_set"),
    SWITCH("dclick_simulate_switch", "dclick_simulate_switch"),
    SWITCH("gloves_mode_switch", "gloves_mode_switch"),
    SWITCH("ts_is_calling", "calling_switch"),
    SWITCH("dclick_switch", "dclick_switch"),
    SWITCH("swipe_switch", "swipe_wakeup_switch"),
    SWITCH("interrupt_enable", "interrupt_enable"),
    SWITCH("gesture_sign_switch", "gesture_sign_switch"),
    SWITCH("gesture_letter_switch", "gesture_letter_switch"),
    SWITCH("gesture_switch", "gesture_switch"),
    SWITCH("gesture_switch_export", "gesture_switch_export"),
    {"sensor_rx_tx", nullptr, O_RDWR, kNever, reply_kind::decimal, kShortReplyMax, "sensor_rx_tx"},

    READ("guest/attn", kGuest, decimal, kShortReplyMax, "get_attn"),
    WRITTEN("guest/enable", kGuest, "set_enable"),
    WRITTEN("guest/enrol", kGuest, "set_enrol"),
    WRITTEN("guest/mode", kGuest, "set_mode"),
    BOTH("guest/threshold", kGuest, decimal, kShortReplyMax, "set_threshold, get_threshold"),
    READ("guest/score", kGuest, decimal, kShortReplyMax, "get_score"),
    BOTH("guest/index", kGuest, decimal, kShortReplyMax, "set_index, get_index"),
    BOTH("guest/signature", kGuest, hex_list, kSignatureTextSize, "set_signature, get_signature"),
    READ("guest/detection", kGuest, prefixed_hex, kShortReplyMax, "get_detection"),
    READ("guest/max_sig_length", kGuest, decimal, kShortReplyMax, "get_max_sig_length"),
    READ("guest/max_num_of_sigs", kGuest, decimal, kShortReplyMax, "get_max_num_of_sigs"),
    BOTH("guest/gesture_enable", kGuest, decimal, kShortReplyMax,
         "set_gesture_enable, get_gesture_enable"),
    READ("guest/coordinates", kGuest, hex_list, kCoordinatesTextSize, "get_coordinates"),
    READ("guest/gesture_point", kGuest, raw, 0, "get_gesture_points, get_gesture_points_length"),

    WRITTEN("guest/engine_enable", kTemplate, "set_engine_enable"),
    WRITTEN("guest/detection_enable", kTemplate, "set_detection_enable"),
    READ("guest/detection_index", kTemplate, digit, kShortReplyMax, "get_detection_index"),
    READ("guest/detection_score", kTemplate, base0, kBase0ReplyMax, "get_detection_score"),
    WRITTEN("guest/registration_enable", kTemplate, "set_registration_enable"),
    WRITTEN("guest/registration_begin", kTemplate, "set_registration_begin"),
    READ("guest/registration_status", kTemplate, base0, kBase0ReplyMax, "get_registration_status"),
    READ("guest/template_size", kTemplate, base0, kBase0ReplyMax, "get_template_size"),
    READ("guest/template_max_index", kTemplate, digit, kShortReplyMax, "get_template_max_index"),
    READ("guest/template_detection", kTemplate, base0, kBase0ReplyMax, "get_template_detection"),
    WRITTEN("guest/template_index", kTemplate, "set_template_index"),
    BOTH("guest/template_valid", kTemplate, digit, kShortReplyMax,
         "set_template_valid, get_template_valid"),
    WRITTEN("guest/template_clear", kTemplate, "clear_template"),
    BOTH("guest/template_data", kTemplate, raw, 0, "read_template_data, write_template_data"),
    READ("guest/trace_size", kTemplate, base0, kBase0ReplyMax, "get_trace_size"),
    READ("guest/trace_data", kTemplate, raw, 0, "read_trace_data"),

    READ("user_defined_gesture_enable", kGtp, decimal, kShortReplyMax, "get_gesture_enable"),
};
#undef SWITCH
#undef WRITTEN
#undef READ
#undef BOTH

static_assert(std::size(kNodes) == 45,
              "the identity, 13 switch and sensor files, 31 backend files");

const size_t kNodeCount = std::size(kNodes);

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool reply_accepted(const node_row &row, const std::string &reply, std::string *why) {
    if (row.reply == reply_kind::none || row.reply == reply_kind::raw) {
        return true;
    }
    if (reply.empty()) {
        *why = "empty reply";
        return false;
    }
    const size_t seen = reply.size() < row.capacity ? reply.size() : row.capacity;
    const char *text = reply.data();
    // A number the read cuts off converts to another number.
    const bool cut = reply.size() > row.capacity &&
                     (row.reply == reply_kind::prefixed_hex || row.reply == reply_kind::base0
                          ? is_hex_digit(reply[row.capacity])
                          : is_digit(reply[row.capacity]));
    bool ok = false;
    switch (row.reply) {
        case reply_kind::decimal: {
            int value = 0;
            ok = kivts::parse_decimal(text, seen, &value);
            *why = "no decimal number";
            break;
        }
        case reply_kind::prefixed_hex: {
            unsigned value = 0;
            ok = kivts::parse_prefixed_hex2(text, seen, &value);
            *why = "not 0x and two hexadecimal digits";
            break;
        }
        case reply_kind::base0: {
            char bounded[kBase0ReplyMax + 1] = {};
            reply.copy(bounded, seen);
            char *end = nullptr;
            strtol(bounded, &end, 0);
            ok = end != bounded;
            *why = "no number";
            break;
        }
        case reply_kind::digit:
            ok = is_digit(text[0]) && !(seen > 1 && is_digit(text[1]));
            *why = is_digit(text[0]) ? "more than one digit; the module takes the first"
                                     : "its first byte is not a digit";
            break;
        case reply_kind::hex_list: {
            ok = true;
            for (size_t i = 0; i < seen && ok;) {
                if (text[i] == ' ') {
                    i++;
                    continue;
                }
                size_t end = i;
                while (end < seen && text[end] != ' ') {
                    end++;
                }
                uint8_t byte = 0;
                // A lone line end closes the list.
                ok = kivts::parse_hex_byte(text + i, end - i, &byte) ||
                     (end == seen && text[i] == '\n');
                i = end;
            }
            *why = "not hexadecimal bytes separated by spaces";
            break;
        }
        default:
            break;
    }
    if (ok && cut) {
        *why = "longer than the " + std::to_string(row.capacity) + " bytes the module reads";
        return false;
    }
    if (!ok) {
        return false;
    }
    if (row.reply == reply_kind::hex_list && reply.size() > row.capacity) {
        *why = "longer than the " + std::to_string(row.capacity) + " bytes the module reads";
        return false;
    }
    why->clear();
    return true;
}

const char *access_text(const node_row &row) {
    const int mode = access_mode(row);
    return mode == (R_OK | W_OK) ? "read, write" : mode == R_OK ? "read" : "write";
}

int access_mode(const node_row &row) {
    int mode = 0;
    for (int flags : {row.read_flags, row.write_flags}) {
        if (flags == O_RDWR) {
            mode |= R_OK | W_OK;
        } else if (flags == O_RDONLY) {
            mode |= R_OK;
        } else if (flags == O_WRONLY) {
            mode |= W_OK;
        }
    }
    return mode;
}

}  // namespace tsctl
