// SPDX-License-Identifier: Apache-2.0
// Public interface of the touch-screen hardware module: the device record the
// service calls through, the gesture interface every backend fills, the
// backend registry, and the functions exported by name.
#ifndef KIVTS_TOUCHSCREEN_H
#define KIVTS_TOUCHSCREEN_H

#include <stdint.h>

#include <hardware/hardware.h>

#include "touchscreen_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TOUCHSCREEN_HARDWARE_MODULE_ID "kivtouchscreen"

// One operation slot per field, 0 to 38; a null slot is an operation the
// backend does not offer.
struct gesture_if {
    int (*set_threshold)(int value);                                     // 0
    int (*set_index)(int value);                                         // 1
    int (*set_signature)(int length, const uint8_t *signature);          // 2
    int (*set_gesture_enable)(int flag);                                 // 3
    int (*set_enrol)(int flag);                                          // 4
    int (*set_enable)(int flag);                                         // 5
    int (*set_mode)(int mode);                                           // 6
    int (*init)(void);                                                   // 7
    int (*get_attn)(void);                                               // 8
    int (*get_threshold)(void);                                          // 9
    int (*get_score)(void);                                              // 10
    int (*get_index)(void);                                              // 11
    uint8_t (*get_detection)(void);                                      // 12
    int (*get_max_sig_length)(void);                                     // 13
    int (*get_max_num_of_sigs)(void);                                    // 14
    int (*get_gesture_enable)(void);                                     // 15
    int (*get_signature)(uint8_t *signature, int *count);                // 16
    int (*get_coordinates)(uint8_t *coordinates, int *count);            // 17
    int (*get_gesture_points)(uint8_t *points, int *length);             // 18
    int (*get_gesture_points_length)(void);                              // 19
    int (*get_match_score)(const uint8_t *first, const uint8_t *second,  // 20
                           const void *unused1, const void *unused2);
    int (*set_engine_enable)(int flag);                         // 21
    int (*set_detection_enable)(int flag);                      // 22
    int (*set_registration_enable)(int flag);                   // 23
    int (*set_registration_begin)(int flag);                    // 24
    int (*set_template_index)(uint8_t index);                   // 25
    int (*set_template_valid)(int flag);                        // 26
    int (*clear_template)(void);                                // 27
    int (*get_detection_index)(void);                           // 28
    int (*get_detection_score)(void);                           // 29
    int (*get_registration_status)(void);                       // 30
    int (*get_template_size)(void);                             // 31
    int (*get_template_max_index)(void);                        // 32
    int (*get_template_detection)(void);                        // 33
    int (*get_template_valid)(void);                            // 34
    int (*get_trace_size)(void);                                // 35
    int (*read_trace_data)(int size, uint8_t *data);            // 36
    int (*read_template_data)(int size, uint8_t *data);         // 37
    int (*write_template_data)(int size, const uint8_t *data);  // 38
};

struct gesture_couple {
    int touchpanel_id;
    const struct gesture_if *gesture_if;
};

// Buffer sizes and argument ranges of the device's fields.
#define TOUCHSCREEN_SIGNATURE_MAX 64           // bytes get_signature may store
#define TOUCHSCREEN_COORDINATES_MAX 4          // bytes get_coordinates may store
#define TOUCHSCREEN_SIGNATURE_WRITE_MAX 42     // bytes set_signature takes
#define TOUCHSCREEN_MATCH_LENGTH 29            // bytes get_match_score reads of each signature
#define TOUCHSCREEN_GUEST_NUMBER_MIN (-99999)  // set_threshold, set_index, set_mode
#define TOUCHSCREEN_GUEST_NUMBER_MAX 999999
#define TOUCHSCREEN_TEMPLATE_INDEX_MAX 9

// The device handed out by open. No field takes the record itself; every
// field opens one attribute file, makes one read or write, and closes it.
//
// Fields 1 to 14 reach the driver directly and fail with the negated error
// number of what failed (-ENOENT, -EACCES ...); a short write is -EIO.
//
// Fields 15 to 52 forward to the gesture backend that the latest open chose
// by panel identity: 23 guest engine, 28 template engine, 41 GTP. The choice
// is the process's, not the record's: opening a second device on another
// panel re-routes the gesture fields of every open record. With no backend,
// or one that leaves the slot empty, a field returns -1 (get_detection 255).
//   guest (23):    -1 for any failure; get_detection 255.
//   template (28): -1 the file does not open, -5 (-EIO) a failed or short
//                  read or write and a raw transfer whose file does not
//                  open, -22 (-EINVAL) a template index above 9 or a
//                  negative size; get_template_detection 255 or 251.
//   GTP (41):      -1.
// A value read that equals a failure value cannot be told from a failure.
struct touchscreen_device {
    struct hw_device_t common;

    // 1 switches on, any other value off; 0 on success.
    int (*dclick_enable)(int on);           // 1
    int (*lcd_state_set)(int on);           // 2
    int (*dclick_simulate_switch)(int on);  // 3
    int (*gloves_mode_switch)(int on);      // 4
    int (*calling_switch)(int on);          // 5
    int (*dclick_switch)(int on);           // 6
    int (*swipe_wakeup_switch)(int on);     // 7
    // Class masks: 0..31, 0..31, 0..127 and 0..2047 (sent shifted right by 8);
    // a value outside writes 0.
    int (*gesture_sign_switch)(int value);    // 8
    int (*gesture_letter_switch)(int value);  // 9
    int (*gesture_switch)(int value);         // 10
    int (*gesture_switch_export)(int value);  // 11
    int (*interrupt_enable)(void);            // 12: switches on; there is no off
    // The value read, or the negated error number of a failed open or read.
    int (*sensor_rx_tx)(void);  // 13
    // The panel identity (decimal, saturated to an int); the negated error
    // number of a failed open; -1 for a failed read or no number.
    int (*get_touchpanel_id)(void);  // 14

