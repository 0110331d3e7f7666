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

// The device handed out by open. No field takes the record itself.
struct touchscreen_device {
    struct hw_device_t common;

    int (*dclick_enable)(int on);             // 1
    int (*lcd_state_set)(int on);             // 2
    int (*dclick_simulate_switch)(int on);    // 3
    int (*gloves_mode_switch)(int on);        // 4
    int (*calling_switch)(int on);            // 5
    int (*dclick_switch)(int on);             // 6
    int (*swipe_wakeup_switch)(int on);       // 7
    int (*gesture_sign_switch)(int value);    // 8
    int (*gesture_letter_switch)(int value);  // 9
    int (*gesture_switch)(int value);         // 10
    int (*gesture_switch_export)(int value);  // 11
    int (*interrupt_enable)(void);            // 12
    int (*sensor_rx_tx)(void);                // 13
    int (*get_touchpanel_id)(void);           // 14

    int (*set_threshold)(int value);                             // 15
    int (*set_index)(int value);                                 // 16
    int (*set_signature)(int length, const uint8_t *signature);  // 17
    int (*set_gesture_enable)(int flag);                         // 18
    int (*set_enrol)(int flag);                                  // 19
    int (*set_enable)(int flag);                                 // 20
    int (*set_mode)(int mode);                                   // 21
    int (*get_attn)(void);                                       // 22
    int (*get_threshold)(void);                                  // 23
    int (*get_score)(void);                                      // 24
    int (*get_index)(void);                                      // 25
    uint8_t (*get_detection)(void);                              // 26
    int (*get_max_sig_length)(void);                             // 27
    int (*get_max_num_of_sigs)(void);                            // 28
    int (*get_gesture_enable)(void);                             // 29
    int (*get_signature)(uint8_t *signature, int *count);        // 30
    int (*get_coordinates)(uint8_t *coordinates, int *count);    // 31
    int (*get_gesture_points)(uint8_t *points, int *length);     // 32
    int (*get_gesture_points_length)(void);                      // 33
    int (*get_match_score)(const uint8_t *first, const uint8_t *second, const void *unused1,
                           const void *unused2);                // 34
    int (*set_engine_enable)(int flag);                         // 35
    int (*set_detection_enable)(int flag);                      // 36
    int (*set_registration_enable)(int flag);                   // 37
    int (*set_registration_begin)(int flag);                    // 38
    int (*set_template_index)(uint8_t index);                   // 39
    int (*set_template_valid)(int flag);                        // 40
    int (*clear_template)(void);                                // 41
    int (*get_detection_index)(void);                           // 42
    int (*get_detection_score)(void);                           // 43
    int (*get_registration_status)(void);                       // 44
    int (*get_template_size)(void);                             // 45
    int (*get_template_max_index)(void);                        // 46
    int (*get_template_detection)(void);                        // 47
    int (*get_template_valid)(void);                            // 48
    int (*get_trace_size)(void);                                // 49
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

#define GESTURE_COUPLE_COUNT 3
KIVTS_EXPORT extern const struct gesture_couple gesture_couple_array[GESTURE_COUPLE_COUNT];
KIVTS_EXPORT extern const struct gesture_if syna_gesture_if;
KIVTS_EXPORT extern const struct gesture_if syna3718_gesture_if;
KIVTS_EXPORT extern const struct gesture_if gtp_gesture_if;

#ifdef __cplusplus
}
#endif

#endif
