// Every device field with the one attribute file it uses, the open flags,
// the one transfer it makes, a call through the record and the same call as
// tsctl arguments. The audits and the latency benchmark share it.
#ifndef KIVTS_SUPPORT_FIELD_TABLE_H
#define KIVTS_SUPPORT_FIELD_TABLE_H

#include <fcntl.h>
#include <stdint.h>

#include <touchscreen.h>

namespace kivts_fields {

enum class Op { write, read, length, nothing };

struct FieldCall {
    const char *panel;  // identity whose backend fills the field
    const char *field;
    const char *tsctl_args;
    const char *node;  // under /sys/touchscreen; null for Op::nothing
    int flags;         // besides O_CLOEXEC
    Op op;
    int size;  // bytes written, or the most bytes read
    void (*call)(touchscreen_device *);
};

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
    {"23", "dclick_enable", "1", "dclick_proximity_switch", O_RDWR, Op::write, 1,
     KIVTS_CALL(dclick_enable(1))},
    {"23", "lcd_state_set", "1", "dclick_lcd_state", O_RDWR, Op::write, 1,
     KIVTS_CALL(lcd_state_set(1))},
    {"23", "dclick_simulate_switch", "0", "dclick_simulate_switch", O_RDWR, Op::write, 1,
     KIVTS_CALL(dclick_simulate_switch(0))},
    {"23", "gloves_mode_switch", "1", "gloves_mode_switch", O_RDWR, Op::write, 1,
     KIVTS_CALL(gloves_mode_switch(1))},
    {"23", "calling_switch", "1", "ts_is_calling", O_RDWR, Op::write, 1,
     KIVTS_CALL(calling_switch(1))},
    {"23", "dclick_switch", "1", "dclick_switch", O_RDWR, Op::write, 1,
     KIVTS_CALL(dclick_switch(1))},
    {"23", "swipe_wakeup_switch", "1", "swipe_switch", O_RDWR, Op::write, 1,
     KIVTS_CALL(swipe_wakeup_switch(1))},
    {"23", "gesture_sign_switch", "17", "gesture_sign_switch", O_RDWR, Op::write, 2,
     KIVTS_CALL(gesture_sign_switch(17))},
    {"23", "gesture_letter_switch", "5", "gesture_letter_switch", O_RDWR, Op::write, 2,
     KIVTS_CALL(gesture_letter_switch(5))},
    {"23", "gesture_switch", "3", "gesture_switch", O_RDWR, Op::write, 10,
     KIVTS_CALL(gesture_switch(3))},
    {"23", "gesture_switch_export", "256", "gesture_switch_export", O_RDWR, Op::write, 10,
     KIVTS_CALL(gesture_switch_export(256))},
    {"23", "interrupt_enable", "", "interrupt_enable", O_RDWR, Op::write, 1,
     KIVTS_CALL(interrupt_enable())},
    {"23", "sensor_rx_tx", "", "sensor_rx_tx", O_RDWR, Op::read, 4, KIVTS_CALL(sensor_rx_tx())},
    {"23", "get_touchpanel_id", "", "touchpanel_devices", O_RDWR, Op::read, 32,
     KIVTS_CALL(get_touchpanel_id())},
    {"23", "set_threshold", "50", "guest/threshold", O_WRONLY, Op::write, 3,
     KIVTS_CALL(set_threshold(50))},
    {"23", "set_index", "3", "guest/index", O_WRONLY, Op::write, 2, KIVTS_CALL(set_index(3))},
    {"23", "set_signature", "'01 ab'", "guest/signature", O_WRONLY, Op::write, 6,
     KIVTS_CALL(set_signature(2, kTwoBytes))},
    {"23", "set_gesture_enable", "1", "guest/gesture_enable", O_WRONLY, Op::write, 2,
     KIVTS_CALL(set_gesture_enable(1))},
    {"23", "set_enrol", "1", "guest/enrol", O_WRONLY, Op::write, 2, KIVTS_CALL(set_enrol(1))},
    {"23", "set_enable", "0", "guest/enable", O_WRONLY, Op::write, 2, KIVTS_CALL(set_enable(0))},
    {"23", "set_mode", "3", "guest/mode", O_WRONLY, Op::write, 2, KIVTS_CALL(set_mode(3))},
    {"23", "get_attn", "", "guest/attn", O_RDONLY, Op::read, 4, KIVTS_CALL(get_attn())},
    {"23", "get_threshold", "", "guest/threshold", O_RDONLY, Op::read, 4,
     KIVTS_CALL(get_threshold())},
    {"23", "get_score", "", "guest/score", O_RDONLY, Op::read, 4, KIVTS_CALL(get_score())},
    {"23", "get_index", "", "guest/index", O_RDONLY, Op::read, 4, KIVTS_CALL(get_index())},
    {"23", "get_detection", "", "guest/detection", O_RDONLY, Op::read, 4,
     KIVTS_CALL(get_detection())},
    {"23", "get_max_sig_length", "", "guest/max_sig_length", O_RDONLY, Op::read, 4,
     KIVTS_CALL(get_max_sig_length())},
    {"23", "get_max_num_of_sigs", "", "guest/max_num_of_sigs", O_RDONLY, Op::read, 4,
     KIVTS_CALL(get_max_num_of_sigs())},
    {"23", "get_gesture_enable", "", "guest/gesture_enable", O_RDONLY, Op::read, 4,
     KIVTS_CALL(get_gesture_enable())},
    {"23", "get_signature", "", "guest/signature", O_RDONLY, Op::read, 128,
     [](touchscreen_device *d) {
         uint8_t signature[64];
         int count = 0;
         d->get_signature(signature, &count);
     }},
    {"23", "get_coordinates", "", "guest/coordinates", O_RDONLY, Op::read, 8,
     [](touchscreen_device *d) {
         uint8_t coordinates[4];
         int count = 0;
         d->get_coordinates(coordinates, &count);
     }},
    {"23", "get_gesture_points", "16", "guest/gesture_point", O_RDONLY, Op::read, 16,
     [](touchscreen_device *d) {
         uint8_t points[16];
         int length = sizeof(points);
         d->get_gesture_points(points, &length);
     }},
    {"23", "get_gesture_points_length", "", "guest/gesture_point", O_RDONLY, Op::length, 0,
     KIVTS_CALL(get_gesture_points_length())},
    {"23", "get_match_score", kSignaturePairArgs, nullptr, 0, Op::nothing, 0,
     KIVTS_CALL(get_match_score(kFirstSignature, kSecondSignature, nullptr, nullptr))},
    {"28", "set_engine_enable", "1", "guest/engine_enable", O_WRONLY, Op::write, 2,
     KIVTS_CALL(set_engine_enable(1))},
    {"28", "set_detection_enable", "1", "guest/detection_enable", O_WRONLY, Op::write, 2,
     KIVTS_CALL(set_detection_enable(1))},
    {"28", "set_registration_enable", "1", "guest/registration_enable", O_WRONLY, Op::write, 2,
     KIVTS_CALL(set_registration_enable(1))},
    {"28", "set_registration_begin", "0", "guest/registration_begin", O_WRONLY, Op::write, 2,
     KIVTS_CALL(set_registration_begin(0))},
    {"28", "set_template_index", "5", "guest/template_index", O_WRONLY, Op::write, 2,
     KIVTS_CALL(set_template_index(5))},
    {"28", "set_template_valid", "1", "guest/template_valid", O_WRONLY, Op::write, 2,
     KIVTS_CALL(set_template_valid(1))},
    {"28", "clear_template", "", "guest/template_clear", O_WRONLY, Op::write, 2,
     KIVTS_CALL(clear_template())},
    {"28", "get_detection_index", "", "guest/detection_index", O_RDONLY, Op::read, 4,
     KIVTS_CALL(get_detection_index())},
    {"28", "get_detection_score", "", "guest/detection_score", O_RDONLY, Op::read, 5,
     KIVTS_CALL(get_detection_score())},
    {"28", "get_registration_status", "", "guest/registration_status", O_RDONLY, Op::read, 5,
     KIVTS_CALL(get_registration_status())},
    {"28", "get_template_size", "", "guest/template_size", O_RDONLY, Op::read, 5,
     KIVTS_CALL(get_template_size())},
    {"28", "get_template_max_index", "", "guest/template_max_index", O_RDONLY, Op::read, 4,
     KIVTS_CALL(get_template_max_index())},
    {"28", "get_template_detection", "", "guest/template_detection", O_RDONLY, Op::read, 5,
     KIVTS_CALL(get_template_detection())},
    {"28", "get_template_valid", "", "guest/template_valid", O_RDONLY, Op::read, 4,
     KIVTS_CALL(get_template_valid())},
    {"28", "get_trace_size", "", "guest/trace_size", O_RDONLY, Op::read, 5,
     KIVTS_CALL(get_trace_size())},
    {"28", "read_trace_data", "8", "guest/trace_data", O_RDONLY, Op::read, 8,
     [](touchscreen_device *d) {
         uint8_t data[8];
         d->read_trace_data(sizeof(data), data);
     }},
    {"28", "read_template_data", "8", "guest/template_data", O_RDONLY, Op::read, 8,
     [](touchscreen_device *d) {
         uint8_t data[8];
         d->read_template_data(sizeof(data), data);
     }},
    {"28", "write_template_data", "DATA", "guest/template_data", O_WRONLY, Op::write, 8,
     KIVTS_CALL(write_template_data(sizeof(kEightBytes), kEightBytes))},
};

static_assert(sizeof(kFieldCalls) / sizeof(kFieldCalls[0]) == 52, "one row per device field");

#undef KIVTS_CALL

}  // namespace kivts_fields

#endif