    // guest engine (23). Numbers TOUCHSCREEN_GUEST_NUMBER_MIN..MAX; a flag
    // switches on for any value but 0; 0 on success.
    int (*set_threshold)(int value);  // 15
    int (*set_index)(int value);      // 16
    // 1..TOUCHSCREEN_SIGNATURE_WRITE_MAX bytes.
    int (*set_signature)(int length, const uint8_t *signature);  // 17
    int (*set_gesture_enable)(int flag);                         // 18
    int (*set_enrol)(int flag);                                  // 19
    int (*set_enable)(int flag);                                 // 20
    int (*set_mode)(int mode);                                   // 21
    int (*get_attn)(void);                                       // 22
    int (*get_threshold)(void);                                  // 23
    int (*get_score)(void);                                      // 24
    int (*get_index)(void);                                      // 25
    uint8_t (*get_detection)(void);                              // 26: 255 on failure
    int (*get_max_sig_length)(void);                             // 27
    int (*get_max_num_of_sigs)(void);                            // 28
    int (*get_gesture_enable)(void);                             // 29: also GTP (41)
    // Store up to TOUCHSCREEN_SIGNATURE_MAX / TOUCHSCREEN_COORDINATES_MAX
    // bytes and their count: size the buffer for that, not for the 29 bytes
    // a match compares.
    int (*get_signature)(uint8_t *signature, int *count);      // 30
    int (*get_coordinates)(uint8_t *coordinates, int *count);  // 31
    // *length: the buffer's capacity (0 or more) in, the bytes read out.
    int (*get_gesture_points)(uint8_t *points, int *length);  // 32
    int (*get_gesture_points_length)(void);                   // 33
    // 0 (no match) to 100; reads TOUCHSCREEN_MATCH_LENGTH bytes of each
    // signature; a byte above 18 scores 0. The last two arguments are ignored.
    int (*get_match_score)(const uint8_t *first, const uint8_t *second, const void *unused1,
                           const void *unused2);  // 34

    // template engine (28). A flag switches on for any value but 0.
    int (*set_engine_enable)(int flag);        // 35
    int (*set_detection_enable)(int flag);     // 36
    int (*set_registration_enable)(int flag);  // 37
    int (*set_registration_begin)(int flag);   // 38
    int (*set_template_index)(uint8_t index);  // 39: 0..TOUCHSCREEN_TEMPLATE_INDEX_MAX
    int (*set_template_valid)(int flag);       // 40
    int (*clear_template)(void);               // 41
    int (*get_detection_index)(void);          // 42
    int (*get_detection_score)(void);          // 43: the low byte of the reply
    int (*get_registration_status)(void);      // 44
    int (*get_template_size)(void);            // 45
    int (*get_template_max_index)(void);       // 46
    int (*get_template_detection)(void);       // 47: one byte; 255 or 251 on failure
    int (*get_template_valid)(void);           // 48
    int (*get_trace_size)(void);               // 49
    // Exactly size bytes (0 or more), or a failure.
    int (*read_trace_data)(int size, uint8_t *data);            // 50
    int (*read_template_data)(int size, uint8_t *data);         // 51
    int (*write_template_data)(int size, const uint8_t *data);  // 52
};

KIVTS_EXPORT extern struct hw_module_t HMI;

KIVTS_EXPORT int touchscreen_dclick_enable(int on);
KIVTS_EXPORT int touchscreen_lcd_state_set(int on);
KIVTS_EXPORT int touchscreen_dclick_simulate_switch(int on);
KIVTS_EXPORT int touchscreen_gloves_mode_switch(int on);
KIVTS_EXPORT int touchscreen_calling_switch(int on);
KIVTS_EXPORT int touchscreen_dclick_switch(int on);
KIVTS_EXPORT int touchscreen_swipe_wakeup_switch(int on);
KIVTS_EXPORT int touchscreen_interrupt_enable(void);
KIVTS_EXPORT int touchscreen_gesture_sign_switch(int value);
KIVTS_EXPORT int touchscreen_gesture_letter_switch(int value);
KIVTS_EXPORT int touchscreen_gesture_switch(int value);
KIVTS_EXPORT int touchscreen_gesture_switch_export(int value);
KIVTS_EXPORT int touchscreen_sensor_rx_tx(void);

// The backends, in the registry's order: the panel identity that selects
// one, its exported table, and the family of driver files it uses (the
// module's own names: two backends of one engine share a family). The
// registry, its count, the tables' declarations and the bring-up tool all
// come from this list.
#define TOUCHSCREEN_BACKENDS(X)                 \
    X(23, syna_gesture_if, guest_engine)        \
    X(28, syna3718_gesture_if, template_engine) \
    X(41, gtp_gesture_if, gtp_engine)

#define TOUCHSCREEN_COUNT_BACKEND(identity, table, family) +1
#define GESTURE_COUPLE_COUNT (0 TOUCHSCREEN_BACKENDS(TOUCHSCREEN_COUNT_BACKEND))
KIVTS_EXPORT extern const struct gesture_couple gesture_couple_array[GESTURE_COUPLE_COUNT];
#define TOUCHSCREEN_DECLARE_BACKEND(identity, table, family) \
    KIVTS_EXPORT extern const struct gesture_if table;
TOUCHSCREEN_BACKENDS(TOUCHSCREEN_DECLARE_BACKEND)
#undef TOUCHSCREEN_DECLARE_BACKEND

#ifdef __cplusplus
}
#endif

#endif
