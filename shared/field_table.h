// SPDX-License-Identifier: Apache-2.0
// Every device field with the one attribute file it uses (its open flags and
// read size from the driver's description), the one transfer it makes, a call through the record
// and the same call as tsctl arguments. The audits and the latency benchmark share it.
#ifndef KIVTS_SHARED_FIELD_TABLE_H
#define KIVTS_SHARED_FIELD_TABLE_H

#include <fcntl.h>
#include <stdint.h>

#include <touchscreen.h>
#include "driver/nodes.h"
#include "gesture/backends.h"

namespace kivts_fields {

enum class Op { write, read, length, nothing };

// The size of a converted reply's one read, as the driver's description gives it.
constexpr int kNodeReadSize = -1;

struct FieldCall {
    const char *field;
    const char *tsctl_args;
    const kivts::driver_node_desc *node;  // null for Op::nothing
    Op op;
    int size;  // bytes written, or the most bytes read; kNodeReadSize
    void (*call)(touchscreen_device *);

    // The module's open flags for this call, besides O_CLOEXEC.
    int flags() const { return op == Op::write ? node->write_flags : node->read_flags; }
    int transfer_size() const {
        return size == kNodeReadSize ? static_cast<int>(node->read_size) : size;
    }
    const char *node_name() const { return node == nullptr ? nullptr : node->name(); }
    // The identity, as the driver reports it, of the first listed backend
    // that fills the field: one of the file's family; for a file of every
    // panel, any; for the match score, which reads no file, the guest
    // engine's.
    const char *panel() const {
        const kivts::backend_desc *b =
            node == nullptr ? kivts::first_backend_of(kivts::node_family::guest_engine)
            : node->family == kivts::node_family::common ? &kivts::kBackends[0]
                                                         : kivts::first_backend_of(node->family);
        return b->identity_text;
    }
};

// The row's file, by its name in the driver layer's list.
#define KIVTS_NODE(id) &kivts::driver_node(kivts::node_id::id)

#define KIVTS_CALL(expr) [](touchscreen_device *d) { (void)d->expr; }

// 29 codes each: a stage-score example.
inline const uint8_t kFirstSignature[29] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                            5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
inline const uint8_t kSecondSignature[29] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                             5, 5, 5, 5, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8};
inline const uint8_t kTwoBytes[2] = {0x01, 0xab};
inline const uint8_t kEightBytes[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
constexpr const char *kSignaturePairArgs =
    "0505050505050505050505050505050505050505050505050505050505 "
    "0505050505050505050505050505050505050505080808080808080808";

// One row per device field, in record order.
inline const FieldCall kFieldCalls[] = {
    {"dclick_enable", "1", KIVTS_NODE(dclick_proximity_switch), Op::write, 1,
     KIVTS_CALL(dclick_enable(1))},
    {"lcd_state_set", "1", KIVTS_NODE(dclick_lcd_state), Op::write, 1,
     KIVTS_CALL(lcd_state_set(1))},
    {"dclick_simulate_switch", "0", KIVTS_NODE(dclick_simulate_switch), Op::write, 1,
     KIVTS_CALL(dclick_simulate_switch(0))},
    {"gloves_mode_switch", "1", KIVTS_NODE(gloves_mode_switch), Op::write, 1,
     KIVTS_CALL(gloves_mode_switch(1))},
    {"calling_switch", "1", KIVTS_NODE(ts_is_calling), Op::write, 1, KIVTS_CALL(calling_switch(1))},
    {"dclick_switch", "1", KIVTS_NODE(dclick_switch), Op::write, 1, KIVTS_CALL(dclick_switch(1))},
    {"swipe_wakeup_switch", "1", KIVTS_NODE(swipe_switch), Op::write, 1,
     KIVTS_CALL(swipe_wakeup_switch(1))},
    {"gesture_sign_switch", "17", KIVTS_NODE(gesture_sign_switch), Op::write, 2,
     KIVTS_CALL(gesture_sign_switch(17))},
    {"gesture_letter_switch", "5", KIVTS_NODE(gesture_letter_switch), Op::write, 2,
     KIVTS_CALL(gesture_letter_switch(5))},
    {"gesture_switch", "3", KIVTS_NODE(gesture_switch), Op::write, 10,
     KIVTS_CALL(gesture_switch(3))},
    {"gesture_switch_export", "256", KIVTS_NODE(gesture_switch_export), Op::write, 10,
     KIVTS_CALL(gesture_switch_export(256))},
    {"interrupt_enable", "", KIVTS_NODE(interrupt_enable), Op::write, 1,
     KIVTS_CALL(interrupt_enable())},
    {"sensor_rx_tx", "", KIVTS_NODE(sensor_rx_tx), Op::read, kNodeReadSize,
     KIVTS_CALL(sensor_rx_tx())},
    {"get_touchpanel_id", "", KIVTS_NODE(touchpanel_devices), Op::read, kNodeReadSize,
     KIVTS_CALL(get_touchpanel_id())},
    {"set_threshold", "50", KIVTS_NODE(guest_threshold), Op::write, 3,
     KIVTS_CALL(set_threshold(50))},
    {"set_index", "3", KIVTS_NODE(guest_index), Op::write, 2, KIVTS_CALL(set_index(3))},
    {"set_signature", "'01 ab'", KIVTS_NODE(guest_signature), Op::write, 6,
     KIVTS_CALL(set_signature(2, kTwoBytes))},
    {"set_gesture_enable", "1", KIVTS_NODE(guest_gesture_enable), Op::write, 2,
     KIVTS_CALL(set_gesture_enable(1))},
    {"set_enrol", "1", KIVTS_NODE(guest_enrol), Op::write, 2, KIVTS_CALL(set_enrol(1))},
    {"set_enable", "0", KIVTS_NODE(guest_enable), Op::write, 2, KIVTS_CALL(set_enable(0))},
    {"set_mode", "3", KIVTS_NODE(guest_mode), Op::write, 2, KIVTS_CALL(set_mode(3))},
    {"get_attn", "", KIVTS_NODE(guest_attn), Op::read, kNodeReadSize, KIVTS_CALL(get_attn())},
    {"get_threshold", "", KIVTS_NODE(guest_threshold), Op::read, kNodeReadSize,
     KIVTS_CALL(get_threshold())},
    {"get_score", "", KIVTS_NODE(guest_score), Op::read, kNodeReadSize, KIVTS_CALL(get_score())},
    {"get_index", "", KIVTS_NODE(guest_index), Op::read, kNodeReadSize, KIVTS_CALL(get_index())},
    {"get_detection", "", KIVTS_NODE(guest_detection), Op::read, kNodeReadSize,
     KIVTS_CALL(get_detection())},
    {"get_max_sig_length", "", KIVTS_NODE(guest_max_sig_length), Op::read, kNodeReadSize,
     KIVTS_CALL(get_max_sig_length())},
    {"get_max_num_of_sigs", "", KIVTS_NODE(guest_max_num_of_sigs), Op::read, kNodeReadSize,
     KIVTS_CALL(get_max_num_of_sigs())},
    {"get_gesture_enable", "", KIVTS_NODE(guest_gesture_enable), Op::read, kNodeReadSize,
     KIVTS_CALL(get_gesture_enable())},
    {"get_signature", "", KIVTS_NODE(guest_signature), Op::read, kNodeReadSize,
     [](touchscreen_device *d) {
         uint8_t signature[64];
         int count = 0;
         d->get_signature(signature, &count);
     }},
    {"get_coordinates", "", KIVTS_NODE(guest_coordinates), Op::read, kNodeReadSize,
     [](touchscreen_device *d) {
         uint8_t coordinates[4];
         int count = 0;
         d->get_coordinates(coordinates, &count);
     }},
    {"get_gesture_points", "16", KIVTS_NODE(guest_gesture_point), Op::read, 16,
     [](touchscreen_device *d) {
         uint8_t points[16];
         int length = sizeof(points);
         d->get_gesture_points(points, &length);
     }},
    {"get_gesture_points_length", "", KIVTS_NODE(guest_gesture_point), Op::length, 0,
     KIVTS_CALL(get_gesture_points_length())},
    {"get_match_score", kSignaturePairArgs, nullptr, Op::nothing, 0,
     KIVTS_CALL(get_match_score(kFirstSignature, kSecondSignature, nullptr, nullptr))},
    {"set_engine_enable", "1", KIVTS_NODE(guest_engine_enable), Op::write, 2,
     KIVTS_CALL(set_engine_enable(1))},
    {"set_detection_enable", "1", KIVTS_NODE(guest_detection_enable), Op::write, 2,
     KIVTS_CALL(set_detection_enable(1))},
    {"set_registration_enable", "1", KIVTS_NODE(guest_registration_enable), Op::write, 2,
     KIVTS_CALL(set_registration_enable(1))},
    {"set_registration_begin", "0", KIVTS_NODE(guest_registration_begin), Op::write, 2,
     KIVTS_CALL(set_registration_begin(0))},
    {"set_template_index", "5", KIVTS_NODE(guest_template_index), Op::write, 2,
     KIVTS_CALL(set_template_index(5))},
    {"set_template_valid", "1", KIVTS_NODE(guest_template_valid), Op::write, 2,
     KIVTS_CALL(set_template_valid(1))},
    {"clear_template", "", KIVTS_NODE(guest_template_clear), Op::write, 2,
     KIVTS_CALL(clear_template())},
    {"get_detection_index", "", KIVTS_NODE(guest_detection_index), Op::read, kNodeReadSize,
     KIVTS_CALL(get_detection_index())},
    {"get_detection_score", "", KIVTS_NODE(guest_detection_score), Op::read, kNodeReadSize,
     KIVTS_CALL(get_detection_score())},
    {"get_registration_status", "", KIVTS_NODE(guest_registration_status), Op::read, kNodeReadSize,
     KIVTS_CALL(get_registration_status())},
    {"get_template_size", "", KIVTS_NODE(guest_template_size), Op::read, kNodeReadSize,
     KIVTS_CALL(get_template_size())},
    {"get_template_max_index", "", KIVTS_NODE(guest_template_max_index), Op::read, kNodeReadSize,
     KIVTS_CALL(get_template_max_index())},
    {"get_template_detection", "", KIVTS_NODE(guest_template_detection), Op::read, kNodeReadSize,
     KIVTS_CALL(get_template_detection())},
    {"get_template_valid", "", KIVTS_NODE(guest_template_valid), Op::read, kNodeReadSize,
     KIVTS_CALL(get_template_valid())},
    {"get_trace_size", "", KIVTS_NODE(guest_trace_size), Op::read, kNodeReadSize,
     KIVTS_CALL(get_trace_size())},
    {"read_trace_data", "8", KIVTS_NODE(guest_trace_data), Op::read, 8,
     [](touchscreen_device *d) {
         uint8_t data[8];
         d->read_trace_data(sizeof(data), data);
     }},
    {"read_template_data", "8", KIVTS_NODE(guest_template_data), Op::read, 8,
     [](touchscreen_device *d) {
         uint8_t data[8];
         d->read_template_data(sizeof(data), data);
     }},
    {"write_template_data", "DATA", KIVTS_NODE(guest_template_data), Op::write, 8,
     KIVTS_CALL(write_template_data(sizeof(kEightBytes), kEightBytes))},
};

static_assert(sizeof(kFieldCalls) / sizeof(kFieldCalls[0]) == 52, "one row per device field");

#undef KIVTS_CALL
#undef KIVTS_NODE

}  // namespace kivts_fields

#endif
